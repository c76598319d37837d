#include "nivra-inference-engine/FillExecutableNetworkConfiguration.h"

namespace NIVRA::INFER {

nlohmann::json fillExecutableNetworkConfiguration(ExecutableNetworkConfiguration& configuration,
                                                  const QefReader::QefConfigReader& configReader,
                                                  const QefReader::IBlobLoader& blobLoader,
                                                  const std::string& inferConfigName,
                                                  const std::string& modelFileName) {
    nlohmann::json entry = configReader.getInferenceConfigByName(inferConfigName);
    configuration.engineType = parseInferEngineType(entry.at("engType").get<std::string>());
    configuration.deviceToRun = parseInferEngineDeviceType(entry.at("deviceToRun").get<std::string>());
    const nlohmann::json file = configReader.getInferenceFileConfigByName(inferConfigName, modelFileName);
    configuration.name = file.at("fileUid").get<std::string>();
    configuration.modelBlob = blobLoader.getFileContent(configuration.name);
    return entry;
}

}  // namespace NIVRA::INFER
