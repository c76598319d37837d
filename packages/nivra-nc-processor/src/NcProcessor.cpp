/*
 * Turns one stream frame of floats into a cleaned frame plus statistics, through one of two
 * engines picked once in the constructor by the container's isDeepFilterNet flag. process reads
 * the frame's options, then either hands over to processDeepFilterNet or sends the frame through
 * m_chain, a list of stages in which each takes the previous one's output. The chain and
 * m_statisticsReader share ownership of one cleaner, so the statistics have to be read after the
 * chain has run for the frame.
 */
#include "NcProcessor.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-nc-processor/EngineSignalUtils.h"
#include "nivra-nc-processor/NcConfigLoader.h"

namespace NIVRA::Audio::NoiseCancellation {

namespace {

constexpr const char* kSourcePath = "audio/frame_processors/nc/src/nivra_noisecancellationprocessor";
// Both factors are powers of two, 2^15 and 2^-15, so scaling up and back adds no rounding error at
// ordinary sample values: 0.5 becomes 16384 and returns as 0.5.
constexpr float kToSampleRange = 32768.0f;
constexpr float kFromSampleRange = 0.000030517578125f;
constexpr float kSampleMin = -32768.0f;
constexpr float kSampleMax = 32767.0f;

// A null pointer or a zero size alone is enough to fall back to the model path. Both reads of the
// container in this class decide here, so they use the same source.
bool fromBlob(const NcModelConfig& config) {
    return config.modelBlob != nullptr && config.modelBlobSize != 0;
}

// The factor is captured by value and the frame is changed in place. The returned optional is
// filled even for an empty frame, so this stage never ends a frame.
FrameManipulator scaleStage(float factor) {
    auto data = std::make_shared<FrameManipulatorData>();
    data->consumingStep = [factor](std::vector<float> frame) -> std::optional<std::vector<float>> {
        for (float& x : frame) {
            x *= factor;
        }
        return frame;
    };
    return FrameManipulator(std::move(data));
}

// The stage shares the cleaner with the chain, which sets the frame's options on that same object
// before this stage runs.
FrameManipulator cleanStage(const std::shared_ptr<Manipulators::MainCleaner>& cleaner) {
    auto data = std::make_shared<FrameManipulatorData>();
    data->consumingStep = [cleaner](std::vector<float> frame) { return cleaner->cleanNoise(std::move(frame)); };
    return FrameManipulator(std::move(data));
}

// Negative values of the configuration become 0, which validation refuses, instead of
// huge unsigned sizes.
std::uint64_t nonNegative(std::int64_t value) {
    // The maximum is taken while the value is still signed; after the cast, -1 would already be
    // 18446744073709551615.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, value));
}

std::uint8_t levelOf(double level) {
    // Numbers outside 0 to 100 are clamped before the cast, because converting a double that the
    // target type cannot hold is undefined. The fraction is dropped: 99.9 gives 99 and 130.0 gives
    // 100.
    return static_cast<std::uint8_t>(std::clamp(level, 0.0, 100.0));
}

void convertStatistics(const NvStats::Stats& stats, ResultHandlerWithStats<float>::value_type& result) {
    result.voiceLevel = levelOf(stats.voiceLevel);
    result.noiseLevel = levelOf(stats.noiseLevel);
    const double probability = stats.secondarySpeechProbability;
    // The tests run in order: -1.0 or less gives 0, above 0.5 gives 1, the rest 2. So 0.9 gives 1
    // and exactly 0.5 gives 2.
    result.secondarySpeechState = probability <= -1.0 ? 0 : (probability > 0.5 ? 1 : 2);
    const NvStats::Counters& counters = stats.counters;
    result.talkTimeMs = counters.talkTimeMs;
    // The four noise classes are the keys 0 to 3; at throws std::out_of_range if one of them is
    // absent.
    result.noNoiseMs = counters.noiseClassMs.at(0);
    result.lowNoiseMs = counters.noiseClassMs.at(1);
    result.mediumNoiseMs = counters.noiseClassMs.at(2);
    result.highNoiseMs = counters.noiseClassMs.at(3);
    result.cleanedSecondarySpeechMs = counters.cleanedSecondarySpeechMs;
    result.noSecondarySpeechMs = counters.noSecondarySpeechMs;
    result.undefinedSecondarySpeechMs = counters.undefinedSecondarySpeechMs;
}

std::shared_ptr<INFER::IExecutableNetwork> loadWithEngine(
    const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration) {
    return INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
}

}  // namespace

NcProcessor::NcProcessor(const StreamDescriptor& descriptor, const NcModelConfig& config,
                         std::shared_ptr<PerFrameConfigurationSupplier> supplier,
                         std::shared_ptr<ResultHandlerWithStats<float>> handler)
    : NcProcessor(descriptor, config, std::move(supplier), std::move(handler), loadWithEngine) {}

// A missing handler is refused before the container is opened. The check has to use m_handler,
// since the parameter has been moved from by then. A null supplier is accepted.
NcProcessor::NcProcessor(const StreamDescriptor& descriptor, const NcModelConfig& config,
                         std::shared_ptr<PerFrameConfigurationSupplier> supplier,
                         std::shared_ptr<ResultHandlerWithStats<float>> handler,
                         const Manipulators::MainCleaner::NetworkLoader& loadNetwork)
    : Processor(descriptor), m_handler(std::move(handler)), m_supplier(std::move(supplier)) {
    // Every successful frame goes to the handler.
    if (!m_handler) {
        throw COMMON::VmsInvalidParameterException("NoiseCancellation::Processor: No result handler.");
    }
    {
        // A first look at the container: its configuration only, without the payloads.
        const auto loader =
            fromBlob(config) ? std::make_unique<QefReader::QefBlobLoader>(config.modelBlob, config.modelBlobSize, false)
                             : std::make_unique<QefReader::QefBlobLoader>(config.modelPath, false);
        const QefReader::QefConfigReader reader(loader->getConfig());
        // A missing key or a value that is not a boolean throws here, so such a container fails
        // construction instead of falling back to the main cleaner.
        m_isDeepFilterNet = reader.getFrameProcessorConfig().at("isDeepFilterNet").get<bool>();
    }
    if (m_isDeepFilterNet) {
        m_dfProcessor = std::make_unique<DfProcessor>(&descriptor, config, loadNetwork);
        return;
    }
    buildMainCleanerPath(descriptor, config, loadNetwork);
}

NcProcessor::~NcProcessor() {
    // The engine goes before the handler and the supplier. It is also the last member declared, so
    // implicit destruction would keep the same order.
    m_dfProcessor.reset();
}

void NcProcessor::buildMainCleanerPath(const StreamDescriptor& descriptor, const NcModelConfig& config,
                                       const Manipulators::MainCleaner::NetworkLoader& loadNetwork) {
    auto loader = fromBlob(config) ? std::make_unique<NcConfigLoader>(config.modelBlob, config.modelBlobSize)
                                   : std::make_unique<NcConfigLoader>(config.modelPath);
    loader->load();
    const NcFpConfig& fpConfig = loader->getConfig();
    // Tested while the rate is still signed, because makeFormats would turn a negative one into 0.
    if (config.sampleRate <= 0) {
        throw COMMON::VmsInvalidParameterException("NoiseCancellation::Processor: Invalid output sample rate.");
    }
    // Has to come before the cleaner and the stages, which take their sizes from m_formats.
    m_formats = makeFormats(descriptor, config.sampleRate, fpConfig);

    auto cleaner = std::make_shared<Manipulators::MainCleaner>(m_formats, fpConfig, loader->getNcNetworkConfig(),
                                                               loader->getVadNetworkConfig(),
                                                               loader->getCsdNetworkConfig(), loadNetwork);

    auto chain = std::make_shared<Chain>();
    chain->cleaner = cleaner;
    // The clamp limits are on the 16-bit scale, so both clamps must lie between the two scale
    // stages; each follows a resampling, which can overshoot the range. With 10 ms frames, 48000
    // Hz in and out and a working rate of 16000 Hz, the frame goes from 480 to 160 and back to 480
    // samples.
    chain->stages = {
        FrameManipulator(getPassThroughManipulatorData()),
        scaleStage(kToSampleRange),
        FrameManipulator(
            makeResampleManipulatorData(m_formats.input.frameSize, m_formats.workingSamplesPerStreamFrame)),
        FrameManipulator(makeClampManipulatorData(kSampleMin, kSampleMax)),
        cleanStage(cleaner),
        FrameManipulator(
            makeResampleManipulatorData(m_formats.workingSamplesPerStreamFrame, m_formats.output.frameSize)),
        FrameManipulator(makeClampManipulatorData(kSampleMin, kSampleMax)),
        scaleStage(kFromSampleRange),
        FrameManipulator(getPassThroughManipulatorData()),
    };
    m_chain = std::move(chain);
    // The lambda keeps its own share of the cleaner, so the returned reference stays valid. The
    // explicit return type is needed: without it the lambda would return a copy and the
    // std::function would hand out a reference to a dead temporary.
    m_statisticsReader = [cleaner]() -> const NvStats::Stats& { return cleaner->statistics().current(); };
}

// Input and output use the stream's frame duration, the working format the configuration's window
// duration. With 10 ms frames and 30 ms windows at 16000 Hz, working.frameSize is 480 but
// workingSamplesPerStreamFrame is 160.
NcStreamFormats NcProcessor::makeFormats(const StreamDescriptor& descriptor, std::int32_t outputRate,
                                         const NcFpConfig& config) {
    const std::uint64_t duration = nonNegative(descriptor.frameDurationMs);
    const std::uint64_t inputRate = nonNegative(descriptor.samplingRate);
    const std::uint64_t workingRate = nonNegative(config.workingSampleRate);
    const std::uint64_t workingDuration = nonNegative(config.workingFrameDuration);
    const std::uint64_t rate = nonNegative(outputRate);
    NcStreamFormats formats;
    formats.input = {inputRate, samplesPerFrame(duration, inputRate), duration};
    formats.working = {workingRate, samplesPerFrame(workingDuration, workingRate), workingDuration};
    formats.output = {rate, samplesPerFrame(duration, rate), duration};
    formats.workingSamplesPerStreamFrame = samplesPerFrame(duration, workingRate);
    formats.prefillSamples = computePrefill(duration, workingDuration, workingRate);
    return formats;
}

std::optional<std::vector<float>> NcProcessor::Chain::operator()(std::vector<float> frame,
                                                                 const Options& options) const {
    cleaner->setPerFrameConfiguration(options);
    for (const FrameManipulator& stage : stages) {
        // The stage consumes the moved frame, so frame must not be read again until the stage's
        // result has been moved back into it.
        std::optional<std::vector<float>> next = stage(std::move(frame));
        if (!next) {
            return std::nullopt;
        }
        frame = std::move(*next);
    }
    return frame;
}

void NcProcessor::process(std::vector<float>& frame) {
    // Held in a local copy, so the engine and the skipStats test below see the same values.
    const Options options = m_supplier ? (*m_supplier)() : kDefaultOptions;
    if (m_isDeepFilterNet) {
        processDeepFilterNet(frame, options);
        return;
    }
    // Must stay after the branch above: on the deep-filtering path m_formats is never filled, and
    // its zero frameSize would refuse every non-empty frame.
    if (frame.size() != m_formats.input.frameSize) {
        throw COMMON::VmsException("ERROR input dataSize or output dataSize is wrong \n input size must be " +
                                       std::to_string(m_formats.input.frameSize),
                                   kSourcePath, 199, "process");
    }
    std::optional<std::vector<float>> cleaned = (*m_chain)(std::vector<float>(frame), options);

    // With skipStats set, the statistics fields reach the handler with these initial values.
    ResultHandlerWithStats<float>::value_type result{};
    result.frame = std::move(cleaned.value());
    if (!options.skipStats) {
        convertStatistics(m_statisticsReader(), result);
    }
    (*m_handler)(result);
}

void NcProcessor::processDeepFilterNet(const std::vector<float>& frame, const Options& options) {
    std::vector<float> scaled(frame);
    for (float& x : scaled) {
        x *= kToSampleRange;
    }
    ResultHandlerWithStats<float>::value_type result{};
    result.frame = m_dfProcessor->process(scaled, options);
    for (float& x : result.frame) {
        // The upper limit here is 1.0 itself, unlike in the chain: 32768 gives 1.0, and 40000,
        // about 1.22 after scaling, is also cut to 1.0.
        x = std::clamp(x * kFromSampleRange, -1.0f, 1.0f);
    }
    if (!options.skipStats) {
        convertStatistics(m_dfProcessor->getStats(), result);
    }
    (*m_handler)(result);
}

// A stream with another rate or frame size needs a new processor; on the main-cleaner path, frames
// of a new size make process throw.
void NcProcessor::setStreamDescriptor(const StreamDescriptor& /*descriptor*/) {}

const NcStreamFormats& NcProcessor::formats() const {
    return m_formats;
}

}  // namespace NIVRA::Audio::NoiseCancellation
