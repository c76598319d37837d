#pragma once
// Shared fixtures of the deep-filtering tests: a small valid configuration, its JSON
// form and model containers around it.
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nivra-nc-processor/DfConfig.h"
#include "qef-pack/QefWriter.h"

namespace DfTest {

namespace NC = NIVRA::Audio::NoiseCancellation;

// 16 kHz, windows of 20 ms (320 samples, two hops of 160), 161 bins.
inline NC::DfConfig smallConfig() {
    NC::DfConfig config;
    config.preprocessing.trainVolume = 2000.0f;
    config.preprocessing.initialBufferSize = 0;
    config.preprocessing.maxBufferSize = 50;
    config.preprocessing.energyThreshold = 0.001f;
    config.preprocessing.nCalculateSum = 10;
    config.preprocessing.frameLength = 320;
    config.preprocessing.ndDf = 8;
    config.postprocessing.frameLength = 320;
    config.postprocessing.numFreqs = 8;
    config.postprocessing.dfOrder = 2;
    config.general = {16000, 20, 160};
    return config;
}

inline nlohmann::json fpConfigJson(const NC::DfConfig& config) {
    const NC::DfPreprocessingParams& pre = config.preprocessing;
    return {
        {"dfPreprocessingParams",
         {{"rescaledCoeffParams",
           {{"trainVolume", pre.trainVolume},
            {"initialBufferSize", pre.initialBufferSize},
            {"maxBufferSize", pre.maxBufferSize},
            {"energyThreshold", pre.energyThreshold},
            {"nCalculateSum", pre.nCalculateSum}}},
          {"frameLength", pre.frameLength},
          {"ndDf", pre.ndDf}}},
        {"dfPostprocessingParams",
         {{"numFreqs", config.postprocessing.numFreqs}, {"dfOrder", config.postprocessing.dfOrder}}},
        {"dfGeneralParams",
         {{"workingSampleRate", config.general.workingSampleRate},
          {"workingFrameDuration", config.general.workingFrameDuration},
          {"step", config.general.step}}},
    };
}

struct DfContainer {
    nlohmann::json fpJson = fpConfigJson(smallConfig());
    std::string engType = "ONNX";
    std::string deviceToRun = "CPU";
    std::vector<unsigned char> network{1, 2, 3};
};

inline std::vector<unsigned char> buildContainer(const DfContainer& contents) {
    nlohmann::json config = {
        {"frameProcessorConfig",
         {{"isDeepFilterNet", true}, {"files", nlohmann::json::array({{{"name", "fpConfig"}, {"fileUid", "fp"}}})}}},
        {"inferConfigs", nlohmann::json::array({{{"name", "inferConfig"},
                                                 {"engType", contents.engType},
                                                 {"deviceToRun", contents.deviceToRun},
                                                 {"files", nlohmann::json::array(
                                                               {{{"name", "onnx"}, {"fileUid", "df-net"}}})}}})},
    };
    NIVRA::QefReader::QefWriter writer(config);
    const std::string text = contents.fpJson.dump();
    writer.addFile("fp", std::vector<unsigned char>(text.begin(), text.end()));
    writer.addFile("df-net", contents.network);
    return writer.build();
}

}  // namespace DfTest
