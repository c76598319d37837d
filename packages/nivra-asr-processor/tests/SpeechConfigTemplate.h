#pragma once
// The speech configuration template of tools/asr-models, the complete configuration
// that the configuration tests change one key at a time.
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace NIVRA::ASR::Testing {

inline nlohmann::json speechConfigTemplate() {
    std::ifstream in(NIVRA_ASR_TEMPLATE);
    if (!in) {
        throw std::runtime_error("cannot open " NIVRA_ASR_TEMPLATE);
    }
    return nlohmann::json::parse(in);
}

}  // namespace NIVRA::ASR::Testing
