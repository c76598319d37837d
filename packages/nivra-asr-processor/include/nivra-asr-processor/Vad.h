#pragma once
// Voice activity of one recognised stream: a speech or silence decision (1 or 0) for
// every frame of frameDurationMs of the stream's audio. The ringtone detector's window
// classifier scores the audio two frames per call, at its own working rate; the scores
// are thresholded, then smoothed by an erosion and a dilation over the decisions of
// one call.
//
// The classifier keeps its own sample buffer, so consecutive calls must carry
// consecutive audio of one stream.
//
// Threading: one Vad per stream, used on the speech processor's thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "nivra-asr-processor/AsrParams.h"
#include "nivra-ringtone-processor/NetworkLoader.h"

namespace NIVRA::Audio::RingtoneDetection::Manipulators {
class MainCleaner;
}

namespace NIVRA::DSP {
class Resampler;
}

namespace NIVRA::INFER {
struct ExecutableNetworkConfiguration;
}

namespace NIVRA::ASR {

class Vad {
public:
    using NetworkLoader = Audio::RingtoneDetection::NetworkLoader;

    // Loads the voice-activity network through the inference engine; a caller that
    // holds its network passes a loader that returns it. Throws what the classifier
    // throws for its settings and network.
    Vad(const VadCfg& config, std::shared_ptr<INFER::ExecutableNetworkConfiguration> networkConfig);
    Vad(const VadCfg& config, std::shared_ptr<INFER::ExecutableNetworkConfiguration> networkConfig,
        const NetworkLoader& loadNetwork);
    ~Vad();

    Vad(const Vad&) = delete;
    Vad& operator=(const Vad&) = delete;

    // samples: the stream's new audio at sampleRate, in the 16-bit scale (multiplied by
    // 32768). Gives N / frameSamples decisions for N samples; an all-zero input gives
    // zeros without running the classifier. Throws COMMON::VmsRuntimeErrorException
    // "VAD Resample failed." when resampling produces nothing, and fails an assertion
    // when a call of callSamples samples does not give two scores.
    std::vector<std::int16_t> process(const std::vector<float>& samples);

    // Samples per classifier call (two frames) and per decision frame.
    std::uint64_t callSamples() const { return m_callSamples; }
    std::uint64_t frameSamples() const { return m_frameSamples; }
    bool resamples() const { return m_resampler != nullptr; }

private:
    // Scores one call's samples: exactly two scores.
    std::vector<float> score(const std::vector<float>& call);

    std::unique_ptr<Audio::RingtoneDetection::Manipulators::MainCleaner> m_classifier;
    std::unique_ptr<DSP::Resampler> m_resampler;
    std::uint16_t m_minK;
    std::uint16_t m_minH;
    std::uint16_t m_maxK;
    std::uint16_t m_maxH;
    float m_probThreshold;
    std::uint64_t m_callSamples;
    std::uint64_t m_frameSamples;
    // Working copies, sized by the first call of each size.
    std::vector<float> m_call;
    std::vector<float> m_resampled;
};

}  // namespace NIVRA::ASR
