#pragma once
// The deep-filtering engine of the noise-cancellation processor. It brings each
// stream frame to the working rate, cuts the signal into windows of L = 2 hops that
// advance by one hop of H samples, and per hop runs the pre-processor, the network
// (a spectral mask and deep-filter coefficients, with recurrent state carried from
// hop to hop) and the post-processor; cleaned windows are overlap-added into the
// output queue, from which one frame per call is taken and brought back to the
// stream rate. The output lags the input by the prefill P at the working rate.
//
// Network contract, checked when the network loads: every tensor FP32 with a static
// shape; input 0 the spectral features (L/2 + 1 values), input 1 the complex
// features (2 * ndDf values, real and imaginary interleaved); output 0 the mask
// (L/2 + 1 values), output 1 the coefficients (2 * dfOrder * numFreqs values,
// interleaved); every input i from 2 on is recurrent state, fed from output i of the
// previous hop (zeros at the first), so output i has input i's element count.
//
// Frame contract: process takes exactly one stream frame of samples in the 16-bit
// range (10 or 20 ms at the stream rate, which must be the output rate) and returns
// one cleaned frame, not clamped. Scaling into and out of the 16-bit range is the
// caller's.
//
// Threading: construction and process on the caller's thread; no locks, no threads.
// Queues and working vectors are sized at construction.
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nivra-audio-stream/StreamDescriptor.h"
#include "nivra-dsp/Resampler.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-nc-processor/DfConfig.h"
#include "nivra-nc-processor/DfPostprocessor.h"
#include "nivra-nc-processor/DfPreprocessor.h"
#include "nivra-nc-processor/NcModelConfig.h"
#include "nivra-nc-processor/NcPerFrameConfigurationSupplier.h"
#include "nivra-nc-processor/NvStatsCalculator.h"
#include "nivra-nc-processor/SampleFifo.h"

namespace NIVRA::Audio::NoiseCancellation {

struct DfNetworkOutput {
    std::vector<std::complex<float>> coefficients;
    std::vector<float> mask;
};

class DfProcessor {
public:
    using Options = PerFrameConfigurationSupplier::value_type;
    // Turns a network configuration into a loaded network: the inference engine's by
    // default; tests hand in networks of their own.
    using NetworkLoader = std::function<std::shared_ptr<INFER::IExecutableNetwork>(
        const std::shared_ptr<INFER::ExecutableNetworkConfiguration>&)>;

    // Reads the container of config (the blob when both blob and size are set, else
    // the path). Throws the loader's read errors; COMMON::VmsInvalidConfigurationException
    // "DfProcessor::readAndInitParams(): Input and output sample rates must be equal",
    // "DfProcessor::initProcessor(): Only 10ms and 20ms frame durations are supported."
    // and the texts of DfConfigLoader::validate and validateFraming; the pre- and
    // post-processor's parameter errors; COMMON::VmsModelLoadingException
    // "DfProcessor::initInferEngine(): Failed to load network: " + cause, or
    // "DfProcessor::initInferEngine(): Network does not match the configuration: " +
    // what differs.
    DfProcessor(const StreamDescriptor* descriptor, const NcModelConfig& config);
    DfProcessor(const StreamDescriptor* descriptor, const NcModelConfig& config, const NetworkLoader& loadNetwork);
    ~DfProcessor();

    DfProcessor(const DfProcessor&) = delete;
    DfProcessor& operator=(const DfProcessor&) = delete;

    // Throws COMMON::VmsInvalidParameterException "DfProcessor::process(): Invalid
    // frame size." and COMMON::VmsRuntimeErrorException when a resampler fails. Of
    // the options it reads bypass, skipStats, publishStats and level.
    std::vector<float> process(const std::vector<float>& frame, const Options& options);

    // One network run: features in, mask and coefficients out; the recurrent state
    // moves from outputs to inputs 2 and up.
    DfNetworkOutput infer(const std::vector<float>& specFeatures, const std::vector<float>& complexFeatures);

    NvStats::Stats getStats() const;

    // The delay of the output in samples at the working rate.
    std::uint64_t prefill() const;
    std::uint64_t inputFrameSize() const;
    std::uint64_t workingFrameSize() const;

    // Throws COMMON::VmsInvalidConfigurationException unless the stream's frames at
    // the working rate, the hop and the prefill keep every queue within its 10 hops
    // and every output read behind the overlap-added samples, and a stream frame
    // resamples to a whole working frame.
    static void validateFraming(const DfGeneralParams& general, std::uint64_t inputRate, std::uint64_t frameDurationMs);

private:
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> readAndInitParams();
    void initProcessor(const StreamDescriptor* descriptor);
    void initInferEngine(const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration,
                         const NetworkLoader& loadNetwork);
    void checkNetwork() const;
    void infer(const std::vector<float>& specFeatures, const std::vector<float>& complexFeatures,
               DfNetworkOutput& output);

    std::int32_t m_sampleRate;
    std::wstring m_modelPath;
    const unsigned char* m_modelBlob;
    std::size_t m_modelBlobSize;
    DfPreprocessingParams m_preprocessingParams;
    DfPostprocessingParams m_postprocessingParams;
    std::int64_t m_inputRate = 0;
    std::int64_t m_frameDuration = 0;
    std::uint64_t m_inputFrameSize = 0;
    std::int32_t m_outputRate = 0;
    std::uint64_t m_workingSampleRate = 0;
    std::uint64_t m_workingFrameDuration = 0;
    std::uint64_t m_workingFrameLength = 0;
    std::uint64_t m_workingFrameSize = 0;
    std::uint64_t m_step = 0;
    std::uint64_t m_prefill = 0;
    std::unique_ptr<DfPreprocessor> m_preprocessor;
    std::unique_ptr<DfPostprocessor> m_postprocessor;
    std::unique_ptr<DSP::Resampler> m_inputResampler;
    std::unique_ptr<DSP::Resampler> m_outputResampler;
    std::unique_ptr<SampleFifo> m_inputQueue;
    std::unique_ptr<SampleFifo> m_outputQueue;
    std::unique_ptr<SampleFifo> m_energyQueue;
    std::shared_ptr<INFER::IExecutableNetwork> m_network;
    std::shared_ptr<NvStats::NvStatsCalculator> m_statistics;
    bool m_firstInference = true;

    // Working storage reused from hop to hop.
    std::vector<float> m_working;
    std::vector<float> m_window;
    DfFeatures m_features;
    DfNetworkOutput m_networkOutput;
    DfPostprocessorOutput m_postprocessed;
    std::vector<float> m_difference;
};

}  // namespace NIVRA::Audio::NoiseCancellation
