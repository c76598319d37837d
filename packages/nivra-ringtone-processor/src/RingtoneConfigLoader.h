#pragma once
// Reads the ringtone classifier's settings and its network from a model container:
// the frame-processor file "fpConfig" and the inference entry "inferConfig" with
// its file "ringtoneModel".
//
// Threading: used on the thread that builds a processor, and discarded there.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "nivra-common/IBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-ringtone-processor/FpConfig.h"

namespace NIVRA::Audio::RingtoneDetection {

class RingtoneConfigLoader {
public:
    // Open the container with its files; errors of the container pass unchanged.
    // Nothing is read until load.
    explicit RingtoneConfigLoader(const std::wstring& path);
    RingtoneConfigLoader(const unsigned char* blob, std::size_t size);

    // readFpConfig, then readInferConfig.
    void load();
    // Every failure becomes COMMON::VmsFileReadFailureException "RingtoneConfigLoader::
    // readFpConfig(): Error reading frame processor config: " and the cause. Every key
    // but "windowFuncName" is required; a number that the field's type cannot hold is
    // refused rather than converted.
    void readFpConfig();
    // Every failure becomes COMMON::VmsFileReadFailureException "RingtoneConfigLoader::
    // readInferConfig(): Error reading inference config: " and the cause.
    void readInferConfig();

    std::pair<FpConfig, std::shared_ptr<INFER::ExecutableNetworkConfiguration>> getConfig() const;

private:
    std::shared_ptr<QefReader::IBlobLoader> m_blobLoader;
    std::shared_ptr<QefReader::QefConfigReader> m_configReader;
    FpConfig m_fpConfig{};
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> m_networkConfig;
};

}  // namespace NIVRA::Audio::RingtoneDetection
