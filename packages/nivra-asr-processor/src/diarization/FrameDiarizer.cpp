/*
 * Cuts streamed audio into speech segments and turns them into speaker embeddings, chunk by chunk.
 * processFrame appends the new samples to the stream's buffer, finds speech from the recogniser's
 * words, alone or joined with voice-activity decisions, cuts those regions out and passes them to
 * one or two embedding networks. Each stream keeps its untrimmed audio and decisions, the stream
 * index of the first element of each, and a count of words already used. Times are seconds from
 * the start of the stream, so every access to a buffer must first subtract that buffer's start.
 */
#include "nivra-asr-processor/FrameDiarizer.h"

#include <algorithm>
#include <cmath>

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-dsp/Stft.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "audio/frame_processors/asr/src/diarization/nivra_asrframediarizer";
// Diarization cuts audio at this rate whatever rate the settings name.
constexpr double kSampleRate = 16000.0;

// Stride and window are given in seconds and become sample counts: at 16000 Hz a stride of 0.01 is
// a hop of 160. An nFft that is not positive is passed on as 0.
std::unique_ptr<DSP::Stft> makeStft(const AudioModelCfg& audioModel, const MfccCfg& mfcc) {
    DSP::StftConfig config;
    config.fftSize = audioModel.nFft > 0 ? static_cast<std::uint64_t>(audioModel.nFft) : 0;
    config.hopLength = static_cast<float>(audioModel.sampleRate) * audioModel.windowStride;
    config.windowLength = static_cast<float>(audioModel.sampleRate) * audioModel.windowSize;
    config.normalized = false;
    config.onesided = true;
    config.window = mfcc.window;
    return std::make_unique<DSP::Stft>(config);
}

// The (start, end) of the words from wordsDone up to count, sorted checked.
std::vector<TimeInterval> wordIntervals(const std::vector<WordTs>& words, std::uint64_t wordsDone, std::uint64_t count,
                                        const char* function, int line) {
    std::vector<TimeInterval> intervals;
    for (std::uint64_t k = wordsDone; k < count; ++k) {
        // Checked against the preceding word even when that one was used in an earlier chunk, and
        // before blanks are skipped, so blanks must be in order too.
        if (k > 0 && !(words[k].start >= words[k - 1].end))
            COMMON::handleAssert("Word timestamps are not sorted", kSourceFile, line, function);
        // A word that is a single space takes up time but gives no speech interval.
        if (words[k].text == " ")
            continue;
        intervals.emplace_back(words[k].start, words[k].end);
    }
    return intervals;
}

// The newest word may still change, so it waits for the next chunk, unless it ended
// before settled: the recogniser has decoded past it and no later word has come.
std::uint64_t wordsToConsider(const std::vector<WordTs>& words, bool lastChunk, double settled) {
    // With settled at 10, five words whose last ends at 9.2 all count; if it ends at 10.4 only
    // four do. The empty test must come before back() and keeps size() - 1 from wrapping.
    return lastChunk || words.empty() || words.back().end < settled ? words.size() : words.size() - 1;
}

// The earliest time the next words can need: settled, or the start of a word still
// waiting to be considered.
double neededFrom(const std::vector<WordTs>& words, std::uint64_t wordsDone, double settled) {
    double from = settled;
    for (std::uint64_t k = wordsDone; k < words.size(); ++k) {
        if (words[k].text != " ")
            from = std::min(from, words[k].start);
    }
    return from;
}

// Drops the elements before the stream index target (as far as the buffer holds).
template <typename T>
void trimTo(std::vector<T>& buffer, std::uint64_t& start, std::uint64_t target) {
    // start moves by exactly the number of elements dropped, so start plus the buffer size stays
    // the stream index of the next element to arrive. A target beyond the end empties the buffer
    // without moving start past that index.
    if (target <= start)
        return;
    const std::uint64_t drop = std::min<std::uint64_t>(target - start, buffer.size());
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(drop));
    start += drop;
}

// The first index at or after time t, in units of 1 / rate seconds. Word times carry
// five decimals, so a product a hair above a whole index is that index.
std::uint64_t indexAtOrAfter(double t, double rate) {
    // At 16000 per second, 1.00001 s gives 16000.16 and so index 16001, while 16000.0000001 stays
    // 16000. Negative times become 0 before the cast, which could not represent them.
    return static_cast<std::uint64_t>(std::max(std::ceil(t * rate - 1e-6), 0.0));
}

std::vector<SpeechSegment> cutSegments(const std::vector<SpeechRegion>& regions, const std::vector<float>& audio,
                                       std::uint64_t audioStartSample) {
    std::vector<SpeechSegment> segments;
    segments.reserve(regions.size());
    for (const SpeechRegion& region : regions)
        segments.push_back(cutSpeechSegment(region, audio, static_cast<double>(audioStartSample) / kSampleRate));
    return segments;
}

// A region is (start, duration) and an interval is (start, end); the types look alike, so convert
// wherever one is handed on as the other.
std::vector<TimeInterval> toStartEnd(const std::vector<SpeechRegion>& regions) {
    std::vector<TimeInterval> intervals;
    intervals.reserve(regions.size());
    for (const SpeechRegion& region : regions)
        intervals.emplace_back(region.first, region.first + region.second);
    return intervals;
}

}  // namespace

// Cuts the region from a buffer whose first sample lies at audioStart. A region that begins before
// the buffer loses that part: with audioStart 10, the region (9.5, 1.5) becomes start 10, duration
// 1 and samples 0 to 15999.
SpeechSegment cutSpeechSegment(const SpeechRegion& region, const std::vector<float>& audio, double audioStart) {
    const double end = region.first + region.second;
    SpeechSegment segment;
    segment.start = std::max(region.first, audioStart);
    segment.duration = std::max(end - segment.start, 0.0);
    const double rel = segment.start - audioStart;
    // Both indexes are capped at the buffer size, so a region reaching past the buffered audio
    // gets fewer samples than its duration says, and possibly none.
    const auto first = std::min<std::uint64_t>(static_cast<std::uint64_t>(rel * kSampleRate), audio.size());
    const auto last =
        std::min<std::uint64_t>(static_cast<std::uint64_t>((rel + segment.duration) * kSampleRate), audio.size());
    if (first < last)
        segment.samples.assign(audio.begin() + static_cast<std::ptrdiff_t>(first),
                               audio.begin() + static_cast<std::ptrdiff_t>(last));
    return segment;
}

// Joins the regions of both lists where they overlap or touch: {(0, 2)} and {(2, 1), (4, 1)} give
// {(0, 3), (4, 1)}. The inputs need not be sorted.
std::vector<SpeechRegion> mergeSegmentLists(const std::vector<SpeechRegion>& a, const std::vector<SpeechRegion>& b) {
    std::vector<TimeInterval> all = toStartEnd(a);
    const std::vector<TimeInterval> second = toStartEnd(b);
    all.insert(all.end(), second.begin(), second.end());
    std::sort(all.begin(), all.end());
    std::vector<TimeInterval> merged;
    for (const TimeInterval& interval : all) {
        // After sorting, an interval can only join the last merged one; the max keeps the longer
        // end when the new interval lies inside it.
        if (!merged.empty() && interval.first >= merged.back().first && interval.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, interval.second);
        else
            merged.push_back(interval);
    }
    std::vector<SpeechRegion> result;
    result.reserve(merged.size());
    for (const TimeInterval& interval : merged)
        result.emplace_back(interval.first, interval.second - interval.first);
    return result;
}

// Only the address of params is kept, so the settings must outlive this object.
FrameDiarizer::FrameDiarizer(const AsrParams& params, const std::shared_ptr<INFER::IExecutableNetwork>& mainNetwork,
                             const std::shared_ptr<INFER::IExecutableNetwork>& auxiliaryNetwork)
    : m_speechActivity(params.diarization.vadCfgDiariz),
      m_clusterer(params.diarization.spectralClusterer),
      m_params(&params) {
    const DiarizationCfg& cfg = params.diarization;
    m_mainStft = makeStft(cfg.audioModelDiariz, cfg.mfccDiariz);
    m_mainScattering = std::make_unique<Scattering>(cfg.audioModelDiariz, cfg.mfccDiariz, cfg.embExt, "1264",
                                                    *m_mainStft, mainNetwork);
    // Without a second network the auxiliary pointers stay null, and embed returns empty auxiliary
    // embeddings.
    if (auxiliaryNetwork) {
        m_auxiliaryStft = makeStft(cfg.audioModelDiarizAuxiliary, cfg.mfccDiarizAuxiliary);
        m_auxiliaryScattering = std::make_unique<Scattering>(cfg.audioModelDiarizAuxiliary, cfg.mfccDiarizAuxiliary,
                                                             cfg.embExt, "655", *m_auxiliaryStft, auxiliaryNetwork);
    }
}

FrameDiarizer::~FrameDiarizer() = default;

// Replaces every stream's buffers with fresh ones, so audio, decisions and word counts from
// earlier use are gone. A stream index must be below this count before processFrame accepts it.
void FrameDiarizer::initStreams(std::uint64_t streamCount) {
    m_streams.assign(streamCount, StreamBuffers{});
}

// Call once per chunk and in order, since samples are appended to the stream's buffer without any
// time of their own. The pair holds the main and the auxiliary embeddings of the segments this
// chunk completed; both are empty when there are none.
std::pair<FrameEmbeddings, FrameEmbeddings> FrameDiarizer::processFrame(const std::vector<float>& samples,
                                                                        const std::vector<std::int16_t>& decisions,
                                                                        AsrStreamState& state, std::uint64_t stream,
                                                                        bool lastChunk, float vadFrameLengthMs) {
    if (stream >= m_streams.size())
        throw COMMON::VmsInvalidParameterException("FrameDiarizer::processFrame: stream " + std::to_string(stream) +
                                                   " is not below the " + std::to_string(m_streams.size()) +
                                                   " streams initialised");
    const std::string& sad = m_params->diarization.vadCfgDiariz.sad;
    // In this mode the words alone decide what is speech, and the voice-activity decisions are
    // ignored.
    if (sad == "asr")
        return embed(processFrameWithWordTimestamps(samples, wordsInSeconds(state), m_streams[stream], lastChunk));
    if (sad == "asr+vad") {
        // The fraction is cut off, so 15.9 becomes 15, and anything below 1 becomes 0 and is
        // refused.
        const auto stepMs = static_cast<std::int64_t>(vadFrameLengthMs);
        // Decisions of no length cannot be placed in time.
        if (stepMs < 1)
            throw COMMON::VmsInvalidParameterException("Voice-activity frame length must be at least 1 ms");
        return embed(processFrameWithAsrAndVad(samples, decisions, wordsInSeconds(state), m_streams[stream], lastChunk,
                                               static_cast<std::uint32_t>(stepMs)));
    }
    throw COMMON::VmsInvalidConfigurationException("Unknown SAD type");
}

// wordsDone counts positions in this list, which is rebuilt from the state's tokens on each call,
// so words already used must keep their positions.
std::vector<WordTs> FrameDiarizer::wordsInSeconds(const AsrStreamState& state) const {
    const GeneralCfg& general = m_params->general;
    return convertWordsToSeconds(state.getTokens(), static_cast<std::int32_t>(general.decoderDelay),
                                 general.tokenDurationInSec);
}

double FrameDiarizer::lookBackSeconds() const {
    // Words the recogniser has not delivered yet lie in its current decoding pass (at
    // most offlineResetEvery chunks), behind its look-ahead and its decoder delay; a
    // word that straddles the pass's start begins up to a chunk earlier, and a second
    // more keeps the lead-in that trimming after words keeps.
    const GeneralCfg& general = m_params->general;
    // With chunks of 2 s, a reset every 5 chunks, 1 s of future and 0.5 s of decoder delay, the
    // sum is 10 + 2 + 1 + 0.5 + 1 = 14.5 s. A reset interval of 0 counts as 1, and the delay may
    // have either sign.
    const double chunk = std::max(static_cast<double>(general.chunkLen), 0.0);
    const double pass = static_cast<double>(std::max<std::uint64_t>(m_params->lm.offlineResetEvery, 1)) * chunk;
    const double delay = std::abs(static_cast<double>(general.decoderDelay) * general.tokenDurationInSec);
    return pass + chunk + std::max(static_cast<double>(general.future), 0.0) + delay + 1.0;
}

// The end of the received audio minus the look-back: after 20 s with a look-back of 14.5 s it is
// 5.5 s. Early in a stream it is negative, which settles no word and trims nothing.
double FrameDiarizer::settledBefore(const StreamBuffers& stream) const {
    return static_cast<double>(stream.audioStartSample + stream.audio.size()) / kSampleRate - lookBackSeconds();
}

std::vector<SpeechSegment> FrameDiarizer::processFrameWithWordTimestamps(const std::vector<float>& samples,
                                                                         const std::vector<WordTs>& words,
                                                                         StreamBuffers& stream, bool lastChunk) const {
    stream.audio.insert(stream.audio.end(), samples.begin(), samples.end());
    // Measured after the append, so the new chunk counts as received audio.
    const double settled = settledBefore(stream);
    const std::uint64_t count = wordsToConsider(words, lastChunk, settled);
    const std::vector<TimeInterval> intervals =
        wordIntervals(words, stream.wordsDone, count, "processFrameWithWordTimestamps", 113);
    // wordsDone is left alone here, so blanks seen now are simply skipped again next time.
    if (intervals.empty()) {
        // Silence, hold music or noise: only what the next words can need is kept.
        if (!lastChunk)
            trimTo(stream.audio, stream.audioStartSample,
                   indexAtOrAfter(neededFrom(words, stream.wordsDone, settled), kSampleRate));
        return {};
    }
    const std::vector<SpeechSegment> segments =
        cutSegments(m_speechActivity.speechRegionsFromIntervals(intervals), stream.audio, stream.audioStartSample);
    // The last chunk leaves the buffers and wordsDone as they are; initStreams clears them before
    // the stream is used anew.
    if (!lastChunk) {
        stream.wordsDone = count;
        if (count > 0) {
            // The whole second below the last word's end keeps the next word's lead-in.
            const double t = std::trunc(words[count - 1].end);
            trimTo(stream.audio, stream.audioStartSample, indexAtOrAfter(t, kSampleRate));
        }
    }
    return segments;
}

// Word regions set the outer limits, and voice activity fills in between them. Audio and decisions
// must be appended and trimmed together, or the decisions would be placed at the wrong time in the
// audio.
std::vector<SpeechSegment> FrameDiarizer::processFrameWithAsrAndVad(const std::vector<float>& samples,
                                                                    const std::vector<std::int16_t>& decisions,
                                                                    const std::vector<WordTs>& words,
                                                                    StreamBuffers& stream, bool lastChunk,
                                                                    std::uint32_t stepMs) const {
    const double frameLength = static_cast<double>(stepMs) / 1000.0;
    // Both starts are taken before this chunk's trimming; appending does not move them, so
    // vadStart still fits the decisions read below.
    const double audioStart = static_cast<double>(stream.audioStartSample) / kSampleRate;
    const double vadStart = static_cast<double>(stream.vadStartFrame) * frameLength;
    // Both buffers are trimmed to the same time, each to its own unit.
    if (!(std::abs(audioStart - vadStart) < frameLength))
        COMMON::handleAssert("Offset mismatch", kSourceFile, 170, "processFrameWithAsrAndVad");
    stream.decisions.insert(stream.decisions.end(), decisions.begin(), decisions.end());
    stream.audio.insert(stream.audio.end(), samples.begin(), samples.end());
    const double settled = settledBefore(stream);
    const std::uint64_t count = wordsToConsider(words, lastChunk, settled);
    const std::vector<TimeInterval> intervals =
        wordIntervals(words, stream.wordsDone, count, "processFrameWithAsrAndVad", 179);
    if (intervals.empty()) {
        if (!lastChunk)
            trimAudioAndDecisions(stream, neededFrom(words, stream.wordsDone, settled), stepMs);
        return {};
    }
    const std::vector<SpeechRegion> wordRegions = m_speechActivity.speechRegionsFromIntervals(intervals);
    // Words all shorter than the shortest speech region give no segment, but are done.
    std::vector<SpeechSegment> segments;
    if (!wordRegions.empty()) {
        // a and b bound the span from the first word region to the end of the last. With a = 2 and
        // b = 5, voice at [1, 3] becomes [2, 3], [4.5, 7] becomes [4.5, 5], and [6, 7] is dropped.
        const double a = wordRegions.front().first;
        const double b = wordRegions.back().first + wordRegions.back().second;
        std::vector<SpeechRegion> voiceRegions;
        for (const SpeechRegion& region :
             m_speechActivity.speechRegionsFromVad(stream.decisions, static_cast<float>(stepMs))) {
            // Regions from the decisions are timed from the start of the decision buffer; adding
            // vadStart puts them on the stream's clock, like the words.
            double s = region.first + vadStart;
            double e = s + region.second;
            if (a > e || s > b)
                continue;
            if (s < a && a < e)
                s = a;
            if (s < b && b < e)
                e = b;
            voiceRegions.emplace_back(s, e - s);
        }
        // The merged regions go through the speech-activity rules once more, as joining can change
        // their lengths and the gaps between them. That call takes (start, end), hence the
        // conversion.
        const std::vector<SpeechRegion> regions =
            m_speechActivity.speechRegionsFromIntervals(toStartEnd(mergeSegmentLists(wordRegions, voiceRegions)));
        segments = cutSegments(regions, stream.audio, stream.audioStartSample);
    }
    // Unlike the words-only mode, the cut falls at the last used word's end itself, for both
    // buffers.
    if (!lastChunk) {
        stream.wordsDone = count;
        if (count > 0)
            trimAudioAndDecisions(stream, words[count - 1].end, stepMs);
    }
    return segments;
}

// Each index is rounded up in its own unit. For t = 12.7 and 15 ms steps, the audio starts at
// sample 203200 and the decisions at frame 847, which is 12.705 s; the difference stays below one
// frame, as processFrameWithAsrAndVad checks on the next chunk.
void FrameDiarizer::trimAudioAndDecisions(StreamBuffers& stream, double t, std::uint32_t stepMs) {
    trimTo(stream.audio, stream.audioStartSample, indexAtOrAfter(t, kSampleRate));
    trimTo(stream.decisions, stream.vadStartFrame, indexAtOrAfter(t, 1000.0 / stepMs));
    // A chunk's decisions cover its whole 15 ms frames, a little less than the chunk:
    // trimmed past their end, they restart at the audio's time, or the two buffers
    // would drift apart by that shortfall.
    if (stream.decisions.empty()) {
        const double frameLength = static_cast<double>(stepMs) / 1000.0;
        // Rounding to the nearest frame leaves the starts at most half a frame apart: 12.7 / 0.015
        // = 846.67 gives 847.
        stream.vadStartFrame = static_cast<std::uint64_t>(
            std::llround(static_cast<double>(stream.audioStartSample) / kSampleRate / frameLength));
    }
}

// Both networks see the same list of segments, and neither is run when it is empty.
std::pair<FrameEmbeddings, FrameEmbeddings> FrameDiarizer::embed(const std::vector<SpeechSegment>& segments) {
    if (segments.empty())
        return {};
    FrameEmbeddings main = m_mainScattering->embedSegments(segments);
    FrameEmbeddings auxiliary =
        m_auxiliaryScattering ? m_auxiliaryScattering->embedSegments(segments) : FrameEmbeddings{};
    return {std::move(main), std::move(auxiliary)};
}

// Reads the buffer state without changing it; at() throws for a stream that initStreams did not
// create.
double FrameDiarizer::audioStart(std::uint64_t stream) const {
    return static_cast<double>(m_streams.at(stream).audioStartSample) / kSampleRate;
}

std::size_t FrameDiarizer::bufferedSamples(std::uint64_t stream) const {
    return m_streams.at(stream).audio.size();
}

// Only a frame count is stored, so stepMs must be the whole-millisecond step that processFrame
// used for this stream.
double FrameDiarizer::vadStart(std::uint64_t stream, std::uint32_t stepMs) const {
    return static_cast<double>(m_streams.at(stream).vadStartFrame) * static_cast<double>(stepMs) / 1000.0;
}

std::size_t FrameDiarizer::bufferedDecisions(std::uint64_t stream) const {
    return m_streams.at(stream).decisions.size();
}

}  // namespace NIVRA::ASR
