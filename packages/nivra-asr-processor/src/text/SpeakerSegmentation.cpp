/*
 * Turns per-word speaker labels into contiguous speaker segments with averaged embeddings, and
 * stretches the label lists when sound events are merged among the words. splitIntoSpeakerSegments
 * hands its inputs to a Segmenter, which cuts the words into runs; for each run with text,
 * computeSegmentEmbeddings finds the embedding rows that overlap it in time and meanEmbedding
 * averages them. The row search resumes where the previous segment left it, so words and spans
 * must be in time order. For sound events, mergeWordsByTime comes first and
 * assignSpeakerLabelsToSoundEvents after it, because the latter finds the events by their text in
 * the merged list.
 */
#include "nivra-asr-processor/SpeakerSegmentation.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "nivra-asr-processor/AsrConstants.h"
#include "nivra-asr-processor/AsrUtils.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "nivra_asrutils";
// Without beautification a pause longer than this ends a turn, in seconds.
constexpr double kTurnPauseSeconds = 10.0;

// An empty speaker list passes with any number of words. Otherwise the counts must match, since
// the callers use one index for both lists.
void checkRunsWithWords(std::size_t speakers, std::size_t words, const char* function) {
    if (speakers != 0 && speakers != words)
        throw COMMON::VmsInvalidParameterException(std::string(function) + ": " + std::to_string(words) +
                                                   " words with " + std::to_string(speakers) + " speakers");
}

// The rows of the windows overlapping [tStart, tEnd], or -1 for none.
std::pair<std::int32_t, std::int32_t> overlappingRows(double tStart, double tEnd, const EmbeddingSpans& spans,
                                                      std::size_t& position) {
    std::int32_t first = -1;
    std::int32_t last = -1;
    for (std::size_t k = position; k < spans.size(); ++k) {
        // The spans are taken to be sorted by start, so the first one beginning after tEnd ends
        // the search. A window starting exactly at tEnd still counts, while one ending exactly at
        // tStart does not.
        if (spans[k].first > tEnd)
            break;
        if (spans[k].second > tStart) {
            last = static_cast<std::int32_t>(k);
            if (first == -1)
                first = last;
            // Moves once per overlapping window. After windows 0, 1 and 2 it stands at 3, and the
            // step back below makes it 2, so the next segment can use window 2 again if it covers
            // both.
            ++position;
        }
    }
    if (first != -1)
        --position;
    return {first, last};
}

// One splitIntoSpeakerSegments call: the current speaker and the running window
// positions.
class Segmenter {
public:
    // The overlap-free spans are the object's own copies. The words, matrices and segments are
    // references and must outlive it.
    Segmenter(std::vector<WordTs>& words, const Containers::Matrix& embeddings, const EmbeddingSpans& spans,
              const Containers::Matrix& auxEmbeddings, const EmbeddingSpans& auxSpans,
              std::vector<SpeakerSegment>& segments, bool beautification)
        : words(words),
          embeddings(embeddings),
          spans(separateOverlappingSpans(spans)),
          auxEmbeddings(auxEmbeddings),
          auxSpans(separateOverlappingSpans(auxSpans)),
          segments(segments),
          beautification(beautification) {}

    void run(const std::vector<std::string>& speakers) {
        if (words.empty())
            return;
        // Relies on at least one speaker and as many speakers as words, which
        // splitIntoSpeakerSegments has checked.
        speaker = speakers[0];
        std::size_t first = 0;
        for (std::size_t i = 1; i < words.size(); ++i) {
            // With word ends at 12.0 and the next start at 22.5 the pause is 10.5, so a new
            // segment begins even though the speaker stays the same.
            const bool longPause = !beautification && words[i].start - words[i - 1].end > kTurnPauseSeconds;
            if (speakers[i] != speaker || longPause) {
                emitSpeakerSegment(first, i - 1);
                speaker = speakers[i];
                first = i;
            }
        }
        // The loop emits a run when it meets the next one, so the last run is still open here.
        emitSpeakerSegment(first, words.size() - 1);
    }

private:
    void emitSpeakerSegment(std::size_t first, std::size_t last) {
        bool anyText = false;
        for (std::size_t i = first; i <= last && !anyText; ++i)
            anyText = words[i].text.find_first_not_of(' ') != std::string::npos;
        // A run of blanks gives no segment and leaves both search positions where they were.
        if (!anyText)
            return;
        auto [embedding, auxEmbedding] = computeSegmentEmbeddings(words[first].start, words[last].end, embeddings,
                                                                  auxEmbeddings, spans, auxSpans, position,
                                                                  auxPosition);
        if (beautification) {
            capitalizeFirstLetter(words[first].text);
            ensureSentenceEnd(words[last].text);
        }
        // first and last are inclusive indices into words, so inserting or erasing words later
        // makes them point at the wrong entries.
        segments.push_back({speaker, first, last, std::move(embedding), std::move(auxEmbedding)});
    }

    std::vector<WordTs>& words;
    const Containers::Matrix& embeddings;
    EmbeddingSpans spans;
    const Containers::Matrix& auxEmbeddings;
    EmbeddingSpans auxSpans;
    std::vector<SpeakerSegment>& segments;
    bool beautification;
    std::string speaker;
    // Both are passed by reference to computeSegmentEmbeddings and carry the search from one
    // segment to the next.
    std::size_t position = 0;
    std::size_t auxPosition = 0;
};

// Rebuilds a list that held one entry per ordinary word for the merged words.
template <typename T, typename SoundEventValue>
std::vector<T> spreadOverSoundEvents(const std::vector<WordTs>& words, const std::vector<T>& old,
                                     SoundEventValue soundEventValue) {
    std::vector<T> out;
    out.reserve(words.size());
    std::size_t k = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].text != LAUGHTER_TAG) {
            // k follows the ordinary words alone, so old must hold exactly one entry for each of
            // them; the callers check this before the call.
            out.push_back(old[k++]);
            continue;
        }
        if (j > i)
            COMMON::handleAssert("countSoundEvents can't be greater than i.", kSourceFile, __LINE__,
                                 "assignSpeakerLabelsToSoundEvents");
        out.push_back(soundEventValue(i, j));
        ++j;
    }
    return out;
}

std::size_t ordinaryWords(const std::vector<WordTs>& words) {
    return static_cast<std::size_t>(
        std::count_if(words.begin(), words.end(), [](const WordTs& word) { return word.text != LAUGHTER_TAG; }));
}

}  // namespace

void smoothSingleOccurrenceSpeakers(std::vector<std::string>& speakers, const std::vector<WordTs>& words) {
    checkRunsWithWords(speakers.size(), words.size(), "smoothSingleOccurrenceSpeakers");
    // Counted once, before the loop changes labels. A label copied to a neighbour does not alter
    // these counts.
    std::unordered_map<std::string, std::size_t> counts;
    for (const std::string& speaker : speakers)
        ++counts[speaker];
    const std::size_t n = speakers.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A word that is a single space keeps its label, even when that label occurs once.
        if (counts[speakers[i]] > 1 || words[i].text == " ")
            continue;
        if (i == 0) {
            if (n >= 2)
                speakers[0] = speakers[1];
        } else if (i == n - 1) {
            speakers[i] = speakers[i - 1];
        } else {
            const double gapAfter = words[i + 1].start - words[i].end;
            const double gapBefore = words[i].start - words[i - 1].end;
            // The nearer neighbour in time wins: with 0.2 s before and 0.9 s after, the previous
            // speaker is taken. Equal gaps give the next speaker.
            speakers[i] = gapAfter > gapBefore ? speakers[i - 1] : speakers[i + 1];
        }
    }
}

void splitIntoSpeakerSegments(const std::vector<std::string>& speakers, std::vector<WordTs>& words,
                              const Containers::Matrix& embeddings, const EmbeddingSpans& spans,
                              const Containers::Matrix& auxEmbeddings, const EmbeddingSpans& auxSpans,
                              std::vector<SpeakerSegment>& segments, bool beautification) {
    // Returns before the clear below, so segments keeps its old content when there are no
    // speakers.
    if (speakers.empty())
        return;
    checkRunsWithWords(speakers.size(), words.size(), "splitIntoSpeakerSegments");
    segments.clear();
    Segmenter(words, embeddings, spans, auxEmbeddings, auxSpans, segments, beautification).run(speakers);
}

std::pair<std::vector<float>, std::vector<float>> computeSegmentEmbeddings(
    double tStart, double tEnd, const Containers::Matrix& embeddings, const Containers::Matrix& auxEmbeddings,
    const EmbeddingSpans& spans, const EmbeddingSpans& auxSpans, std::size_t& position, std::size_t& auxPosition) {
    const auto [first, last] = overlappingRows(tStart, tEnd, spans, position);
    std::vector<float> embedding = meanEmbedding(first, last, embeddings);
    // Without auxiliary rows the second vector is empty and auxPosition does not move.
    if (auxEmbeddings.size() == 0)
        return {std::move(embedding), {}};
    const auto [auxFirst, auxLast] = overlappingRows(tStart, tEnd, auxSpans, auxPosition);
    return {std::move(embedding), meanEmbedding(auxFirst, auxLast, auxEmbeddings)};
}

std::vector<float> meanEmbedding(std::int32_t first, std::int32_t last, const Containers::Matrix& matrix) {
    const auto rows = static_cast<std::int64_t>(matrix.rows());
    // A range reaching past the last row gives an empty vector as a whole, not a mean over the
    // rows that exist.
    if (first == -1 || last == -1 || first >= rows || last >= rows || first < 0 || last < first)
        return {};
    const std::int32_t count = last - first + 1;
    // From four rows on, the first and last are left out: rows 5 to 9 give count 5, m 3 and a mean
    // over rows 6 to 8. Three rows are all used.
    const std::int32_t trim = count >= 4 ? 1 : 0;
    const std::int32_t m = count - 2 * trim;
    const std::size_t cols = static_cast<std::size_t>(matrix.cols());
    std::vector<float> sum(cols, 0.0F);
    for (std::int32_t r = first + trim; r <= last - trim; ++r) {
        const float* row = matrix[static_cast<std::uint64_t>(r)];
        for (std::size_t c = 0; c < cols; ++c)
            sum[c] = sum[c] + row[c];
    }
    const auto scale = static_cast<float>(1.0 / m);
    float squares = 0.0F;
    for (float& value : sum) {
        value *= scale;
        squares += value * value;
    }
    const float norm = std::sqrt(squares);
    // Scales the mean to unit length. The small term keeps the division finite when the mean is
    // all zeros, which then stays zero.
    const auto inverse = static_cast<float>(1.0 / (norm + 1e-15F));
    for (float& value : sum)
        value *= inverse;
    return sum;
}

// Puts out one span for each span it gets, so a span's index remains its row number in the
// embedding matrix.
EmbeddingSpans separateOverlappingSpans(const EmbeddingSpans& spans) {
    if (spans.empty())
        return {};
    EmbeddingSpans out;
    out.reserve(spans.size());
    std::pair<double, double> current = spans.front();
    for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
        std::pair<double, double> next = spans[i + 1];
        if (current.second > next.first) {
            // Neighbours that overlap meet halfway: [0, 3] and [2, 5] become [0, 2.5] and [2.5,
            // 5]. The moved start goes on into the next comparison.
            const double middle = (next.first + current.second) * 0.5;
            current.second = middle;
            next.first = middle;
        }
        out.push_back(current);
        current = next;
    }
    out.push_back(current);
    return out;
}

void mergeWordsByTime(const std::vector<WordTs>& events, std::vector<WordTs>& words) {
    if (events.empty())
        return;
    std::vector<WordTs> merged;
    merged.reserve(words.size() + events.size());
    std::size_t w = 0;
    std::size_t e = 0;
    while (w < words.size() || e < events.size()) {
        // Both lists must already be sorted by start. When an event and a word start together, the
        // word comes first.
        const bool takeEvent = e < events.size() && (w == words.size() || events[e].start < words[w].start);
        merged.push_back(takeEvent ? events[e++] : words[w++]);
    }
    words = std::move(merged);
}

void assignSpeakerLabelsToSoundEvents(const std::vector<WordTs>& words, std::vector<std::string>& speakers,
                                      std::vector<PcTag>& tags) {
    if (words.empty() || speakers.empty())
        return;
    const std::size_t ordinary = ordinaryWords(words);
    if (speakers.size() != ordinary || (!tags.empty() && tags.size() != ordinary))
        throw COMMON::VmsInvalidParameterException("assignSpeakerLabelsToSoundEvents: " + std::to_string(ordinary) +
                                                   " words besides the sound events with " +
                                                   std::to_string(speakers.size()) + " speakers and " +
                                                   std::to_string(tags.size()) + " tags");
    // Refers to the caller's list, which stays unchanged until the new one is moved over it at the
    // end.
    const std::vector<std::string>& old = speakers;
    std::vector<std::string> spread = spreadOverSoundEvents(words, old, [&old](std::size_t i, std::size_t j) {
        // i - j - 1 is the last ordinary word before the event. For a word and two events, the
        // second event has i = 2 and j = 1 and takes old[0]. Events before the first word take the
        // first speaker.
        return j < i ? old[i - j - 1] : old[0];
    });
    assignTagsToSoundEvents(words, tags);
    speakers = std::move(spread);
}

void assignTagsToSoundEvents(const std::vector<WordTs>& words, std::vector<PcTag>& tags) {
    if (tags.empty())
        return;
    const std::size_t ordinary = ordinaryWords(words);
    if (tags.size() != ordinary)
        throw COMMON::VmsInvalidParameterException("assignTagsToSoundEvents: " + std::to_string(ordinary) +
                                                   " words besides the sound events with " +
                                                   std::to_string(tags.size()) + " tags");
    // 'O' stands for no punctuation mark and 'L' for lower case, so an event adds no mark and
    // starts no sentence.
    tags = spreadOverSoundEvents(words, tags, [](std::size_t, std::size_t) { return PcTag{'O', 'L'}; });
}

}  // namespace NIVRA::ASR
