#pragma once
// Reads what the main cleaner needs from its model container: the frame-processor
// configuration (the JSON payload of the file entry "fpConfig") and the network
// configurations of the mask network and of at most one classifier. The voice-
// activity network wins when both classifiers are enabled.
//
// Every value is read as the JSON library converts it; range and consistency checks
// are the main cleaner's, which also knows the stream formats.
//
// Threading: built, loaded and read on one thread during a processor's construction.
#include <cstddef>
#include <memory>
#include <string>

#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-nc-processor/NcFpConfig.h"

namespace NIVRA::Audio::NoiseCancellation {

class NcConfigLoader {
public:
    // Both read every payload of the container at once; the container reader's
    // errors pass unchanged. The blob is read during the call only.
    explicit NcConfigLoader(const std::wstring& modelPath);
    NcConfigLoader(const unsigned char* modelBlob, std::size_t modelBlobSize);

    // readFpConfig, then readInferConfig.
    void load();
    // Throws VmsInvalidParameterException "NcConfigLoader::readFpConfig: Error reading
    // frame processor config: " + cause; a number that does not fit its field (an
    // integer beyond its width, a float beyond the float range) is refused with the
    // same text as VmsInvalidConfigurationException.
    void readFpConfig();
    // Throws VmsFileReadFailureException "NcConfigLoader::readInferConfig: Error
    // reading inference config: " + cause. Reads the classifiers' flags, so it runs
    // after readFpConfig.
    void readInferConfig();

    const NcFpConfig& getConfig() const;
    const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& getNcNetworkConfig() const;
    // Empty unless that classifier's network was configured.
    const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& getVadNetworkConfig() const;
    const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& getCsdNetworkConfig() const;

private:
    std::shared_ptr<QefReader::QefBlobLoader> m_blobLoader;
    std::shared_ptr<QefReader::QefConfigReader> m_configReader;
    NcFpConfig m_config;
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> m_ncNetworkConfig;
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> m_vadNetworkConfig;
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> m_csdNetworkConfig;
};

}  // namespace NIVRA::Audio::NoiseCancellation
