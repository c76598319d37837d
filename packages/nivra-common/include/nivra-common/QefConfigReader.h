#pragma once
// Lookups in a container's configuration JSON: the frame-processor section, its file
// entries, the inference configurations and their file entries, by "name".
//
// Every failure, the JSON library's own included, is thrown as
// NIVRA::COMMON::VmsInvalidParameterException whose text starts with the operation.
//
// Threading: immutable after construction; lookups may run on several threads.
#include <nlohmann/json.hpp>
#include <string>

namespace NIVRA::QefReader {

class QefConfigReader {
public:
    // Keeps its own copy, so the loader the configuration came from may go.
    explicit QefConfigReader(const nlohmann::json& config);
    virtual ~QefConfigReader();

    // The "frameProcessorConfig" value.
    nlohmann::json getFrameProcessorConfig() const;
    // The first entry of "frameProcessorConfig" / "files" named name.
    nlohmann::json getFpFileConfigByName(const std::string& name) const;
    // The first entry of "inferConfigs" named name.
    nlohmann::json getInferenceConfigByName(const std::string& name) const;
    // The first file named fileName among the "files" of the "inferConfigs" entries
    // named configName, searched in order.
    nlohmann::json getInferenceFileConfigByName(const std::string& configName, const std::string& fileName) const;

private:
    nlohmann::json m_config;
};

}  // namespace NIVRA::QefReader
