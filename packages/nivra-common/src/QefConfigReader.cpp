#include "nivra-common/QefConfigReader.h"

#include <optional>
#include <stdexcept>

#include "nivra-common/VmsException.h"

namespace NIVRA::QefReader {

namespace {

using COMMON::VmsInvalidParameterException;

// The first element of list (walked as the JSON library iterates: an object by its
// member values, null as nothing, a scalar as itself) whose "name" equals name.
// An element without a "name" ends the walk with the library's error.
std::optional<nlohmann::json> findByName(const nlohmann::json& list, const std::string& name) {
    const nlohmann::json wanted = name;
    for (const nlohmann::json& element : list) {
        if (element.at("name") == wanted) {
            return element;
        }
    }
    return std::nullopt;
}

}  // namespace

QefConfigReader::QefConfigReader(const nlohmann::json& config) : m_config(config) {}

QefConfigReader::~QefConfigReader() = default;

nlohmann::json QefConfigReader::getFrameProcessorConfig() const {
    try {
        return m_config.at("frameProcessorConfig");
    } catch (const std::exception& e) {
        throw VmsInvalidParameterException(std::string("QefConfigReader::getFrameProcessorConfig: Failed:") + e.what());
    }
}

nlohmann::json QefConfigReader::getFpFileConfigByName(const std::string& name) const {
    try {
        if (auto found = findByName(m_config.at("frameProcessorConfig").at("files"), name)) {
            return *found;
        }
        throw std::runtime_error("QefConfigReader::getFpFileConfigByName: No config with name: " + name);
    } catch (const std::exception& e) {
        throw VmsInvalidParameterException(
            std::string("QefConfigReader::getFpFileConfigByName: Failed to get config by name: ") + e.what());
    }
}

nlohmann::json QefConfigReader::getInferenceConfigByName(const std::string& name) const {
    try {
        if (auto found = findByName(m_config.at("inferConfigs"), name)) {
            return *found;
        }
        throw std::runtime_error("QefConfigReader::getInferenceConfigByName: No config with name: " + name);
    } catch (const std::exception& e) {
        throw VmsInvalidParameterException(
            std::string("QefConfigReader::getInferenceConfigByName: Failed to get config by name: ") + e.what());
    }
}

nlohmann::json QefConfigReader::getInferenceFileConfigByName(const std::string& configName,
                                                             const std::string& fileName) const {
    try {
        const nlohmann::json wanted = configName;
        // Several configurations may share a name; the search goes on past one that
        // lacks the file.
        for (const nlohmann::json& inferConfig : m_config.at("inferConfigs")) {
            if (inferConfig.at("name") == wanted) {
                if (auto found = findByName(inferConfig.at("files"), fileName)) {
                    return *found;
                }
            }
        }
        throw std::runtime_error("QefConfigReader::getInferenceFileConfigByName: No config with name: " + fileName);
    } catch (const std::exception& e) {
        throw VmsInvalidParameterException(
            std::string("QefConfigReader::getInferenceFileConfigByName: Failed to get config by name: ") + e.what());
    }
}

}  // namespace NIVRA::QefReader
