/*
 * Runs noise cancellation on a stream, one frame per call, at the model's own sample rate. The
 * constructor reads the model, proves that the framing works, builds both signal stages and loads
 * the network. process() then queues each frame, takes windows of two hops through DfPreprocessor,
 * the network and DfPostprocessor, overlap-adds the results and reads one frame back. Queues,
 * recurrent network inputs and level history all carry over between calls, so frames must come in
 * stream order, one call at a time. The input, output and energy queues are filled and drained by
 * fixed amounts, which keeps them aligned.
 */
#include "nivra-nc-processor/DfProcessor.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-nc-processor/DfConfigLoader.h"
#include "nivra-nc-processor/EngineSignalUtils.h"

namespace NIVRA::Audio::NoiseCancellation {

namespace {

constexpr const char* kSource = "audio/frame_processors/nc/src/deep-filter-net/nivra_nc_df_processor";
// Samples are floats on the scale of 16-bit audio, so these are the limits of a 16-bit sample.
constexpr float kSampleMin = -32768.0f;
constexpr float kSampleMax = 32767.0f;
constexpr float kFullScale = 32768.0f;
// Every queue holds this many hops.
constexpr std::uint64_t kQueueHops = 10;

// A negative rate or duration becomes 0, which is refused later, instead of wrapping to a huge
// unsigned size.
std::uint64_t nonNegative(std::int64_t value) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, value));
}

std::shared_ptr<INFER::IExecutableNetwork> loadWithEngine(
    const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration) {
    return INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
}

void check(bool condition, const char* message, int line, const char* function) {
    if (!condition) {
        COMMON::handleAssert(message, kSource, line, function);
    }
}

void invalidFraming(const std::string& reason) {
    throw COMMON::VmsInvalidConfigurationException("DfProcessor::validateFraming(): " + reason);
}

void mismatch(const std::string& what) {
    throw COMMON::VmsModelLoadingException(
        "DfProcessor::initInferEngine(): Network does not match the configuration: " + what);
}

// The size to which the stream's resampler brings a block, as it computes it.
std::uint64_t resampledSize(std::uint64_t size, std::uint64_t fromRate, std::uint64_t toRate) {
    if (fromRate == toRate) {
        return size;
    }
    // The result is truncated, so a ratio that a double cannot hold exactly may come out one
    // sample short. validateFraming uses this to refuse such rates.
    return static_cast<std::uint64_t>(static_cast<double>(size) *
                                      (static_cast<double>(toRate) / static_cast<double>(fromRate)));
}

}  // namespace

DfProcessor::DfProcessor(const StreamDescriptor* descriptor, const NcModelConfig& config)
    : DfProcessor(descriptor, config, loadWithEngine) {}

// The order of the steps matters. The stream's rate and duration are needed to read the
// parameters, the parameters give the working rate and the hop for the framing check, and the
// signal stages take their sizes from both.
DfProcessor::DfProcessor(const StreamDescriptor* descriptor, const NcModelConfig& config,
                         const NetworkLoader& loadNetwork)
    : m_sampleRate(config.sampleRate),
      m_modelPath(config.modelPath),
      m_modelBlob(config.modelBlob),
      m_modelBlobSize(config.modelBlobSize) {
    if (descriptor == nullptr) {
        throw COMMON::VmsInvalidParameterException("DfProcessor::DfProcessor(): No stream descriptor.");
    }
    m_inputRate = descriptor->samplingRate;
    m_frameDuration = descriptor->frameDurationMs;
    m_inputFrameSize = nonNegative(m_inputRate) * nonNegative(m_frameDuration) / 1000;

    const std::shared_ptr<INFER::ExecutableNetworkConfiguration> networkConfig = readAndInitParams();
    initProcessor(descriptor);
    m_statistics = std::make_shared<NvStats::NvStatsCalculator>(nonNegative(m_frameDuration));
    m_preprocessor = std::make_unique<DfPreprocessor>(m_preprocessingParams);
    m_postprocessor = std::make_unique<DfPostprocessor>(m_postprocessingParams);
    // The network is checked against the features and the filter, so it comes last.
    initInferEngine(networkConfig, loadNetwork);

    // validateFraming has walked through the fill levels with this same capacity and the same
    // starting contents, so a change to either belongs in both places.
    const std::size_t capacity = kQueueHops * m_step;
    m_inputQueue = std::make_unique<SampleFifo>(capacity);
    m_outputQueue = std::make_unique<SampleFifo>(capacity);
    m_energyQueue = std::make_unique<SampleFifo>(capacity);
    // The same prefill as the output queue gets, so that one offset addresses the same moment in
    // both.
    m_energyQueue->pushZeros(m_prefill);
    // One hop of silence stands in for the past, so the first window is complete after a single
    // hop of new samples.
    m_inputQueue->pushZeros(m_step);
    // Zeros that the first reads return while the first windows are still being summed.
    m_outputQueue->pushZeros(m_prefill);
    m_firstInference = true;

    m_working.reserve(m_workingFrameSize);
    m_difference.resize(m_step);
}

DfProcessor::~DfProcessor() = default;

std::shared_ptr<INFER::ExecutableNetworkConfiguration> DfProcessor::readAndInitParams() {
    DfConfig config;
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> networkConfig;
    {
        // A model in memory wins over the path, but only when both its pointer and its size are
        // set.
        auto loader = m_modelBlob != nullptr && m_modelBlobSize != 0
                          ? std::make_unique<DfConfigLoader>(m_modelBlob, m_modelBlobSize)
                          : std::make_unique<DfConfigLoader>(m_modelPath);
        loader->load();
        config = loader->getConfig();
        // The configuration is shared, so it outlives the loader, which is released at the end of
        // this block.
        networkConfig = loader->getNetworkConfig();
    }
    m_preprocessingParams = config.preprocessing;
    m_postprocessingParams = config.postprocessing;
    m_workingSampleRate = config.general.workingSampleRate;
    m_workingFrameDuration = config.general.workingFrameDuration;
    m_step = config.general.step;
    m_outputRate = m_sampleRate;
    if (m_outputRate != m_inputRate) {
        throw COMMON::VmsInvalidConfigurationException(
            "DfProcessor::readAndInitParams(): Input and output sample rates must be equal");
    }
    // Must come before the prefill and the frame length are computed, since it bounds the values
    // they are made of.
    DfConfigLoader::validate(config);
    m_prefill = computePrefill(nonNegative(m_frameDuration), m_workingFrameDuration, m_workingSampleRate);
    m_workingFrameLength = m_workingSampleRate * m_workingFrameDuration / 1000;
    // The length computed from rate and duration replaces the one stored in the container, so that
    // the window, both transforms and the queues agree on it.
    m_preprocessingParams.frameLength = m_workingFrameLength;
    m_postprocessingParams.frameLength = m_workingFrameLength;
    return networkConfig;
}

void DfProcessor::initProcessor(const StreamDescriptor* descriptor) {
    if (m_frameDuration != 10 && m_frameDuration != 20) {
        throw COMMON::VmsInvalidConfigurationException(
            "DfProcessor::initProcessor(): Only 10ms and 20ms frame durations are supported.");
    }
    m_inputRate = descriptor->samplingRate;
    m_frameDuration = descriptor->frameDurationMs;
    // A 10 ms frame at a working rate of 16000 Hz has 160 samples.
    m_workingFrameSize = nonNegative(m_frameDuration) * m_workingSampleRate / 1000;
    // Also refuses a stream rate that is zero or negative, so the conversions to unsigned below
    // keep their values.
    validateFraming({m_workingSampleRate, m_workingFrameDuration, m_step}, nonNegative(m_inputRate),
                    nonNegative(m_frameDuration));
    const auto inputRate = static_cast<std::uint64_t>(m_inputRate);
    const auto outputRate = static_cast<std::uint64_t>(m_outputRate);
    // Without a resampler process() copies the samples, so a null pointer means that the rates are
    // equal.
    if (inputRate != m_workingSampleRate) {
        m_inputResampler = std::make_unique<DSP::Resampler>(
            inputRate, m_workingSampleRate, DSP::ResamplerChannels::Mono, DSP::ResamplerQuality::Medium);
    }
    if (outputRate != m_workingSampleRate) {
        m_outputResampler = std::make_unique<DSP::Resampler>(
            m_workingSampleRate, outputRate, DSP::ResamplerChannels::Mono, DSP::ResamplerQuality::Medium);
    }
}

// Replays the queue traffic of process() with counts alone, so that a framing that would fail in
// the middle of a stream is refused when the processor is built.
void DfProcessor::validateFraming(const DfGeneralParams& general, std::uint64_t inputRate,
                                  std::uint64_t frameDurationMs) {
    const std::uint64_t hop = general.step;
    const std::uint64_t frame = frameDurationMs * general.workingSampleRate / 1000;
    // Truncated: 22050 Hz and 10 ms give 220 samples instead of 220.5. The cross product below
    // exposes this, as 220 * 48000 differs from 480 * 22050; 441 samples at 44100 Hz match 480 at
    // 48000 Hz exactly.
    const std::uint64_t streamFrame = inputRate * frameDurationMs / 1000;
    if (hop == 0 || frame == 0 || streamFrame == 0) {
        invalidFraming("empty frames or hops");
    }
    // Every stream frame must become exactly one working frame and back, or the
    // queues drift by a sample now and then until a read fails.
    if (streamFrame * general.workingSampleRate != frame * inputRate ||
        resampledSize(streamFrame, inputRate, general.workingSampleRate) != frame ||
        resampledSize(frame, general.workingSampleRate, inputRate) != streamFrame) {
        invalidFraming("a frame of " + std::to_string(streamFrame) + " samples at " + std::to_string(inputRate) +
                       " Hz is no whole frame at the working rate");
    }
    // The queue fill levels repeat after hop / gcd(frame, hop) frames; walk one period
    // and check every push, overlap-add and read against what the queues hold.
    const std::uint64_t capacity = kQueueHops * hop;
    const std::uint64_t prefill =
        computePrefill(frameDurationMs, general.workingFrameDuration, general.workingSampleRate);
    // The same start as in the constructor: one hop of input and the prefill as output.
    std::uint64_t input = hop;
    std::uint64_t output = prefill;
    if (prefill > capacity || input > capacity) {
        invalidFraming("the prefill does not fit the queues");
    }
    // For a frame of 160 and a hop of 256 the divisor is 32, so the levels repeat after 8 frames,
    // which are 1280 samples or 5 hops. The walk makes one pass more than that.
    const std::uint64_t period = hop / std::gcd(frame, hop) + 1;
    for (std::uint64_t i = 0; i < period; ++i) {
        // Written as a subtraction, which cannot wrap, because input stays at or below the
        // capacity throughout.
        if (frame > capacity - input) {
            invalidFraming("a frame does not fit the input queue");
        }
        input += frame;
        // The same condition as the window loop in process(): two hops are needed, and one is
        // consumed.
        while (input >= 2 * hop) {
            if (hop > capacity - output) {
                invalidFraming("a hop does not fit the output queue");
            }
            output += hop;
            // A window is added onto the last two hops of the output queue; with fewer, the offset
            // k0 in process() would wrap below zero.
            if (output < 2 * hop) {
                invalidFraming("the prefill is too short for the overlap-add");
            }
            input -= hop;
        }
        // The last hop still waits for the second half of its sum from the next window, so a read
        // has to leave it in the queue. With a frame of 160 and a hop of 256, 416 samples must be
        // there.
        if (output < hop + frame) {
            invalidFraming("the prefill is too short for the frame read");
        }
        output -= frame;
    }
}

void DfProcessor::initInferEngine(const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration,
                                  const NetworkLoader& loadNetwork) {
    // Only the library's own exceptions are turned into a loading failure; others pass through
    // unchanged.
    try {
        m_network = loadNetwork(configuration);
    } catch (const COMMON::VmsException& e) {
        throw COMMON::VmsModelLoadingException(std::string("DfProcessor::initInferEngine(): Failed to load network: ") +
                                               e.what());
    }
    if (!m_network) {
        throw COMMON::VmsModelLoadingException("DfProcessor::initInferEngine(): Failed to load network: no network");
    }
    checkNetwork();
}

// Compares the network with the sizes the signal stages produce, so that infer() can copy to and
// from the tensors without measuring each output first.
void DfProcessor::checkNetwork() const {
    std::vector<INFER::Tensor>& inputs = m_network->getInputTensors();
    std::vector<INFER::Tensor>& outputs = m_network->getOutputTensors();
    // Together with the next check this also guarantees the two outputs, mask and coefficients,
    // that are read by index below.
    if (inputs.size() < 2) {
        mismatch("it has " + std::to_string(inputs.size()) + " inputs, the features need 2");
    }
    // Outputs from 2 on return the recurrent inputs of the same index.
    if (outputs.size() < inputs.size()) {
        mismatch("it has " + std::to_string(outputs.size()) + " outputs for " + std::to_string(inputs.size()) +
                 " inputs");
    }
    auto describe = [](const char* side, std::size_t index) { return std::string(side) + " " + std::to_string(index); };
    // infer() treats the buffers as floats and counts on sizes that do not change between runs, so
    // other types and dynamic shapes are refused.
    auto checkTensor = [&](const INFER::Tensor& tensor, const std::string& name) {
        if (tensor.elementType != INFER::InferElementType::FP32) {
            mismatch(name + " is not float32");
        }
        if (INFER::isDynamicTensor(tensor)) {
            mismatch(name + " has a dynamic shape");
        }
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        checkTensor(inputs[i], describe("input", i));
        // Inputs are written before the first run and so need memory now. Outputs are not tested
        // for it, as a back end may bind theirs during a run.
        if (inputs[i].data == nullptr) {
            mismatch(describe("input", i) + " has no buffer");
        }
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        checkTensor(outputs[i], describe("output", i));
    }
    auto expectCount = [&](const INFER::Tensor& tensor, const std::string& name, std::uint64_t count) {
        const std::int64_t actual = INFER::getTensorElementCount(tensor);
        if (actual != static_cast<std::int64_t>(count)) {
            mismatch(name + " holds " + std::to_string(actual) + " values, expected " + std::to_string(count));
        }
    };
    const std::uint64_t bins = m_workingFrameLength / 2 + 1;
    expectCount(inputs[0], "input 0 (spectral features)", bins);
    // Two values per bin, real and imaginary, as DfPreprocessor stores them.
    expectCount(inputs[1], "input 1 (complex features)", 2 * m_preprocessingParams.ndDf);
    expectCount(outputs[0], "output 0 (mask)", bins);
    // A dfOrder of 5 with 96 bins needs 480 complex coefficients, hence 960 floats.
    expectCount(outputs[1], "output 1 (coefficients)",
                2 * m_postprocessingParams.dfOrder * m_postprocessingParams.numFreqs);
    for (std::size_t i = 2; i < inputs.size(); ++i) {
        const std::int64_t count = INFER::getTensorElementCount(inputs[i]);
        // The network alone determines the size of a recurrent state, so it only has to be
        // positive and bounded; the matching output must then be equally large.
        if (count <= 0 || static_cast<std::uint64_t>(count) > DfConfigLoader::kMaxBufferValues) {
            mismatch(describe("input", i) + " holds " + std::to_string(count) + " values");
        }
        expectCount(outputs[i], describe("output", i) + " (state of input " + std::to_string(i) + ")",
                    static_cast<std::uint64_t>(count));
    }
}

// A call may process no window, one or several, depending on how the frame and hop sizes relate,
// yet it returns one whole frame each time. The prefill covers the calls in which no window
// completes.
std::vector<float> DfProcessor::process(const std::vector<float>& frame, const Options& options) {
    if (frame.size() != m_inputFrameSize) {
        throw COMMON::VmsInvalidParameterException("DfProcessor::process(): Invalid frame size.");
    }
    if (m_inputResampler) {
        if (m_inputResampler->resample(frame, m_working) < 1) {
            throw COMMON::VmsRuntimeErrorException("DfProcessor::process(): Failed to resample input audio frame.");
        }
    } else {
        m_working.assign(frame.begin(), frame.end());
    }
    // Applied after resampling, since a resampling filter can overshoot the range even when its
    // input stays inside it.
    for (float& x : m_working) {
        x = std::clamp(x, kSampleMin, kSampleMax);
    }
    m_inputQueue->push(m_working);

    const bool stats = !options.skipStats;
    const std::size_t hop = m_step;
    if (stats) {
        m_statistics->clearCurrent();
        // The accumulated values are cleared only when this call will complete a window; otherwise
        // those of the last processed windows remain.
        if (m_inputQueue->unreadCount() >= 2 * hop) {
            m_statistics->clearAccumulated();
        }
    }
    // Each window covers two hops, but only one is consumed at the end of the pass, so
    // neighbouring windows overlap by half.
    while (m_inputQueue->unreadCount() >= 2 * hop) {
        m_preprocessor->process(m_inputQueue->readPointer(), m_features);
        // The network also runs in bypass, so that its recurrent state keeps following the stream
        // and is current when bypass ends.
        infer(m_features.specFeatures, m_features.complexFeatures, m_networkOutput);
        m_postprocessor->process(m_features.spectrum, m_networkOutput.mask, m_networkOutput.coefficients,
                                 options.bypass, options.level, options.skipStats, m_postprocessed);
        // Makes room for the second half of this window, which is added onto these zeros.
        m_outputQueue->pushZeros(hop);
        if (stats) {
            check(!m_postprocessed.postProcessedForEnergyCalc.empty(), "Invalid postProcessedForEnergyCalc size", 187,
                  "process");
        }
        // The energy queue moves with the output queue on every hop, so that the two
        // stay aligned when skipStats changes between frames.
        m_energyQueue->pushZeros(hop);

        // Start of the last two hops: with 576 samples unread and a hop of 256, k0 is 64 and the
        // window is added to samples 64 to 575. Their first hop is complete after this, while the
        // second waits for the next window.
        const std::size_t k0 = m_outputQueue->unreadCount() - 2 * hop;
        float* out = m_outputQueue->readPointer() + k0;
        for (std::size_t j = 0; j < 2 * hop; ++j) {
            out[j] += m_postprocessed.frame[j];
        }
        if (stats) {
            // The same offset fits, because both queues have had the same prefill, pushes and
            // reads.
            float* energy = m_energyQueue->readPointer() + k0;
            for (std::size_t j = 0; j < 2 * hop; ++j) {
                energy[j] += m_postprocessed.postProcessedForEnergyCalc[j];
            }
            const float* input = m_inputQueue->readPointer();
            for (std::size_t j = 0; j < hop; ++j) {
                // Both pointers are at the start of the current window, and the first hop of the
                // energy signal is fully summed by now, so the difference is what full suppression
                // removed.
                m_difference[j] = input[j] - energy[j];
            }
            NvStats::Stats& current = m_statistics->current();
            current.voiceLevel = calcEnergy(energy, hop, kFullScale);
            current.noiseLevel = calcEnergy(m_difference.data(), hop, kFullScale);
            m_statistics->accumulate();
        }
        // Comes last, because the difference above still reads this hop from the input queue.
        m_inputQueue->advance(hop);
    }

    const std::size_t frameSize = m_workingFrameSize;
    check(m_outputQueue->unreadCount() >= hop + frameSize, "invalid output buffer size", 228, "process");
    const float* out = m_outputQueue->readPointer();
    // Copied out before the queue moves on.
    std::vector<float> result(out, out + frameSize);
    m_outputQueue->advance(frameSize);

    if (stats) {
        check(m_energyQueue->unreadCount() >= frameSize + hop, "invalid energy calculation output buffer size", 240,
              "process");
    }
    // Done without statistics too; otherwise the energy queue would fall behind the output queue.
    m_energyQueue->advance(frameSize);
    if (stats) {
        // No such probability is computed here, so the field gets a value outside the range of a
        // probability.
        m_statistics->current().secondarySpeechProbability = -1.0;
        m_statistics->update(options.publishStats);
    }

    // The result has the size of the input frame again; validateFraming has checked the conversion
    // in both directions.
    if (m_outputResampler) {
        std::vector<float> resampled;
        if (m_outputResampler->resample(result, resampled) < 1) {
            throw COMMON::VmsRuntimeErrorException("DfProcessor::process(): Failed to resample output audio frame.");
        }
        return resampled;
    }
    return result;
}

DfNetworkOutput DfProcessor::infer(const std::vector<float>& specFeatures, const std::vector<float>& complexFeatures) {
    DfNetworkOutput output;
    infer(specFeatures, complexFeatures, output);
    return output;
}

// Runs the network once and advances its recurrent state, so each window of the stream must pass
// through here exactly once and in order.
void DfProcessor::infer(const std::vector<float>& specFeatures, const std::vector<float>& complexFeatures,
                        DfNetworkOutput& output) {
    std::vector<INFER::Tensor>& inputs = m_network->getInputTensors();
    std::vector<INFER::Tensor>& outputs = m_network->getOutputTensors();
    // The sizes were checked against the network when it loaded.
    if (specFeatures.size() != static_cast<std::size_t>(INFER::getTensorElementCount(inputs[0])) ||
        complexFeatures.size() != static_cast<std::size_t>(INFER::getTensorElementCount(inputs[1]))) {
        throw COMMON::VmsInvalidParameterException("DfProcessor::infer(): features do not fit the network inputs");
    }
    std::copy(specFeatures.begin(), specFeatures.end(), static_cast<float*>(inputs[0].data));
    std::copy(complexFeatures.begin(), complexFeatures.end(), static_cast<float*>(inputs[1].data));
    // Before the first run there is no earlier output to feed back, so the recurrent inputs start
    // as zeros.
    if (m_firstInference) {
        for (std::size_t i = 2; i < inputs.size(); ++i) {
            const auto count = static_cast<std::size_t>(INFER::getTensorElementCount(inputs[i]));
            std::fill_n(static_cast<float*>(inputs[i].data), count, 0.0f);
        }
        m_firstInference = false;
    } else {
        // The state outputs of the previous run become the inputs of this one. This has to happen
        // before the run, which replaces the outputs.
        for (std::size_t i = 2; i < inputs.size(); ++i) {
            const std::int64_t count = INFER::getTensorElementCount(inputs[i]);
            check(count == INFER::getTensorElementCount(outputs[i]),
                  "DfProcessor::infer(): input tensor size must be equal to output tensor size", 317, "infer");
            std::memcpy(inputs[i].data, outputs[i].data, static_cast<std::size_t>(count) * sizeof(float));
        }
    }
    m_network->infer();

    // Read again after the run: a back end may bind new output buffers on each one.
    const INFER::Tensor& mask = outputs[0];
    const auto maskCount = static_cast<std::size_t>(INFER::getTensorElementCount(mask));
    const auto* maskData = static_cast<const float*>(mask.data);
    output.mask.assign(maskData, maskData + maskCount);
    const INFER::Tensor& coefficients = outputs[1];
    // Coefficients come as real and imaginary values in turn, so four floats make two
    // coefficients.
    const auto pairs = static_cast<std::size_t>(INFER::getTensorElementCount(coefficients)) / 2;
    const auto* coefficientData = static_cast<const float*>(coefficients.data);
    output.coefficients.resize(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        output.coefficients[i] = {coefficientData[2 * i], coefficientData[2 * i + 1]};
    }
}

// Returns a copy of the latest values. Frames processed with skipStats do not touch them.
NvStats::Stats DfProcessor::getStats() const {
    return m_statistics->current();
}

// Counted in samples at the working rate, as is workingFrameSize(), while inputFrameSize() counts
// at the stream's rate.
std::uint64_t DfProcessor::prefill() const {
    return m_prefill;
}

std::uint64_t DfProcessor::inputFrameSize() const {
    return m_inputFrameSize;
}

std::uint64_t DfProcessor::workingFrameSize() const {
    return m_workingFrameSize;
}

}  // namespace NIVRA::Audio::NoiseCancellation
