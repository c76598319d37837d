#pragma once
// Reads the deep-filtering engine's configuration and network from its model
// container: the JSON payload of the frame-processor file "fpConfig" into a DfConfig,
// and the inference entry "inferConfig" with its file "onnx" into a network
// configuration (thread count 0, no XML part).
//
// Every key is required and read as the JSON library converts it, except that a
// negative, fractional or out-of-range number for a size is refused rather than
// wrapped or truncated. Ranges and consistency are checked by validate, which the
// engine runs before it sizes anything.
//
// Threading: built, loaded and read on one thread during the engine's construction.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-nc-processor/DfConfig.h"

namespace NIVRA::Audio::NoiseCancellation {

class DfConfigLoader {
public:
    // No buffer of the engine may hold more values than this, so that a damaged
    // container cannot make it allocate without bound.
    static constexpr std::uint64_t kMaxBufferValues = std::uint64_t{1} << 24;

    // Both open the container with its payloads; the container reader's errors pass
    // unchanged. The blob is read during the call only. Nothing is read yet.
    explicit DfConfigLoader(const std::wstring& modelPath);
    DfConfigLoader(const unsigned char* modelBlob, std::size_t modelBlobSize);

    // readFpConfig, then readInferConfig.
    void load();
    // Throws COMMON::VmsFileReadFailureException "Error reading frame processor
    // config: " + cause.
    void readFpConfig();
    // Throws COMMON::VmsFileReadFailureException "Error reading inference config: " +
    // cause.
    void readInferConfig();

    DfConfig getConfig() const;
    const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& getNetworkConfig() const;

    // Throws COMMON::VmsInvalidConfigurationException unless every size that sizes a
    // buffer or divides is usable: a positive working rate and frame duration giving
    // an even working frame length L of exactly two hops, at most kMaxBufferValues;
    // numFreqs from 1 to L/2 + 1; dfOrder of at least 1 with dfOrder * numFreqs at
    // most kMaxBufferValues; nCalculateSum of at least 1; buffer sizes of at most
    // kMaxBufferValues; a finite, non-zero trainVolume and a finite energyThreshold.
    // The pre-processor's own checks (ndDf, the buffer sizes' order) stay its own.
    static void validate(const DfConfig& config);

private:
    std::shared_ptr<QefReader::QefBlobLoader> m_blobLoader;
    std::shared_ptr<QefReader::QefConfigReader> m_configReader;
    DfConfig m_config;
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> m_networkConfig;
};

}  // namespace NIVRA::Audio::NoiseCancellation
