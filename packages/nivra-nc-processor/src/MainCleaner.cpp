/*
 * Removes noise from a stream by masking overlapping windows in the frequency domain and adding
 * them back together. Frames enter an input FIFO; for each window of two hops, features are
 * computed, a network turns them into a mask, and the masked spectrum returns to samples that are
 * overlap-added into a prefilled output FIFO, from which a frame of equal length is read. The
 * stages hand their results on in m_work, which holds features, then the mask, then samples, so
 * their order is fixed. One optional classifier can silence windows without voice, another scores
 * the removed sound for the statistics. The configuration is validated first, because buffer sizes
 * and the loop's pace rest on it.
 */
#include "nivra-nc-processor/MainCleaner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include "nivra-blas/NivraBlas.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/WindowFunctions.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-inference-engine/Tensor.h"
#include "nivra-nc-processor/EngineSignalUtils.h"
#include "nivra-nc-processor/NcFeatureExtractor.h"
#include "nivra-nc-processor/WorkingFormatLimits.h"
#include "nivra-ringtone-processor/MainCleaner.h"

namespace NIVRA::Audio::NoiseCancellation::Manipulators {

namespace {

// The source path under which this engine reports its failures to the media layer.
constexpr const char* kSourcePath = "audio/frame_processors/nc/src/nivra_nc_maincleaner";

// Just below 100 in single precision, so that 100 applies the mask unchanged.
constexpr float kFullLevel = 99.99999f;
// The scale of the statistics' energies: samples back in [-1, 1].
constexpr double kSampleScale = 1.0 / 32768.0;
// Larger band rates would shift past the width of the size type.
constexpr std::int32_t kMaxCompressRate = 30;
// Voice-activity scores from this on keep a window.
constexpr float kVoiceScore = 0.5f;
constexpr std::int32_t kHannWindowId = 0;
constexpr std::int32_t kVorbisWindowId = 3;

[[noreturn]] void refuse(const std::string& reason) {
    throw COMMON::VmsInvalidConfigurationException("MainCleaner::validate: Invalid config: " + reason);
}

[[noreturn]] void refuseNetwork(const std::string& reason) {
    throw COMMON::VmsInvalidConfigurationException("MainCleaner::MainCleaner: Invalid mask network: " + reason);
}

std::uint64_t bandCountOf(const NcFpConfig& config) {
    return config.rescaleRange.filterRangeEnd - config.rescaleRange.filterRangeStart;
}

// Bands after compression, N (C + 2) / 2^(C+1); validate keeps it exact and in range.
std::uint64_t compressedCountOf(std::uint64_t bins, std::int32_t rate) {
    const auto r = static_cast<std::uint64_t>(rate);
    return bins * (r + 2) / (std::uint64_t{1} << (r + 1));
}

// The input and output FIFOs over one period of the frame and hop pattern, after
// which both return to their starting fill. Every overlap-add must find two hops of
// unread output, every output read a whole frame, and no push may pass the capacity.
void checkFifoPace(std::uint64_t frame, std::uint64_t step, std::uint64_t prefill) {
    const std::uint64_t capacity = 10 * step;
    std::uint64_t input = step;
    std::uint64_t output = prefill;
    if (output > capacity) {
        refuse("the output latency exceeds the output FIFO.");
    }
    // After this many frames the total input is a whole number of steps, so the pattern repeats
    // and checking one period covers the whole stream.
    const std::uint64_t period = step / std::gcd(frame, step);
    for (std::uint64_t i = 0; i < period; ++i) {
        if (frame > capacity - input) {
            refuse("a stream frame is too long for the input FIFO.");
        }
        input += frame;
        while (input >= 2 * step) {
            input -= step;
            if (step > capacity - output) {
                refuse("the output latency overflows the output FIFO.");
            }
            output += step;
            if (output < 2 * step) {
                refuse("the output latency is shorter than one window.");
            }
        }
        if (output < frame) {
            refuse("the output latency is too short for the stream frame.");
        }
        output -= frame;
    }
}

// Deviations divide the features: zero, subnormal or negative ones give infinite
// or meaningless features, and every mean must be a number.
void checkNormalization(const char* name, const NcFeatureConfig::NormalizationParams& norm) {
    for (const float deviation : norm.weight_SD) {
        // Written as a negated comparison so that NaN is refused too, since every ordered
        // comparison with it is false. Several tests in validate use the same form for this
        // reason.
        if (!(deviation >= std::numeric_limits<float>::min() && std::isfinite(deviation))) {
            refuse(std::string("the ") + name + " normalization deviations must be positive normal numbers.");
        }
    }
    for (const float mean : norm.weight_MU) {
        if (!std::isfinite(mean)) {
            refuse(std::string("the ") + name + " normalization means must be finite.");
        }
    }
}

// The signs are tested first because the values are cast to unsigned afterwards. The limit on step
// covers the ten steps that the constructor gives the VAD FIFO.
void checkFeatureSection(const char* name, const NcFeatureConfig& section) {
    if (section.workingSampleRate <= 0 || section.workingFrameDuration <= 0 || section.step <= 0) {
        refuse(std::string("the ") + name + " rate, frame duration and step must be positive.");
    }
    if (!isSupportedWorkingRate(section.workingSampleRate)) {
        refuse(std::string("the ") + name + " working sample rate must be from 8000 to 96000 Hz.");
    }
    if (10 * static_cast<std::uint64_t>(section.step) > MainCleaner::kMaxBufferValues) {
        refuse(std::string("the ") + name + " step is too large.");
    }
    checkNormalization(name, section.normalizationParams);
}

// Flattens the nested sections into the classifier's own configuration. The window function is
// passed separately because the two classifiers use different ones.
RingtoneDetection::FpConfig classifierConfig(const NcFeatureConfig& section, std::int32_t windowFuncName) {
    RingtoneDetection::FpConfig config{};
    // The classifiers score windows the cleaner hands them; the skip test is the
    // cleaner's own.
    config.threshold = 0.0f;
    config.skip = false;
    config.cutRefEn = section.energyThresholdCut.cutRefEn;
    config.enable = section.energyThresholdCut.enable;
    config.filterRangeStart = section.rescaleRange.filterRangeStart;
    config.filterRangeEnd = section.rescaleRange.filterRangeEnd;
    config.coefficientNumber = section.rescaleRange.coefficientNumber;
    config.en = section.rescaleRange.en;
    config.ampl = section.rescaleRange.ampl;
    config.rescale = section.rescaleRange.rescale;
    config.weight_MU = section.normalizationParams.weight_MU;
    config.weight_SD = section.normalizationParams.weight_SD;
    config.workingSampleRate = section.workingSampleRate;
    config.workingFrameDuration = section.workingFrameDuration;
    config.step = section.step;
    config.compressRate = section.compressRate;
    config.lpsEps = section.lpsEps;
    config.frameCount = section.frameCount;
    config.windowFuncName = windowFuncName;
    return config;
}

// The frame size is cut to whole samples by samplesPerFrame; validate compares this same size with
// the classifier's hop.
RingtoneDetection::FrameFormat classifierFormat(const NcFeatureConfig& section) {
    const auto rate = static_cast<std::uint64_t>(section.workingSampleRate);
    const auto duration = static_cast<std::uint64_t>(section.workingFrameDuration);
    return {section.workingSampleRate, samplesPerFrame(duration, rate), section.workingFrameDuration};
}

bool holdsFloats(const INFER::Tensor& tensor) {
    return tensor.elementType == INFER::InferElementType::FP32;
}

// The window is made before the level attenuator, which takes its energy.
const std::vector<float>& vorbisFilled(std::vector<float>& window) {
    DSP::vorbisWindow(window);
    return window;
}

[[noreturn]] void refusePrecision(INFER::InferElementType type) {
    if (type == INFER::InferElementType::FP16) {
        throw COMMON::VmsRuntimeErrorException("FP16 models are not supported on this platform.");
    }
    throw COMMON::VmsRuntimeErrorException("Noise cancelling networks only support float32 and float16 precisions.");
}

// The tensors the mask network must offer, checked once it is loaded. Sizes are
// checked where the record already has a fixed shape; dynamic records are checked
// again at every inference.
void checkMaskNetwork(INFER::IExecutableNetwork& network, std::uint64_t featureCount, std::uint64_t maskCount) {
    const std::vector<INFER::Tensor>& inputs = network.getInputTensors();
    const std::vector<INFER::Tensor>& outputs = network.getOutputTensors();
    if (inputs.size() != outputs.size() || (inputs.size() != 1 && inputs.size() != 2)) {
        refuseNetwork("it must have one input and one output, or two of each.");
    }
    if (inputs[0].name != "Input") {
        refuseNetwork("its first input must be named \"Input\".");
    }
    if (outputs[0].name != "Output") {
        refuseNetwork("its first output must be named \"Output\".");
    }
    if (!INFER::isDynamicTensor(inputs[0]) &&
        INFER::getTensorElementCount(inputs[0]) != static_cast<std::int64_t>(featureCount)) {
        refuseNetwork("its input does not take " + std::to_string(featureCount) + " features.");
    }
    // The second dimension and the total must both equal maskCount, which leaves 1 for the product
    // of the other dimensions.
    if (!INFER::isDynamicTensor(outputs[0]) &&
        (outputs[0].shape.size() < 2 || outputs[0].shape[1] != static_cast<std::int64_t>(maskCount) ||
         INFER::getTensorElementCount(outputs[0]) != static_cast<std::int64_t>(maskCount))) {
        refuseNetwork("its output does not hold " + std::to_string(maskCount) + " mask values.");
    }
}

// Lets the check run within the initializer list, ahead of the members whose sizes come from the
// configuration.
const NcFpConfig& validated(const NcStreamFormats& formats, const NcFpConfig& config) {
    MainCleaner::validate(formats, config);
    return config;
}

std::shared_ptr<INFER::IExecutableNetwork> loadWithEngine(
    const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration) {
    return INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
}

}  // namespace

// Throws at the first broken rule and changes nothing. The order matters: signs are tested before
// casts to unsigned, step is bounded before the FIFO simulation loops over it, and the band range
// and rate are accepted before the compressed band count is computed from them.
void MainCleaner::validate(const NcStreamFormats& formats, const NcFpConfig& config) {
    if (config.workingSampleRate <= 0 || config.workingFrameDuration <= 0) {
        refuse("workingSampleRate and workingFrameDuration must be positive.");
    }
    if (!isSupportedWorkingRate(config.workingSampleRate)) {
        refuse("workingSampleRate must be from 8000 to 96000 Hz.");
    }
    const auto rate = static_cast<std::uint64_t>(config.workingSampleRate);
    const auto duration = static_cast<std::uint64_t>(config.workingFrameDuration);
    // The format and the configuration state the same window twice and must agree: 20 ms at 16000
    // Hz requires a frame size of 320.
    if (formats.working.sampleRate != rate || formats.working.frameDurationMs != duration ||
        formats.working.frameSize != samplesPerFrame(duration, rate)) {
        refuse("the working format does not match workingSampleRate and workingFrameDuration.");
    }
    if (config.step <= 0) {
        refuse("step must be positive.");
    }
    const auto step = static_cast<std::uint64_t>(config.step);
    const std::uint64_t window = formats.working.frameSize;
    // Half-overlap is built into the loop of cleanNoise, so an odd window length is refused here
    // as well.
    if (window != 2 * step) {
        refuse("the window of workingFrameDuration must be two steps long.");
    }
    if (10 * step > kMaxBufferValues) {
        refuse("step is too large.");
    }
    const std::uint64_t frame = formats.workingSamplesPerStreamFrame;
    if (frame == 0) {
        refuse("a stream frame holds no sample at workingSampleRate.");
    }
    if (formats.prefillSamples == 0) {
        refuse("workingFrameDuration has no output latency for the stream's frame duration.");
    }
    checkFifoPace(frame, step, formats.prefillSamples);

    const NcFeatureConfig::RescaleRange& range = config.rescaleRange;
    // A real window of 320 samples has 161 distinct bins.
    const std::uint64_t bins = window / 2 + 1;
    if (range.filterRangeStart >= range.filterRangeEnd || range.filterRangeEnd > bins) {
        refuse("the band range must be non-empty and inside the spectrum.");
    }
    const std::uint64_t bandCount = bandCountOf(config);
    const std::int32_t compress = config.compressRate;
    // The range must split into whole periods of compressBands: 160 bands fit rate 2, whose period
    // is 8, while 161 do not. At rate 0 any count fits.
    if (compress < 0 || compress > kMaxCompressRate ||
        (compress > 0 && bandCount % (std::uint64_t{1} << (compress + 1)) != 0)) {
        refuse("the band range does not fit compressRate.");
    }
    // postProcess builds its full-length masks with this count and multiplies them with the
    // spectrum, so both must have equal length.
    if (range.coefficientNumber < 0 || static_cast<std::uint64_t>(range.coefficientNumber) != bins) {
        refuse("coefficientNumber must be the number of spectrum bins.");
    }
    // Concerns configurations with both freeze thresholds above zero. Room is required for step
    // bins from filterRangeStart, and step must itself fit the compression rate, because
    // postProcess expands a frozen window's mask like any other. With a window of 320, step 160
    // and 161 bins, the start may be 0 or 1.
    if (config.pnc.freezeHighEnThr > 0.0f && config.pnc.freezeLowEnThr > 0.0f &&
        (range.filterRangeStart + step > bins || (compress > 0 && step % (std::uint64_t{1} << (compress + 1)) != 0))) {
        refuse("the band range leaves no room for the silent mask of a frozen window.");
    }
    if (config.frameCount < 1) {
        refuse("frameCount must be positive.");
    }
    // The window is two hops of a listed duration, so the hop is short and the span
    // of the history can be computed exactly.
    if (!spansAtMost(config.frameCount, config.step, config.workingSampleRate, kMaxHistoryMs)) {
        refuse("the feature history of frameCount windows must span at most 10 s.");
    }
    if (5 * (static_cast<std::uint64_t>(config.frameCount) + 1) * bandCount > kMaxBufferValues) {
        refuse("the feature history is too large.");
    }
    const std::uint64_t maskBands = compressedCountOf(bandCount, compress);
    const NcFeatureConfig::NormalizationParams& norm = config.normalizationParams;
    // Besides normalizing, weight_MU gives infer the size of its mask of ones, which has to equal
    // the compressed band count for postProcess to expand it correctly.
    if (norm.weight_MU.size() != maskBands || norm.weight_SD.size() != maskBands) {
        refuse("the normalization parameters must hold one value per band.");
    }
    checkNormalization("mask", norm);
    if (!(config.lpsEps > 0.0f)) {
        refuse("lpsEps must be positive.");
    }

    const NcFpConfig::BackgroundSpeakerFix& fix = config.backgroundSpeakerFix;
    // The upper bound comes before the conversion to an integer below, as converting a float
    // outside the target type's range is undefined.
    if (!(fix.runFrameCount >= 1.0f && fix.runFrameCount <= static_cast<float>(kMaxBufferValues))) {
        refuse("runFrameCount must be at least 1 and not too large.");
    }
    if (!spansAtMost(static_cast<std::int64_t>(fix.runFrameCount), config.step, config.workingSampleRate,
                     kMaxHistoryMs)) {
        refuse("the level history of runFrameCount windows must span at most 10 s.");
    }
    // In the other mode a negative runMinLen is accepted here, and the constructor raises it to 0
    // before converting it to an unsigned size.
    if (fix.varWindMode && fix.runMinLen < 1) {
        refuse("runMinLen must be positive.");
    }
    // Its reciprocal sets the attenuator's smoothing.
    if (!(fix.utteranceLen >= std::numeric_limits<float>::min())) {
        refuse("utteranceLen must be a positive normal number.");
    }
    if (!(fix.cutEndDB != fix.cutStartDB)) {
        refuse("cutStartDB and cutEndDB must differ.");
    }
    // A subnormal point passes a test of > 0 and scales every window to silence.
    if (config.clipFix.apply && !(config.clipFix.point >= std::numeric_limits<float>::min())) {
        refuse("the clipFix point must be a positive normal number.");
    }
    if (config.enableRmThreshold && !(config.rmThreshold > 0.0f)) {
        refuse("rmThreshold must be positive.");
    }

    if (config.vadEnabled) {
        const NcFeatureConfig& vad = config.vadConfig;
        checkFeatureSection("VAD", vad);
        const auto vadRate = static_cast<std::uint64_t>(vad.workingSampleRate);
        const auto vadStep = static_cast<std::uint64_t>(vad.step);
        // Both FIFOs advance by one hop per window, so hops of unequal time would drift apart.
        // Cross-multiplying avoids rounding: steps of 160 at 16000 Hz and 80 at 8000 Hz both give
        // 1280000.
        if (vadStep * rate != step * vadRate) {
            refuse("the VAD step must span the same time as step.");
        }
        // A fraction of a sample per frame would add up until the VAD FIFO ran short or over. A
        // frame of 240 at 16000 Hz gives exactly 120 samples at 8000 Hz.
        if (frame * vadRate % rate != 0) {
            refuse("a stream frame must hold a whole number of VAD samples.");
        }
        const std::uint64_t vadWindow = classifierFormat(vad).frameSize;
        // Two VAD steps are what is unread whenever the main input holds two hops, so a longer
        // window could not be read.
        if (vadWindow == 0 || vadWindow > 2 * vadStep) {
            refuse("the VAD window must fit two VAD steps.");
        }
    }
    if (config.csdEnabled) {
        const NcFeatureConfig& csd = config.csdConfig;
        checkFeatureSection("CSD", csd);
        const auto csdRate = static_cast<std::uint64_t>(csd.workingSampleRate);
        const auto csdStep = static_cast<std::uint64_t>(csd.step);
        // The removed sound of one window, once resampled, is multiplied by a window of two CSD
        // steps, so the lengths must match: 960 samples at 48000 Hz become 320 at 16000 Hz and
        // need a step of 160.
        if (window * csdRate / rate != 2 * csdStep) {
            refuse("two CSD steps must hold one window at the CSD rate.");
        }
        const std::uint64_t csdWindow = classifierFormat(csd).frameSize;
        if (csdWindow == 0 || csdWindow > 2 * csdStep) {
            refuse("the CSD window must fit two CSD steps.");
        }
    }
}

// Same construction with the networks loaded through the shared inference engine; the other
// constructor lets the caller supply the loader for all three.
MainCleaner::MainCleaner(const NcStreamFormats& formats, const NcFpConfig& config,
                         std::shared_ptr<INFER::ExecutableNetworkConfiguration> ncNetworkConfig,
                         std::shared_ptr<INFER::ExecutableNetworkConfiguration> vadNetworkConfig,
                         std::shared_ptr<INFER::ExecutableNetworkConfiguration> csdNetworkConfig)
    : MainCleaner(formats, config, std::move(ncNetworkConfig), std::move(vadNetworkConfig), std::move(csdNetworkConfig),
                  loadWithEngine) {}

// Members are initialized in the order of their declaration, so m_config, whose initializer runs
// the validation, has to precede those sized from the configuration, and m_windowLength and m_step
// those built from them. The FIFOs hold ten steps, the capacity that checkFifoPace assumes;
// changing one requires changing the other. The body then loads the networks and fills the FIFOs
// with their starting zeros, so the first call of cleanNoise already finds the state that was
// checked.
MainCleaner::MainCleaner(const NcStreamFormats& formats, const NcFpConfig& config,
                         std::shared_ptr<INFER::ExecutableNetworkConfiguration> ncNetworkConfig,
                         std::shared_ptr<INFER::ExecutableNetworkConfiguration> vadNetworkConfig,
                         std::shared_ptr<INFER::ExecutableNetworkConfiguration> csdNetworkConfig,
                         const NetworkLoader& loadNetwork)
    : m_config(validated(formats, config)),
      m_formats(formats),
      m_windowLength(formats.working.frameSize),
      m_step(static_cast<std::size_t>(config.step)),
      m_inputFifo(10 * m_step),
      m_outputFifo(10 * m_step),
      m_outputFrameLength(formats.workingSamplesPerStreamFrame),
      m_analysisWindow(m_windowLength),
      m_energyGate(10, static_cast<std::size_t>(4000.0 / config.workingFrameDuration),
                   config.energyThresholdCut.cutRefEn),
      m_energyGateEnabled(config.energyThresholdCut.enable),
      m_fft(m_windowLength),
      m_firstBin(config.rescaleRange.filterRangeStart),
      m_endBin(config.rescaleRange.filterRangeEnd),
      m_features(m_config, m_windowLength),
      m_coefficientNumber(config.rescaleRange.coefficientNumber),
      m_smoothCoef(config.smoothCoef),
      m_levelAttenuator(config.backgroundSpeakerFix.cutStartDB, config.backgroundSpeakerFix.cutEndDB,
                        static_cast<std::size_t>(config.backgroundSpeakerFix.runFrameCount),
                        static_cast<std::size_t>(std::max(0, config.backgroundSpeakerFix.runMinLen)),
                        config.backgroundSpeakerFix.utteranceLen, config.backgroundSpeakerFix.varWindMode,
                        static_cast<std::size_t>(config.workingFrameDuration), vorbisFilled(m_analysisWindow)),
      m_blas(BLAS::NivraBlas::create()),
      m_statistics(formats.input.frameDurationMs),
      m_maskBandCount(compressedCountOf(bandCountOf(config), config.compressRate)) {
    if (!m_blas) {
        throw COMMON::VmsRuntimeErrorException("MainCleaner: The vector operations are not available.");
    }
    if (m_config.csdEnabled) {
        m_csdStep = static_cast<std::size_t>(m_config.csdConfig.step);
        m_csdWindow.resize(2 * m_csdStep);
        DSP::vorbisWindow(m_csdWindow);
    }

    m_network = loadNetwork(ncNetworkConfig);
    // The network takes the whole history at once and returns one mask: 8 windows of 80 bands mean
    // 640 features in and 80 values out.
    checkMaskNetwork(*m_network, static_cast<std::uint64_t>(m_config.frameCount) * m_maskBandCount, m_maskBandCount);

    const auto rate = static_cast<std::uint64_t>(m_config.workingSampleRate);
    if (m_config.vadEnabled) {
        const NcFeatureConfig& vad = m_config.vadConfig;
        m_vadStep = static_cast<std::size_t>(vad.step);
        m_vadFifo = std::make_unique<SampleFifo>(10 * m_vadStep);
        // At equal rates the resampler stays null, which cleanNoise reads as the order to push the
        // frame unchanged.
        if (static_cast<std::uint64_t>(vad.workingSampleRate) != rate) {
            m_vadResampler =
                std::make_unique<DSP::Resampler>(rate, static_cast<std::uint64_t>(vad.workingSampleRate),
                                                 DSP::ResamplerChannels::Mono, DSP::ResamplerQuality::Medium);
        }
        const RingtoneDetection::FrameFormat format = classifierFormat(vad);
        m_vadClassifier = std::make_unique<Classifier>(format, format, classifierConfig(vad, kHannWindowId),
                                                       vadNetworkConfig, loadNetwork);
        // One VAD step of zeros matches the one step put into the main input FIFO below, so both
        // FIFOs start with the same lead in time.
        m_vadFifo->pushZeros(m_vadStep);
    }
    if (m_config.csdEnabled) {
        const NcFeatureConfig& csd = m_config.csdConfig;
        if (static_cast<std::uint64_t>(csd.workingSampleRate) != rate) {
            m_csdResampler =
                std::make_unique<DSP::Resampler>(rate, static_cast<std::uint64_t>(csd.workingSampleRate),
                                                 DSP::ResamplerChannels::Mono, DSP::ResamplerQuality::Medium);
        }
        const RingtoneDetection::FrameFormat format = classifierFormat(csd);
        m_csdClassifier = std::make_unique<Classifier>(format, format, classifierConfig(csd, kVorbisWindowId),
                                                       csdNetworkConfig, loadNetwork);
        m_csdBuffer.reserve(2 * m_csdStep);
    }

    // With one hop of silence in place, the first window is complete after a single hop of real
    // input. checkFifoPace starts from this same fill.
    m_inputFifo.pushZeros(m_step);
    // These zeros are the output latency. They are read out first and give each window time to be
    // overlapped before its samples leave.
    m_outputFifo.pushZeros(static_cast<std::size_t>(m_formats.prefillSamples));
    // Large enough for both the features and the samples that m_work holds in turn.
    m_work.reserve(std::max(m_windowLength, static_cast<std::size_t>(m_config.frameCount) * m_maskBandCount));
}

MainCleaner::~MainCleaner() = default;

// The options stay in force until the next call. cleanNoise and postProcess read them while a
// frame is processed, so they belong to the time between frames.
void MainCleaner::setPerFrameConfiguration(const PerFrameConfigurationSupplier::value_type& options) {
    m_options = options;
}

const NvStats::NvStatsCalculator& MainCleaner::statistics() const {
    return m_statistics;
}

// Mean square of samples in 16-bit scale brought to [-1, 1]: a constant 16384 becomes 0.5 and
// gives 0.25. The count must not be 0.
double MainCleaner::energyOf(const float* samples, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(samples[i]) * kSampleScale;
        sum += x * x;
    }
    return sum / static_cast<double>(count);
}

// Takes exactly one stream frame and returns the same vector refilled with output delayed by the
// prefill. Each normal return carries a frame; failures are thrown. The number of windows per call
// varies with the frame: with 240 samples and a hop of 160, calls alternate between one window and
// two.
std::optional<std::vector<float>> MainCleaner::cleanNoise(std::vector<float> frame) {
    if (frame.size() != m_outputFrameLength) {
        throw COMMON::VmsInvalidParameterException("MainCleaner::cleanNoise: Invalid input frame size.");
    }
    m_skip = false;
    if (m_config.skipFrame.skip) {
        // The frame is not empty here, because validate refuses a frame length of 0 and the size
        // was just compared, so both iterators can be dereferenced. The decision holds for every
        // window run in this call, though the oldest of their samples came with earlier frames.
        const auto [low, high] = std::minmax_element(frame.begin(), frame.end());
        m_skip = std::max(std::fabs(*low), std::fabs(*high)) > m_config.skipFrame.threshold;
    }

    m_inputFifo.push(frame);
    if (m_config.vadEnabled) {
        if (m_vadResampler) {
            if (m_vadResampler->resample(frame, m_resampled) <= 0) {
                throw COMMON::VmsException("VAD Resample failed.", kSourcePath, 239, "cleanNoise");
            }
            m_vadFifo->push(m_resampled);
        } else {
            m_vadFifo->push(frame);
        }
    }

    const std::size_t hop = m_step;
    const bool stats = !m_options.skipStats;
    if (stats) {
        m_statistics.clearCurrent();
        // The totals are cleared just when this frame completes a window; a frame too short for
        // that keeps what the last window gave.
        if (m_inputFifo.unreadCount() >= 2 * hop) {
            m_statistics.clearAccumulated();
        }
    }

    std::uint64_t windows = 0;
    while (m_inputFifo.unreadCount() >= 2 * hop) {
        bool voice = true;
        if (m_config.vadEnabled) {
            scoreVoice(voice);
        }
        if (voice) {
            calcFeatures(m_inputFifo.readPointer());
            infer();
            postProcess();
        } else {
            // The window becomes silence but still goes through the overlap-add, so the previous
            // window's tail fades out normally. All its energy counts as noise. Feature history,
            // previous mask and level attenuator are not touched and continue from the last window
            // with voice.
            m_work.assign(m_windowLength, 0.0f);
            NvStats::Stats& current = m_statistics.current();
            current.noiseLevel = energyOf(m_inputFifo.readPointer(), m_windowLength);
            current.voiceLevel = 0.0;
        }
        if (stats) {
            // Taken after each window, since the next one writes its values over the current ones.
            m_statistics.accumulate();
            ++windows;
        }
        // Moves by half a window, so the newer half is read again as the older half of the next
        // window. The read pointer must not be used past this point.
        m_inputFifo.advance(hop);

        // The window overlaps the previous one by a hop: it is added over the last two
        // hops of the output, the newer of which starts as zeros.
        m_outputFifo.pushZeros(hop);
        // The older of the two hops still waits for this window's first half. Fewer unread samples
        // would mean that part of it has already been handed out, and the subtraction below would
        // wrap.
        if (m_outputFifo.unreadCount() < m_windowLength) {
            throw COMMON::VmsRuntimeErrorException("MainCleaner::cleanNoise: The output ran ahead of the latency.");
        }
        // With 480 samples unread and a window of 320, the addition starts 160 samples after the
        // read position.
        float* target = m_outputFifo.readPointer() + (m_outputFifo.unreadCount() - m_windowLength);
        for (std::size_t i = 0; i < m_windowLength; ++i) {
            target[i] += m_work[i];
        }
    }

    if (m_outputFifo.unreadCount() < m_outputFrameLength) {
        throw COMMON::VmsRuntimeErrorException("MainCleaner::cleanNoise: The output ran ahead of the latency.");
    }
    // The newest hop has received one of its two windows so far; the prefill keeps the read behind
    // it.
    std::copy_n(m_outputFifo.readPointer(), m_outputFrameLength, frame.begin());
    m_outputFifo.advance(m_outputFrameLength);

    if (stats) {
        // Stays at -1 without the secondary speech classifier, which sets it apart from a score of
        // 0.
        double probability = -1.0;
        if (m_config.csdEnabled) {
            NvStats::Stats& accumulated = m_statistics.accumulated();
            // Three windows in a frame divide by 3; zero or one leave nothing to average, and the
            // division by zero is avoided.
            if (windows > 1) {
                accumulated.secondarySpeechProbability /= static_cast<double>(windows);
            }
            probability = accumulated.secondarySpeechProbability;
        }
        m_statistics.current().secondarySpeechProbability = probability;
        m_statistics.update(m_options.publishStats);
    }
    return frame;
}

// Must run exactly once per main window, because it advances the VAD FIFO by one step in time with
// the main input. A score of exactly 0.5 counts as voice.
void MainCleaner::scoreVoice(bool& voice) {
    // The pace checks of validate keep a whole classifier window unread here.
    if (m_vadFifo->unreadCount() < m_vadClassifier->windowLength()) {
        throw COMMON::VmsRuntimeErrorException("MainCleaner::cleanNoise: The VAD input ran out of samples.");
    }
    const float score = m_vadClassifier->scoreWindow(m_vadFifo->readPointer(), m_classifierFeatures).first;
    m_vadFifo->advance(m_vadStep);
    voice = score >= kVoiceScore;
}

// Leaves the network's input in m_work. The frozen flag belongs to the window just computed and
// has to be read after compute; the gate is fed the windowed samples here and applies its gain
// later, in postProcess.
void MainCleaner::calcFeatures(const float* window) {
    m_features.compute(window, m_work);
    m_frozen = m_features.frozen();
    if (m_energyGateEnabled) {
        m_energyGate.update(m_features.windowed());
    }
}

// Replaces the features in m_work by a mask on compressed bands. A frozen window takes precedence:
// m_work then passes on as compute left it. A skipped one gets a mask of ones without a network
// run, which postProcess still smooths and gates.
void MainCleaner::infer() {
    if (m_frozen) {
        return;
    }
    if (m_skip) {
        m_work.assign(m_config.normalizationParams.weight_MU.size(), 1.0f);
        return;
    }

    std::vector<INFER::Tensor>& inputs = m_network->getInputTensors();
    const std::vector<INFER::Tensor>& outputs = m_network->getOutputTensors();
    // The counts are tested ahead of the names, which read the first element of each list.
    if (!((inputs.size() == 1 && outputs.size() == 1) || (inputs.size() == 2 && outputs.size() == 2))) {
        COMMON::handleAssert("Invalid input sizes.", kSourcePath, 583, "infer");
    }
    if (inputs[0].name != "Input") {
        COMMON::handleAssert("Invalid input name.", kSourcePath, 584, "infer");
    }
    if (outputs[0].name != "Output") {
        COMMON::handleAssert("Invalid output name.", kSourcePath, 585, "infer");
    }

    // A dynamic input is given the shape of one batch with all features before its buffer is
    // looked at.
    if (INFER::isDynamicTensor(inputs[0])) {
        m_network->reshapeTensor(inputs[0], {1, static_cast<std::int64_t>(m_work.size())});
    }
    // Fetched again after the reshape, so that the type, buffer and size tested below belong to
    // the new shape.
    const INFER::Tensor& input = m_network->getInputTensors()[0];
    if (!holdsFloats(input)) {
        refusePrecision(input.elementType);
    }
    // The features go only into a buffer whose record says it holds exactly them.
    if (input.data == nullptr || INFER::getTensorElementCount(input) != static_cast<std::int64_t>(m_work.size())) {
        throw COMMON::VmsRuntimeErrorException("MainCleaner::infer: The network input does not take the features.");
    }
    // Raw bytes are copied, which is correct just because the element type was confirmed to be
    // float32 above.
    std::memcpy(input.data, m_work.data(), m_work.size() * sizeof(float));

    m_network->infer();

    // Fetched after the run: a back end may bind new output buffers on each one.
    const INFER::Tensor& output = m_network->getOutputTensors()[0];
    if (!holdsFloats(output)) {
        refusePrecision(output.elementType);
    }
    // Only as many values as the mask has bands are copied, and only from a record
    // that holds them all.
    if (output.data == nullptr || output.shape.size() < 2 ||
        output.shape[1] != static_cast<std::int64_t>(m_maskBandCount) ||
        INFER::getTensorElementCount(output) < static_cast<std::int64_t>(m_maskBandCount)) {
        throw COMMON::VmsRuntimeErrorException("MainCleaner::infer: The network output does not hold the mask.");
    }
    // The features are no longer needed once the network has run, so their storage is reused: 640
    // features shrink to 80 mask values.
    m_work.resize(m_maskBandCount);
    std::memcpy(m_work.data(), output.data, m_maskBandCount * sizeof(float));
}

// Turns the mask in m_work into the finished samples of the window, also in m_work. The mask is
// shaped first, then measured for the statistics, then weakened by the level option, and only then
// applied. Moving the level earlier would make the statistics depend on the user's setting.
void MainCleaner::postProcess() {
    const bool stats = !m_options.skipStats;
    const bool csd = m_config.csdEnabled && stats;
    const auto fullLength = static_cast<std::size_t>(m_coefficientNumber);

    expandBands(m_work, m_config.compressRate);
    // Also covers a frozen window, whose mask did not come from the network and may have another
    // length.
    if (m_firstBin + m_work.size() > fullLength) {
        throw COMMON::VmsRuntimeErrorException("MainCleaner::postProcess: The mask does not fit the spectrum.");
    }
    // Bins outside the analysed range are removed.
    m_mask.assign(fullLength, 0.0f);
    std::copy(m_work.begin(), m_work.end(), m_mask.begin() + static_cast<std::ptrdiff_t>(m_firstBin));
    if (csd) {
        // Taken from the mask before it is squared: 0.8 gives 0.2. Bins outside the analysed range
        // stay 0 here too, so their sound is not scored as removed speech.
        m_invertedMask.assign(fullLength, 0.0f);
        for (std::size_t i = 0; i < m_work.size(); ++i) {
            m_invertedMask[m_firstBin + i] = 1.0f - m_work[i];
        }
    }

    // Two logistic weights blend between keeping small values and squaring large ones, with the
    // change around 0.05. A mask of 0.5 comes out near 0.25, one of 0.05 at 0.02625, and 0.01 near
    // 0.007, where plain squaring would give 0.0001.
    if (m_config.smoothRmModify) {
        for (float& v : m_mask) {
            const double x = v;
            v = static_cast<float>(x * x / (1.0 + std::exp(-3.0 * (x - 0.05) / 0.05)) +
                                   x / (1.0 + std::exp((x - 0.05) / 0.05)));
        }
    } else {
        for (float& v : m_mask) {
            v *= v;
        }
    }
    if (csd) {
        for (float& v : m_invertedMask) {
            v = std::pow(v, m_config.rmPower);
        }
    }
    // Squares the upper half of the spectrum once more, so after plain squaring a raw 0.5 ends at
    // 0.0625 there.
    if (m_config.highFreqSmooth) {
        for (std::size_t i = fullLength / 2; i < fullLength; ++i) {
            m_mask[i] *= m_mask[i];
        }
    }
    // The first window has nothing to smooth against and keeps its own mask.
    if (m_smoothCoef != 1.0f && m_previousMask.size() == fullLength) {
        for (std::size_t i = 0; i < fullLength; ++i) {
            m_mask[i] = (1.0f - m_smoothCoef) * m_previousMask[i] + m_smoothCoef * m_mask[i];
        }
    }

    // Pushes weak values further down without a jump at the limit: with a threshold of 0.1, 0.05
    // becomes 0.025 while 0.1 stays. The division relies on validate requiring a positive
    // threshold.
    if (m_config.enableRmThreshold) {
        const float threshold = m_config.rmThreshold;
        for (float& v : m_mask) {
            if (v < threshold) {
                v = v * v / threshold;
            }
        }
    }
    if (m_energyGateEnabled) {
        m_energyGate.applyGain(m_mask);
    }

    // Splits the window into the kept part and its complement and measures each after the inverse
    // transform. m_scratch and m_maskedSpectrum are overwritten by each half and refilled later by
    // the steps that need them.
    if (stats) {
        NvStats::Stats& current = m_statistics.current();
        m_blas->vectorMultVector(m_features.spectrum(), m_mask, m_maskedSpectrum);
        m_fft.computeBackward(m_maskedSpectrum, m_scratch);
        current.voiceLevel = energyOf(m_scratch.data(), m_scratch.size());
        m_removedMask.resize(fullLength);
        for (std::size_t i = 0; i < fullLength; ++i) {
            m_removedMask[i] = 1.0f - m_mask[i];
        }
        m_blas->vectorMultVector(m_features.spectrum(), m_removedMask, m_maskedSpectrum);
        m_fft.computeBackward(m_maskedSpectrum, m_scratch);
        current.noiseLevel = energyOf(m_scratch.data(), m_scratch.size());
    }

    const float level = m_options.level;
    // Mixes the mask with 1, which lets the original sound through: at level 60 a mask of 0.2
    // becomes 0.12 + 0.4 = 0.52, and at level 0 every bin becomes 1.
    if (level < kFullLevel) {
        for (float& v : m_mask) {
            v = v * level / 100.0f + (100.0f - level) / 100.0f;
        }
    }
    // The next window smooths against this window's final mask.
    m_previousMask.assign(m_mask.begin(), m_mask.end());

    // Bypass replaces only the masking. Mask history and statistics were already updated above, so
    // they are current when it is switched off, and the steps below still apply to the samples.
    if (m_options.bypass) {
        m_fft.computeBackward(m_features.spectrum(), m_work);
    } else {
        m_blas->vectorMultVector(m_features.spectrum(), m_mask, m_maskedSpectrum);
        m_fft.computeBackward(m_maskedSpectrum, m_work);
    }
    if (m_options.backgroundSpeakerFix) {
        m_levelAttenuator.process(m_work);
    }
    // The value is a percentage on top of unity: 50 gives a gain of 1.5.
    if (m_config.volumeUp.apply) {
        const float gain = 1.0f + m_config.volumeUp.perc / 100.0f;
        for (float& v : m_work) {
            v *= gain;
        }
    }
    // Weights the samples for the overlap-add. The squares of a Vorbis window and of its copy
    // shifted by one hop add up to 1, so a signal weighted once before the transform and once here
    // keeps its amplitude where windows overlap.
    m_blas->vectorMultVector(m_work, m_analysisWindow, m_work);

    // Works in m_scratch and m_resampled and leaves m_work alone. The VAD samples that m_resampled
    // held were pushed to their FIFO before the window loop began.
    if (csd) {
        scoreSecondarySpeech();
    }

    if (m_config.clipFix.apply) {
        const float top = *std::max_element(m_work.begin(), m_work.end());
        // The whole window is scaled instead of cutting off its peaks: a point of 30000 and a peak
        // of 40000 give a factor of 0.75. The point is positive, so the divisor is as well.
        if (top > m_config.clipFix.point) {
            m_blas->vectorMultScalar(m_work, m_config.clipFix.point / top, m_work);
        }
    }
}

// Rebuilds the sound that the mask removed, brings it to the classifier's rate and scores it over
// overlapped windows. postProcess must have filled m_invertedMask for the same window, which it
// does under the same condition as this call.
void MainCleaner::scoreSecondarySpeech() {
    m_blas->vectorMultVector(m_features.spectrum(), m_invertedMask, m_maskedSpectrum);
    m_fft.computeBackward(m_maskedSpectrum, m_scratch);
    std::vector<float>* removed = &m_scratch;
    if (m_csdResampler) {
        if (m_csdResampler->resample(m_scratch, m_resampled) <= 0) {
            throw COMMON::VmsException("Resample failed.", kSourcePath, 522, "postProcess");
        }
        removed = &m_resampled;
    }
    m_blas->vectorMultVector(*removed, m_csdWindow, *removed);

    // The first window has no predecessor to overlap with, so it is stored and no score is set.
    if (m_csdBuffer.empty()) {
        m_csdBuffer.assign(removed->begin(), removed->end());
        return;
    }
    // The buffer holds the newest two hops: the new window completes the older half,
    // which is scored, then its own newer half moves in.
    const std::size_t hop = m_csdStep;
    const std::size_t length = m_csdBuffer.size();
    // The first half of the new window is added onto the second half of the buffer; the two bounds
    // keep both accesses inside their vectors.
    for (std::size_t i = 0; hop + i < length && i + hop < removed->size(); ++i) {
        m_csdBuffer[hop + i] += (*removed)[i];
    }
    // Take windows AB and CD, one letter per hop. The buffer goes from A, B to A, B+C, which is
    // scored here, and the copies below leave B+C, D for the next window to complete.
    m_statistics.current().secondarySpeechProbability =
        m_csdClassifier->scoreWindow(m_csdBuffer.data(), m_classifierFeatures).first;
    // This shift has to come before the second copy, which overwrites the newer half.
    std::copy(m_csdBuffer.begin() + static_cast<std::ptrdiff_t>(hop), m_csdBuffer.end(), m_csdBuffer.begin());
    std::copy(removed->begin() + static_cast<std::ptrdiff_t>(hop), removed->end(),
              m_csdBuffer.begin() + static_cast<std::ptrdiff_t>(length - hop));
}

}  // namespace NIVRA::Audio::NoiseCancellation::Manipulators
