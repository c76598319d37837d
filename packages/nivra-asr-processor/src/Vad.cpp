/*
 * Turns a block of audio samples into one 0 or 1 speech decision per whole frame. The constructor
 * derives the sizes and builds the classifier, plus a resampler when the input rate differs from
 * the model's. process cuts the samples into calls of two frames, has score rate each call,
 * compares the scores with a threshold and smooths the decisions. The buffers m_call and
 * m_resampled are reused between calls, so one instance must not process two blocks at the same
 * time.
 */
#include "nivra-asr-processor/Vad.h"

#include <algorithm>

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/Resampler.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-ringtone-processor/MainCleaner.h"

namespace NIVRA::ASR {

namespace {

// Reported as the source location by the assertions below, instead of __FILE__.
constexpr const char* kSourceFile = "audio/frame_processors/asr/src/nivra_asrvad";

namespace RD = Audio::RingtoneDetection;

RD::FpConfig classifierSettings(const VadModelFpCfg& model) {
    RD::FpConfig settings{};
    // The speech classifier never skips loud frames.
    settings.threshold = 0.0f;
    settings.skip = false;
    settings.cutRefEn = model.energyThresholdCut.cutRefEn;
    settings.enable = model.energyThresholdCut.enable;
    settings.filterRangeStart = model.rescaleRange.filterRangeStart;
    settings.filterRangeEnd = model.rescaleRange.filterRangeEnd;
    settings.coefficientNumber = model.rescaleRange.coefficientNumber;
    settings.en = model.rescaleRange.en;
    settings.ampl = model.rescaleRange.ampl;
    settings.rescale = model.rescaleRange.rescale;
    settings.weight_MU = model.normalizationParams.weight_MU;
    settings.weight_SD = model.normalizationParams.weight_SD;
    settings.workingSampleRate = model.workingSampleRate;
    settings.workingFrameDuration = model.workingFrameDuration;
    settings.step = model.step;
    settings.compressRate = model.compressRate;
    settings.lpsEps = model.lpsEps;
    settings.frameCount = model.frameCount;
    return settings;
}

// The duration is in milliseconds: 16000 Hz and 30 give 480 samples, and a fraction is cut off. A
// result that is not positive becomes 0, because casting a negative double to an unsigned type is
// undefined.
RD::FrameFormat workingFormat(const VadModelFpCfg& model) {
    const auto samples = static_cast<double>(model.workingSampleRate) * model.workingFrameDuration / 1000.0;
    return {model.workingSampleRate, samples > 0.0 ? static_cast<std::uint64_t>(samples) : 0,
            model.workingFrameDuration};
}

// Each decision becomes the minimum (erosion) or maximum (dilation) of the decisions
// from before frames earlier to after frames later, clipped to the list.
std::vector<std::int16_t> slidingExtreme(const std::vector<std::int16_t>& d, std::size_t before, std::size_t after,
                                         bool minimum) {
    // With one neighbour on each side, the minimum turns 0 1 1 1 0 into 0 0 1 0 0, and the maximum
    // turns that back into 0 1 1 1 0. An empty list skips the loop, so n - 1 cannot wrap.
    const std::size_t n = d.size();
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The comparison comes before the subtraction because both are unsigned and i - before
        // would wrap near the start.
        const auto first = d.begin() + static_cast<std::ptrdiff_t>(i > before ? i - before : 0);
        const auto last = d.begin() + static_cast<std::ptrdiff_t>(std::min(i + after, n - 1) + 1);
        out[i] = minimum ? *std::min_element(first, last) : *std::max_element(first, last);
    }
    return out;
}

}  // namespace

// Passes a default-constructed loader, so the test in the other constructor selects the classifier
// without a custom one.
Vad::Vad(const VadCfg& config, std::shared_ptr<INFER::ExecutableNetworkConfiguration> networkConfig)
    : Vad(config, std::move(networkConfig), NetworkLoader{}) {}

// At 8000 Hz and 30 ms a call is 480 samples and a frame 240. process divides by both, so rate
// times duration must be at least 1000.
Vad::Vad(const VadCfg& config, std::shared_ptr<INFER::ExecutableNetworkConfiguration> networkConfig,
         const NetworkLoader& loadNetwork)
    : m_minK(config.minK),
      m_minH(config.minH),
      m_maxK(config.maxK),
      m_maxH(config.maxH),
      m_probThreshold(config.probThreshold),
      m_callSamples(static_cast<std::uint64_t>(config.sampleRate) * config.frameDurationMs * 2 / 1000),
      m_frameSamples(
          static_cast<std::uint64_t>(static_cast<double>(config.sampleRate) * config.frameDurationMs / 1000.0)) {
    const VadModelFpCfg& model = config.vadModelFpCfg;
    const RD::FrameFormat format = workingFormat(model);
    const RD::FpConfig settings = classifierSettings(model);
    if (config.sampleRate != model.workingSampleRate) {
        m_resampler = std::make_unique<DSP::Resampler>(static_cast<std::uint64_t>(config.sampleRate),
                                                       static_cast<std::uint64_t>(model.workingSampleRate),
                                                       DSP::ResamplerChannels::Mono, DSP::ResamplerQuality::Medium);
    }
    if (loadNetwork) {
        // The samples are already at the working rate when they arrive, so the same format serves
        // for both arguments.
        m_classifier = std::make_unique<RD::Manipulators::MainCleaner>(format, format, settings,
                                                                       std::move(networkConfig), loadNetwork);
    } else {
        m_classifier =
            std::make_unique<RD::Manipulators::MainCleaner>(format, format, settings, std::move(networkConfig));
    }
}

Vad::~Vad() = default;

// Returns the two scores of one call, in frame order. The pointer avoids copying the input when no
// resampling is needed.
std::vector<float> Vad::score(const std::vector<float>& call) {
    const std::vector<float>* working = &call;
    if (m_resampler) {
        if (m_resampler->resample(call, m_resampled) < 1) {
            throw COMMON::VmsRuntimeErrorException("VAD Resample failed.");
        }
        working = &m_resampled;
    }
    std::vector<float> scores = m_classifier->processAllHops(*working);
    // process reads scores[0] and scores[1], so any other count is reported here.
    if (scores.size() != 2) {
        COMMON::handleAssert("VAD should return 2 values", kSourceFile, __LINE__, "process");
    }
    return scores;
}

std::vector<std::int16_t> Vad::process(const std::vector<float>& samples) {
    const std::uint64_t n = samples.size();
    const std::uint64_t end = n / m_frameSamples;
    // Pure silence gets its zeros without running the network. Empty input also ends here, as
    // all_of is true for an empty range, and yields an empty result.
    if (std::all_of(samples.begin(), samples.end(), [](float x) { return x == 0.0f; })) {
        return std::vector<std::int16_t>(end, 0);
    }
    // A score equal to the threshold counts as no speech.
    const auto decide = [this](float score) { return static_cast<std::int16_t>(score > m_probThreshold ? 1 : 0); };

    std::vector<std::int16_t> decisions;
    decisions.reserve(2 * (n / m_callSamples + 1));
    const std::uint64_t chunks = n / m_callSamples;
    for (std::uint64_t c = 0; c < chunks; ++c) {
        const auto first = samples.begin() + static_cast<std::ptrdiff_t>(c * m_callSamples);
        m_call.assign(first, first + static_cast<std::ptrdiff_t>(m_callSamples));
        for (const float s : score(m_call)) {
            decisions.push_back(decide(s));
        }
    }
    // The remainder is scored as a call padded with zeros; its second frame counts
    // only when the remainder covers more than three quarters of the call.
    const std::uint64_t rest = n - chunks * m_callSamples;
    if (rest != 0) {
        m_call.assign(m_callSamples, 0.0f);
        std::copy(samples.end() - static_cast<std::ptrdiff_t>(rest), samples.end(), m_call.begin());
        const std::vector<float> scores = score(m_call);
        decisions.push_back(decide(scores[0]));
        // With calls of 480 samples, a remainder of 360 gives one decision (1440 is not above
        // 1440) and 361 gives two.
        if (4 * rest > 3 * m_callSamples) {
            decisions.push_back(decide(scores[1]));
        }
    }

    // Erosion comes first and removes short runs of speech; dilation then widens what is left. In
    // the reverse order short runs would be widened before they could be removed.
    std::vector<std::int16_t> smoothed =
        slidingExtreme(slidingExtreme(decisions, m_minK, m_minH, true), m_maxK, m_maxH, false);
    // Cut only after smoothing, so the decision of an incomplete last frame still influences its
    // neighbours. With 480 and 240, 1060 samples give five decisions but four whole frames.
    if (smoothed.size() > end) {
        smoothed.resize(end);
    }
    if (smoothed.size() != end) {
        COMMON::handleAssert("smoothedRes2.size() == end", kSourceFile, __LINE__, "process");
    }
    return smoothed;
}

}  // namespace NIVRA::ASR
