#include "nivra-ringtone-processor/MainCleaner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "nivra-blas/NivraBlas.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/WindowFunctions.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-inference-engine/Tensor.h"
#include "nivra-nc-processor/EngineSignalUtils.h"
#include "nivra-nc-processor/WorkingFormatLimits.h"

namespace NIVRA::Audio::RingtoneDetection::Manipulators {

namespace {

// The window function id that selects the Vorbis window; every other id gives Hann.
constexpr std::int32_t kVorbisWindowId = 3;
// Band rates beyond this cannot tile any band range that fits kMaxBufferValues.
constexpr std::int32_t kMaxCompressRate = 30;
// Windows quieter than this keep a gain of 1, so that silence is not amplified.
constexpr float kMinRescaleEnergy = 1e-6f;

[[noreturn]] void refuse(const std::string& reason) {
    throw COMMON::VmsInvalidConfigurationException("Ringtone: MainCleaner::validate: Invalid config: " + reason);
}

[[noreturn]] void refuseNetwork(const std::string& reason) {
    throw COMMON::VmsRuntimeErrorException("Ringtone: MainCleaner::scoreWindow: " + reason);
}

std::uint64_t bandCountOf(const FpConfig& config) {
    return config.filterRangeEnd - config.filterRangeStart;
}

// (C + 2) * M * K / 2^(C + 1), the product first; validate keeps it within 64 bits.
std::uint64_t featureCountOf(const FpConfig& config) {
    const auto rate = static_cast<std::uint64_t>(config.compressRate);
    return (rate + 2) * bandCountOf(config) * static_cast<std::uint64_t>(config.frameCount) /
           (std::uint64_t{1} << (rate + 1));
}

std::uint64_t featureCapacityOf(const FpConfig& config, std::uint64_t windowLength) {
    return bandCountOf(config) * (windowLength + 1) * 5;
}

// Native back ends that do not describe their buffers leave the type unset; they hold
// floats.
bool holdsFloats(const INFER::Tensor& tensor) {
    return tensor.elementType == INFER::InferElementType::FP32 || tensor.elementType == INFER::InferElementType{};
}

const FpConfig& validated(const FrameFormat& workingFormat, const FpConfig& config) {
    MainCleaner::validate(workingFormat, config);
    return config;
}

}  // namespace

void MainCleaner::validate(const FrameFormat& workingFormat, const FpConfig& config) {
    if (workingFormat.sampleRate <= 0) {
        refuse("the working sample rate must be positive.");
    }
    if (!isSupportedWorkingRate(workingFormat.sampleRate)) {
        refuse("the working sample rate must be from 8000 to 96000 Hz.");
    }
    if (config.step <= 0) {
        refuse("step must be positive.");
    }
    const auto step = static_cast<std::uint64_t>(config.step);
    if (10 * step > kMaxBufferValues) {
        refuse("step is too large.");
    }
    if (!spansAtMost(1, config.step, workingFormat.sampleRate, kMaxHopMs)) {
        refuse("step must span at most 1 s.");
    }
    const std::uint64_t windowLength = workingFormat.frameSize;
    if (windowLength == 0 || windowLength > 2 * step) {
        refuse("the window length must be between 1 and 2 * step.");
    }
    if (config.filterRangeStart >= config.filterRangeEnd || config.filterRangeEnd > windowLength / 2 + 1) {
        refuse("the band range must be non-empty and inside the spectrum.");
    }
    const std::uint64_t bands = bandCountOf(config);
    if (config.compressRate < 0 || config.compressRate > kMaxCompressRate ||
        (config.compressRate > 0 && bands % (std::uint64_t{1} << (config.compressRate + 1)) != 0)) {
        refuse("the band range does not fit compressRate.");
    }
    if (config.frameCount < 1) {
        refuse("frameCount must be positive.");
    }
    if (!spansAtMost(config.frameCount, config.step, workingFormat.sampleRate, kMaxHistoryMs)) {
        refuse("the feature history of frameCount windows must span at most 10 s.");
    }
    const std::uint64_t capacity = featureCapacityOf(config, windowLength);
    if (capacity > kMaxBufferValues) {
        refuse("the feature history is too large.");
    }
    if (featureCountOf(config) > capacity) {
        refuse("frameCount is too large for the feature history.");
    }
    if (config.weight_MU.empty() || config.weight_SD.empty()) {
        refuse("the normalization parameters must not be empty.");
    }
    // Deviations divide the features: zero, subnormal or negative ones give infinite
    // or meaningless features.
    for (const float deviation : config.weight_SD) {
        if (!(deviation >= std::numeric_limits<float>::min() && std::isfinite(deviation))) {
            refuse("the normalization deviations must be positive normal numbers.");
        }
    }
    for (const float mean : config.weight_MU) {
        if (!std::isfinite(mean)) {
            refuse("the normalization means must be finite.");
        }
    }
}

MainCleaner::MainCleaner(const FrameFormat& inputFormat, const FrameFormat& workingFormat, const FpConfig& config,
                         std::shared_ptr<INFER::ExecutableNetworkConfiguration> networkConfig)
    : MainCleaner(inputFormat, workingFormat, config, std::move(networkConfig),
                  [](const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration) {
                      return INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
                  }) {}

MainCleaner::MainCleaner(const FrameFormat& /*inputFormat*/, const FrameFormat& workingFormat, const FpConfig& config,
                         std::shared_ptr<INFER::ExecutableNetworkConfiguration> networkConfig,
                         const NetworkLoader& loadNetwork)
    : MainCleaner(workingFormat, config, Unloaded{}) {
    // Loaded last, so that a refused configuration costs no network.
    m_network = loadNetwork(networkConfig);
}

MainCleaner::MainCleaner(const FrameFormat& workingFormat, const FpConfig& config, Unloaded)
    : m_config(validated(workingFormat, config)),
      m_blas(BLAS::NivraBlas::create()),
      m_windowLength(workingFormat.frameSize),
      m_step(static_cast<std::size_t>(config.step)),
      m_bandCount(bandCountOf(config)),
      m_featureCount(featureCountOf(config)),
      m_inputFifo(10 * m_step),
      m_window(m_windowLength),
      m_fft(m_windowLength),
      // The level history spans the hops of 3 seconds and starts from the target level.
      m_levelTracker(10, static_cast<std::size_t>(workingFormat.sampleRate * 3 / config.step), config.en,
                     config.ampl * config.ampl, 0.0f, 0.0f),
      m_windowed(m_windowLength),
      m_spectrum(m_windowLength / 2 + 1),
      m_featureFifo(featureCapacityOf(config, m_windowLength)) {
    if (!m_blas) {
        throw COMMON::VmsRuntimeErrorException("Ringtone: MainCleaner: The vector operations are not available.");
    }
    // One hop of zeros in front, so the first window is complete once one hop of
    // samples has arrived.
    m_inputFifo.pushZeros(m_step);
    if (m_config.windowFuncName == kVorbisWindowId) {
        DSP::vorbisWindow(m_window);
    } else {
        DSP::hannWindow(m_window);
    }
    // The history starts as frameCount silent windows.
    m_featureFifo.pushZeros(m_featureCount);
}

MainCleaner::~MainCleaner() = default;

std::optional<float> MainCleaner::process(std::vector<float> frame) {
    takeFrame(frame);
    while (windowReady()) {
        m_lastScore = scoreWindow(m_inputFifo.readPointer(), frame).first;
        m_lastScoreValid = true;
        m_inputFifo.advance(m_step);
    }
    return m_lastScore;
}

std::vector<float> MainCleaner::processAllHops(const std::vector<float>& frame) {
    takeFrame(frame);
    std::vector<float> scores;
    while (windowReady()) {
        scores.push_back(scoreWindow(m_inputFifo.readPointer(), m_hopFeatures).first);
        m_inputFifo.advance(m_step);
    }
    return scores;
}

std::pair<float, bool> MainCleaner::scoreWindow(const float* window, std::vector<float>& features) {
    calculateFeatures(window, features);
    const float score = m_skip ? 0.0f : infer(features);
    return {score, true};
}

void MainCleaner::takeFrame(const std::vector<float>& frame) {
    if (!m_config.skip || frame.empty()) {
        m_skip = false;
    } else {
        const auto [low, high] = std::minmax_element(frame.begin(), frame.end());
        m_skip = std::max(std::fabs(*low), std::fabs(*high)) > m_config.threshold;
    }
    m_inputFifo.push(frame);
}

bool MainCleaner::windowReady() const {
    return m_inputFifo.unreadCount() >= 2 * m_step;
}

void MainCleaner::calculateFeatures(const float* window, std::vector<float>& features) {
    m_blas->vectorMultVector(window, m_windowLength, m_window.data(), m_window.size(), m_windowed.data(),
                             m_windowed.size());
    m_fft.computeForward(m_windowed, m_spectrum);

    float gain = 1.0f;
    if (m_config.rescale) {
        const float energy = m_levelTracker.meanEnergy(window, m_windowLength);
        if (energy > kMinRescaleEnergy) {
            gain = m_config.ampl / std::sqrt(energy);
        }
    }
    features = bandPower(m_spectrum, gain, m_config.filterRangeStart, m_config.filterRangeEnd);
    compressBands(features, m_config.compressRate);
    logSpectrum(features, m_config.lpsEps);

    // The oldest window leaves the history and this one joins it.
    m_featureFifo.advance(features.size());
    m_featureFifo.push(features);
    features = normalizeFeatures(m_featureFifo, m_config.weight_MU, m_config.weight_SD);
}

float MainCleaner::infer(const std::vector<float>& features) {
    std::vector<INFER::Tensor>& inputs = m_network->getInputTensors();
    if (inputs.empty()) {
        refuseNetwork("The network has no input.");
    }
    // Only a dynamic input is reshaped: networks with a fixed input size (the small
    // recurrent and the "VAD_0.0.1" voice-activity networks) refuse every reshape.
    if (INFER::isDynamicTensor(inputs[0])) {
        m_network->reshapeTensor(inputs[0], {1, static_cast<std::int64_t>(features.size())});
    }
    const INFER::Tensor& input = inputs[0];
    // The features are copied only into a buffer whose record says it holds them all.
    if (input.data == nullptr || !holdsFloats(input) ||
        INFER::getTensorElementCount(input) < static_cast<std::int64_t>(features.size())) {
        refuseNetwork("The network input cannot hold the features.");
    }
    std::memcpy(input.data, features.data(), features.size() * sizeof(float));

    m_network->infer();

    // Outputs are fetched after the run: a back end may bind new buffers on each one.
    const std::vector<INFER::Tensor>& outputs = m_network->getOutputTensors();
    if (outputs.empty() || outputs[0].data == nullptr || !holdsFloats(outputs[0]) ||
        INFER::getTensorElementCount(outputs[0]) < 1) {
        refuseNetwork("The network output holds no score.");
    }
    return *static_cast<const float*>(outputs[0].data);
}

}  // namespace NIVRA::Audio::RingtoneDetection::Manipulators
