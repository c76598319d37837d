/*
 * Turns speech segments into one embedding per window, together with the time span, sample count
 * and energy of that window. Segments are split into windows, the matching samples are cut out and
 * stretched to a common length by repetition, and the network then runs once per window. The input
 * and output tensors are reused from run to run, so for each window the features and the length
 * must be written before inference and the embedding copied out before the next one. Rows,
 * timestamps and properties stay in step because a window without audio is dropped from all three.
 */
#include "nivra-asr-processor/Scattering.h"

#include <algorithm>
#include <cmath>

#include "nivra-asr-processor/MelFeatures.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-inference-engine/Tensor.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "audio/frame_processors/asr/src/diarization/nivra_asrscattering";
// Audio is cut at this rate whatever rate the settings name.
constexpr double kSampleRate = 16000.0;

// The negated comparisons also reject NaN, which a plain test for zero or less would let through.
void checkWindowAndShift(double window, double shift) {
    if (!(window > 0.0) || !(shift > 0.0))
        throw COMMON::VmsInvalidParameterException("Sub-segment window and shift lengths must be greater than 0");
}

void assertFloat32(const INFER::Tensor& tensor, const char* message, int line) {
    if (tensor.elementType != INFER::InferElementType::FP32)
        COMMON::handleAssert(message, kSourceFile, line, "Scattering");
}

}  // namespace

// The tensors are looked up by name once and kept for all runs. The network must not be null,
// since the initialisers already call it.
Scattering::Scattering(const AudioModelCfg& audioModel, const MfccCfg& mfcc, const EmbExtCfg& embExt,
                       const std::string& embeddingsName, DSP::Stft& stft,
                       const std::shared_ptr<INFER::IExecutableNetwork>& network)
    : m_audioModel(audioModel),
      m_mfcc(mfcc),
      m_network(network),
      m_audioSignal(INFER::findTensorByName("audio_signal", network->getInputTensors())),
      m_length(INFER::findTensorByName("length", network->getInputTensors())),
      m_output(INFER::findTensorByName("output", network->getOutputTensors())),
      m_embeddings(INFER::findTensorByName(embeddingsName, network->getOutputTensors())),
      m_stft(stft),
      m_windowLengthInSec(embExt.windowLengthInSec),
      m_shiftLengthInSec(embExt.shiftLengthInSec),
      m_minSubsegmentDuration(embExt.minSubsegmentDuration) {
    assertFloat32(*m_audioSignal, "Audio input tensor precision is not float32", 40);
    // The length is later written through a 64-bit integer pointer, so the element type has to
    // match exactly.
    if (m_length->elementType != INFER::InferElementType::I64)
        COMMON::handleAssert("Audio length tensor precision is not int64", kSourceFile, 41, "Scattering");
    assertFloat32(*m_output, "Output tensor precision is not float32", 42);
    assertFloat32(*m_embeddings, "Embeddings tensor precision is not float32", 43);
    checkWindowAndShift(m_windowLengthInSec, m_shiftLengthInSec);
}

FrameEmbeddings Scattering::embedSegments(const std::vector<SpeechSegment>& segments) {
    std::vector<std::vector<Subsegment>> lists =
        getSubsegments(segments, m_windowLengthInSec, m_shiftLengthInSec, m_minSubsegmentDuration);
    const std::uint64_t skip = m_audioModel.nSkip;
    // A skip of 0 or 1 keeps every window.
    if (skip > 1) {
        for (std::vector<Subsegment>& list : lists) {
            std::vector<Subsegment> thinned;
            // Integer division leaves out an incomplete last group: 7 windows with a skip of 3
            // make 2 groups and keep windows 0 and 3. A list shorter than the skip ends up empty.
            const std::size_t groups = list.size() / skip;
            for (std::size_t g = 0; g < groups; ++g)
                thinned.push_back(list[g * skip]);
            list = std::move(thinned);
        }
    }
    return extractEmbeddings(segments, lists);
}

FrameEmbeddings Scattering::extractEmbeddings(const std::vector<SpeechSegment>& segments,
                                              const std::vector<std::vector<Subsegment>>& subsegments) {
    // The two lists are matched by index, so a segment without windows still needs its empty list.
    if (segments.size() != subsegments.size())
        throw COMMON::VmsInvalidParameterException("Number of segments and subsegments do not match");
    FrameEmbeddings result;
    std::vector<std::vector<float>> audio;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const SpeechSegment& segment = segments[k];
        for (const auto& [s, d] : subsegments[k]) {
            // Window times share the segment's time base, while samples count from the segment's
            // start. The clamp keeps a negative offset from being converted to an unsigned index.
            const double rel = std::max(0.0, s - segment.start);
            const auto first = static_cast<std::uint64_t>(rel * kSampleRate);
            // The end is limited by both the stated duration and the samples present. In a long
            // enough segment starting at 10.0, a window at 10.75 lasting 1.5 covers samples 12000
            // up to 36000.
            const auto last = std::min<std::uint64_t>(
                static_cast<std::uint64_t>(std::min(rel + d, segment.duration) * kSampleRate), segment.samples.size());
            // Skipping before anything is stored keeps the outputs aligned, and it rules out a
            // division by zero in the energy below.
            if (last <= first)
                continue;
            audio.emplace_back(segment.samples.begin() + static_cast<std::ptrdiff_t>(first),
                               segment.samples.begin() + static_cast<std::ptrdiff_t>(last));
            // Energy is the mean square of the samples, so 0.5 and -0.5 give 0.25. It is taken
            // before padding, so repeated samples do not count.
            float squares = 0.0f;
            for (const float sample : audio.back())
                squares += sample * sample;
            const std::uint64_t count = last - first;
            result.timestamps.emplace_back(s, s + d);
            result.properties.push_back({count, squares / static_cast<float>(count)});
        }
    }
    if (audio.empty())
        return result;
    // Every slice is brought to the length of the longest one, so the result for a short window
    // depends on which others are in the same call.
    const Containers::Matrix padded = buildPaddedMatrix(audio);
    audio.clear();
    INFER::IExecutableNetwork& network = *m_network;
    std::uint64_t width = 0;
    for (std::uint64_t r = 0; r < padded.rows(); ++r) {
        FloatTensor samples;
        samples.data.assign(padded[r], padded[r] + padded.cols());
        const std::uint64_t frames =
            extractAudioSignalFeatures(false, m_audioModel, m_mfcc, m_stft, network, *m_audioSignal, samples);
        // The length tensor gets the frame count returned by the feature step, not the sample
        // count, and must be set before inference.
        network.reshapeTensor(*m_length, {1});
        *static_cast<std::int64_t*>(m_length->data) = static_cast<std::int64_t>(frames);
        network.infer();
        // A network whose embedding is not one row of the call's width would put rows
        // out of step with their times.
        const std::vector<std::int64_t>& shape = m_embeddings->shape;
        const bool oneRow = shape.size() == 2 && shape[0] == 1 && shape[1] > 0 && m_embeddings->data != nullptr;
        // The first run fixes the embedding size, and each later run has to match it. If the first
        // shape is unusable, width stays 0 and the check below throws.
        if (r == 0 && oneRow) {
            width = static_cast<std::uint64_t>(shape[1]);
            result.embeddings.dimensions = {padded.rows(), width};
            result.embeddings.data.reserve(padded.rows() * width);
        }
        if (!oneRow || static_cast<std::uint64_t>(shape[1]) != width)
            throw COMMON::VmsRuntimeErrorException("Embeddings tensor shape is not {1, embedding size}");
        const auto* values = static_cast<const float*>(m_embeddings->data);
        result.embeddings.data.insert(result.embeddings.data.end(), values, values + width);
    }
    return result;
}

// Returns one list per segment, in the same order, even when no window is kept, as
// extractEmbeddings requires equal counts. A window exactly as long as minDuration is dropped.
std::vector<std::vector<Subsegment>> getSubsegments(const std::vector<SpeechSegment>& segments, double window,
                                                    double shift, double minDuration) {
    std::vector<std::vector<Subsegment>> lists;
    lists.reserve(segments.size());
    for (const SpeechSegment& segment : segments) {
        std::vector<Subsegment> kept;
        for (const Subsegment& sub : splitIntoSubsegments(segment.start, window, shift, segment.duration)) {
            if (sub.second > minDuration)
                kept.push_back(sub);
        }
        lists.push_back(std::move(kept));
    }
    return lists;
}

std::vector<Subsegment> splitIntoSubsegments(double start, double window, double shift, double duration) {
    checkWindowAndShift(window, shift);
    // Counts the shifts needed for the windows to reach the end. Duration 4, window 1.5 and shift
    // 0.75 give 2.5 / 0.75, rounded up to 4, so 5 windows start at 0, 0.75, 1.5, 2.25 and 3. A
    // segment shorter than the window gets a single one.
    const double c = std::ceil((duration - window) / shift);
    // 64-bit, so that a long segment is never cut short by a wrapping count.
    const std::int64_t count = c < 0.0 ? 1 : static_cast<std::int64_t>(c) + 1;
    std::vector<Subsegment> subsegments;
    subsegments.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const double s = start + static_cast<double>(i) * shift;
        // The last window is clipped to the segment's end; in the example above it is 1.0 long
        // instead of 1.5.
        const double d = std::min(start + duration, s + window) - s;
        subsegments.emplace_back(s, d);
    }
    return subsegments;
}

// Fills short rows by repeating their own samples up to the longest length. A row 1 2 3 with a
// longest length of 8 becomes 1 2 3 1 2 3 2 3.
Containers::Matrix buildPaddedMatrix(const std::vector<std::vector<float>>& rows) {
    std::size_t longest = 0;
    for (const std::vector<float>& row : rows)
        longest = std::max(longest, row.size());
    // The later code can rely on longest being above 0.
    if (rows.empty() || longest == 0)
        return {};
    Containers::Matrix matrix(rows.size(), longest);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<float>& row = rows[r];
        float* out = matrix[r];
        const std::size_t n = row.size();
        // An empty row has nothing to repeat, and n is a divisor just below.
        if (n == 0)
            continue;
        const std::size_t repeats = longest / n;
        for (std::size_t k = 0; k < repeats; ++k)
            std::copy(row.begin(), row.end(), out + k * n);
        const std::size_t tail = longest % n;
        // The remainder is taken from the end of the row, not its beginning, so each padded row
        // finishes on its own last sample.
        std::copy(row.end() - static_cast<std::ptrdiff_t>(tail), row.end(), out + repeats * n);
    }
    return matrix;
}

}  // namespace NIVRA::ASR
