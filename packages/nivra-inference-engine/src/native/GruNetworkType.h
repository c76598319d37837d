#pragma once
// The recurrent architectures a native weight blob may hold, numbered as the
// factory dispatches on them.
#include <cstdint>
#include <string>

namespace NIVRA::INFER::GRU {

enum class GruNetworkType : std::int32_t {
    // Not a recurrent version.
    NONE = 0,
    LAYER_NORM = 1,
    MINI = 2,
    MINI_FP16 = 3,
    MODIFY = 4,
    MODIFY_VAD = 5,
    SEP_DENSE = 6,
};

// Exact whole-string comparison against the recurrent versions; anything else is
// NONE.
GruNetworkType getGruNetworkType(const std::string& version);

}  // namespace NIVRA::INFER::GRU
