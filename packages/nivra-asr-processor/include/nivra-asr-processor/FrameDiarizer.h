#pragma once
// The per-chunk front end of speaker diarization. For every recognition chunk of a
// diarized stream it is given the chunk's new 16000 Hz samples, its voice-activity
// decisions and the stream's recognition state; it finds the speech that has been
// recognised so far and not yet embedded, cuts it out of its own audio buffer and
// has it embedded by the main and, when loaded, the auxiliary network. Speech is
// where words were recognised ("asr"), or that widened by the voice-activity
// decisions within the span of those words ("asr+vad").
//
// Threading: only the speech processor's thread calls it, one chunk of one stream at
// a time; the streams' states are separate. Nothing locks.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "nivra-asr-processor/AsrParams.h"
#include "nivra-asr-processor/AsrStreamState.h"
#include "nivra-asr-processor/DiarizationClusterer.h"
#include "nivra-asr-processor/FrameEmbeddings.h"
#include "nivra-asr-processor/Scattering.h"
#include "nivra-asr-processor/SpeechActivity.h"
#include "nivra-asr-processor/SpeechSegment.h"

namespace NIVRA::DSP {
class Stft;
}

namespace NIVRA::INFER {
class IExecutableNetwork;
}

namespace NIVRA::ASR {

class FrameDiarizer {
public:
    // Keeps a pointer to params and references to both handles, which outlive it; an
    // empty auxiliary handle means there is no auxiliary network.
    FrameDiarizer(const AsrParams& params, const std::shared_ptr<INFER::IExecutableNetwork>& mainNetwork,
                  const std::shared_ptr<INFER::IExecutableNetwork>& auxiliaryNetwork);
    ~FrameDiarizer();
    FrameDiarizer(const FrameDiarizer&) = delete;
    FrameDiarizer& operator=(const FrameDiarizer&) = delete;

    // Empty buffers and start times for streamCount streams, replacing any earlier ones.
    void initStreams(std::uint64_t streamCount);

    // The main and the auxiliary embeddings of the speech this chunk finished (the
    // second is empty without an auxiliary network). While no word is finished, the
    // buffers keep only the look-back that the words yet to come can need (the
    // recogniser's decoding pass, look-ahead and delay), so silence costs no memory;
    // a newest word older than that is finished, as the recogniser has moved past it.
    // A stream at or above the count given to initStreams is refused with
    // COMMON::VmsInvalidParameterException, and a "sad" other than "asr" and "asr+vad"
    // with COMMON::VmsInvalidConfigurationException "Unknown SAD type", both before
    // anything changes.
    std::pair<FrameEmbeddings, FrameEmbeddings> processFrame(const std::vector<float>& samples,
                                                             const std::vector<std::int16_t>& decisions,
                                                             AsrStreamState& state, std::uint64_t stream,
                                                             bool lastChunk, float vadFrameLengthMs);

    const DiarizationClusterer& getClusterer() const { return m_clusterer; }

    // The buffered audio of a stream: its first sample's time and its samples.
    double audioStart(std::uint64_t stream) const;
    std::size_t bufferedSamples(std::uint64_t stream) const;
    // The same for the voice-activity decisions, given the frame length in ms.
    double vadStart(std::uint64_t stream, std::uint32_t stepMs) const;
    std::size_t bufferedDecisions(std::uint64_t stream) const;

private:
    // The buffers' starts are stream sample and decision indexes, so that trimming
    // to times that are not whole samples or frames never drifts.
    struct StreamBuffers {
        std::vector<float> audio;
        std::uint64_t audioStartSample = 0;
        std::uint64_t wordsDone = 0;
        std::vector<std::int16_t> decisions;
        std::uint64_t vadStartFrame = 0;
    };

    std::vector<WordTs> wordsInSeconds(const AsrStreamState& state) const;
    // How far behind the newest sample the words yet to come can begin, in seconds.
    double lookBackSeconds() const;
    // The time before which no word can still change or arrive.
    double settledBefore(const StreamBuffers& stream) const;
    // Both buffers of "asr+vad" trimmed to time t, in step with each other.
    static void trimAudioAndDecisions(StreamBuffers& stream, double t, std::uint32_t stepMs);
    std::vector<SpeechSegment> processFrameWithWordTimestamps(const std::vector<float>& samples,
                                                              const std::vector<WordTs>& words, StreamBuffers& stream,
                                                              bool lastChunk) const;
    std::vector<SpeechSegment> processFrameWithAsrAndVad(const std::vector<float>& samples,
                                                         const std::vector<std::int16_t>& decisions,
                                                         const std::vector<WordTs>& words, StreamBuffers& stream,
                                                         bool lastChunk, std::uint32_t stepMs) const;
    std::pair<FrameEmbeddings, FrameEmbeddings> embed(const std::vector<SpeechSegment>& segments);

    SpeechActivity m_speechActivity;
    std::unique_ptr<DSP::Stft> m_mainStft;
    std::unique_ptr<Scattering> m_mainScattering;
    std::unique_ptr<DSP::Stft> m_auxiliaryStft;
    std::unique_ptr<Scattering> m_auxiliaryScattering;
    DiarizationClusterer m_clusterer;
    std::vector<StreamBuffers> m_streams;
    const AsrParams* m_params;
};

// The part of a (start, duration) region that lies in the buffered audio, whose
// first sample is at audioStart: a region that starts before the buffer starts with
// it, so that the samples and the times stay in step; one that ends after it is cut
// at its end. A region outside the buffer gets no samples.
SpeechSegment cutSpeechSegment(const SpeechRegion& region, const std::vector<float>& audio, double audioStart);

// The union of two lists of (start, duration) regions as (start, duration), sorted;
// regions that touch join.
std::vector<SpeechRegion> mergeSegmentLists(const std::vector<SpeechRegion>& a, const std::vector<SpeechRegion>& b);

}  // namespace NIVRA::ASR
