/*
 * Checks the path from labelled words to speaker segments, together with the sound events that are
 * woven into the words. Lone labels are smoothed, words are cut into segments at speaker changes
 * and long pauses, and a segment's embedding is averaged from the windows it overlaps. Sound
 * events are found in frame probabilities, merged into the word list by time, and then given
 * speakers and tags so that the three lists line up again.
 */
#include "nivra-asr-processor/SpeakerSegmentation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TextTestSupport.h"
#include "nivra-asr-processor/SoundEventDetector.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using namespace NIVRA::ASR::TextTest;
using NIVRA::Containers::Matrix;

namespace {

using Texts = std::vector<std::string>;

// Takes the labels by value, since smoothing changes them in place, and pairs them with n
// non-blank words.
Texts smoothed(Texts speakers, std::size_t n) {
    smoothSingleOccurrenceSpeakers(speakers, words(Texts(n, "w")));
    return speakers;
}

// Word index ranges of the segments; the end index is that of the last word, not one past it.
std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges(const std::vector<SpeakerSegment>& segments) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const SpeakerSegment& s : segments) out.emplace_back(s.startWordIndex, s.endWordIndex);
    return out;
}

}  // namespace

TEST(SpeakerSegmentation, SingleOccurrenceLabelsTakeANeighbours) {
    EXPECT_EQ(smoothed({"A", "A", "B", "A", "A"}, 5), (Texts{"A", "A", "A", "A", "A"}));
    EXPECT_EQ(smoothed({"A", "A", "B"}, 3), (Texts{"A", "A", "A"}));
    // Both labels occur once. The first takes B from its right, after which B is no longer alone
    // and stays.
    EXPECT_EQ(smoothed({"A", "B"}, 2), (Texts{"B", "B"}));
    Texts spaced{"A", "B", "A"};
    // The lone B sits on a word that is only a space, so it is left as it is.
    smoothSingleOccurrenceSpeakers(spaced, words({"w", " ", "w"}));
    EXPECT_EQ(spaced, (Texts{"A", "B", "A"}));
    Texts wrong{"A"};
    EXPECT_THROW(smoothSingleOccurrenceSpeakers(wrong, words({"w", "w"})), NIVRA::COMMON::VmsInvalidParameterException);
}

TEST(SpeakerSegmentation, TurnsEndAtSpeakerChangesAndLongPauses) {
    const Matrix none;
    std::vector<SpeakerSegment> segments;
    std::vector<WordTs> w = words({"hi", "there", "yes", "sure"});
    // The final argument turns beautification on, which edits the words themselves: a turn gets a
    // capital at its start and a full stop at its end. Empty matrices and spans are accepted when
    // there are no embeddings.
    splitIntoSpeakerSegments({"A", "A", "B", "B"}, w, none, {}, none, {}, segments, true);
    EXPECT_EQ(ranges(segments), (decltype(ranges(segments)){{0, 1}, {2, 3}}));
    EXPECT_EQ(texts(w), (Texts{"Hi", "there.", "Yes", "sure."}));

    // Without beautification a pause of more than 10 s cuts a turn, exactly 10 s does not.
    for (const auto& [pause, expected] : {std::pair{10.5, 2u}, std::pair{10.0, 1u}}) {
        // The pause falls before the last word, so 10.5 s gives segments of five words and one.
        // The segments vector is reused between calls, and the counts hold only if earlier results
        // are dropped.
        std::vector<WordTs> p = words({"a", "b", "c", "d", "e", "f"});
        for (std::size_t i = 5; i < p.size(); ++i) {
            p[i].start = p[4].end + pause;
            p[i].end = p[i].start + 0.5;
        }
        splitIntoSpeakerSegments(Texts(6, "A"), p, none, {}, none, {}, segments, false);
        ASSERT_EQ(segments.size(), expected) << pause;
        EXPECT_EQ(segments.back().speaker, "A");
    }

    // A turn of spaces only gives no segment; the indices still count every word.
    std::vector<WordTs> spaces = words({"x", " ", "  ", "y"});
    splitIntoSpeakerSegments({"A", "B", "B", "C"}, spaces, none, {}, none, {}, segments, false);
    EXPECT_EQ(ranges(segments), (decltype(ranges(segments)){{0, 0}, {3, 3}}));

    // One label for four words is refused.
    EXPECT_THROW(splitIntoSpeakerSegments({"A"}, w, none, {}, none, {}, segments, false),
                 NIVRA::COMMON::VmsInvalidParameterException);
}

TEST(SpeakerSegmentation, TurnEmbeddingsAverageTheOverlappingWindows) {
    // The overlap from 1.0 to 1.2 is split at its midpoint, 1.1.
    EXPECT_EQ(separateOverlappingSpans({{0.0, 1.2}, {1.0, 2.0}}), (EmbeddingSpans{{0.0, 1.1}, {1.1, 2.0}}));
    // Row r holds r + 1 in its first column, 1 in the second.
    Matrix embeddings(5, 2);
    for (std::uint64_t r = 0; r < 5; ++r) {
        embeddings[r][0] = static_cast<float>(r + 1);
        embeddings[r][1] = 1.0F;
    }
    // The mean is scaled to unit length, so the ratio of its columns is compared: it gives back
    // the average of r + 1. Both row bounds are inclusive, so rows 0 to 2 give (1 + 2 + 3) / 3 =
    // 2.
    const auto direction = [](const std::vector<float>& v) { return v.at(0) / v.at(1); };
    EXPECT_FLOAT_EQ(direction(meanEmbedding(0, 2, embeddings)), 2.0F);
    EXPECT_FLOAT_EQ(direction(meanEmbedding(0, 4, embeddings)), 3.0F);
    const std::vector<float> mean = meanEmbedding(0, 2, embeddings);
    EXPECT_NEAR(std::hypot(mean[0], mean[1]), 1.0, 1e-6);
    // A negative first row or a last row beyond the matrix gives an empty vector, not an
    // exception.
    EXPECT_TRUE(meanEmbedding(-1, 2, embeddings).empty());
    EXPECT_TRUE(meanEmbedding(0, 5, embeddings).empty());

    const EmbeddingSpans spans{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};
    // The positions carry over from the first segment to the second. Span {2, 3} overlaps both
    // segments, so the first call must not leave the position beyond it: rows 2 to 4 then average
    // (3 + 4 + 5) / 3 = 4.
    std::size_t position = 0;
    std::size_t auxPosition = 0;
    const Matrix none;
    const auto [first, firstAux] =
        computeSegmentEmbeddings(0.5, 2.5, embeddings, none, spans, {}, position, auxPosition);
    EXPECT_FLOAT_EQ(direction(first), 2.0F);
    EXPECT_TRUE(firstAux.empty());
    const auto [second, secondAux] =
        computeSegmentEmbeddings(2.5, 4.5, embeddings, none, spans, {}, position, auxPosition);
    EXPECT_FLOAT_EQ(direction(second), 4.0F);
}

TEST(SpeakerSegmentation, SoundEventsFromTheHarmonicMeanOfWindows) {
    const SedCfg cfg{0.5F, 2, 0};
    // The window {0.9, 0.1} has a harmonic mean of 2 / (1/0.9 + 1/0.1) = 0.18, below the
    // threshold, although its plain average is 0.5. Only the first window passes, and its end
    // frame is exclusive.
    const std::vector<FrameWordTs> events = SoundEventDetector::getTimestamps({0.9, 0.9, 0.1, 0.9}, cfg);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "[Laughter]");
    EXPECT_EQ(events[0].startFrame, 0);
    EXPECT_EQ(events[0].endFrame, 2);
    EXPECT_NEAR(events[0].confidence, 0.9, 1e-9);
    // Fewer frames than one window is no error, but a window of zero frames is.
    EXPECT_TRUE(SoundEventDetector::getTimestamps({0.9}, cfg).empty());
    EXPECT_THROW(SoundEventDetector::getTimestamps({0.9}, SedCfg{0.5F, 0, 0}), NIVRA::COMMON::VmsAssertException);

    // The gap is 8 - 5 = 3 frames, so a distance of 3 merges and 2 does not. The merged confidence
    // is the average of 0.6 and 0.8.
    const std::vector<FrameWordTs> apart{{"[Laughter]", 0, 5, 0.6, {}, false}, {"[Laughter]", 8, 13, 0.8, {}, false}};
    const auto merged = SoundEventDetector::mergeEventWindows(apart, 3);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].endFrame, 13);
    EXPECT_DOUBLE_EQ(merged[0].confidence, 0.7);
    EXPECT_EQ(SoundEventDetector::mergeEventWindows(apart, 2).size(), 2u);
    // A distance beyond the signed range merges as the largest one does.
    EXPECT_EQ(SoundEventDetector::mergeEventWindows(apart, 0xFFFFFFFFFFFFFFFFULL).size(), 1u);
}

TEST(SpeakerSegmentation, SoundEventWordsMergeByTimeWithSpeakersAndTags) {
    std::vector<WordTs> w = words({"one", "two"});
    const std::vector<WordTs> events{{"[Laughter]", 0.0, 0.2, 0.9, {}, false}, {"[Laughter]", 0.7, 0.8, 0.9, {}, false},
                                     {"[Laughter]", 5.0, 5.2, 0.9, {}, false}};
    mergeWordsByTime(events, w);
    EXPECT_EQ(texts(w), (Texts{"one", "[Laughter]", "[Laughter]", "two", "[Laughter]"}));
    Texts speakers{"A", "B"};
    std::vector<PcTag> t = tags({",U", ".L"});
    // An event takes the speaker of the word before it and the tag "OL", so both lists grow from
    // two entries to five.
    assignSpeakerLabelsToSoundEvents(w, speakers, t);
    EXPECT_EQ(speakers, (Texts{"A", "A", "A", "B", "B"}));
    EXPECT_EQ(tagTexts(t), (Texts{",U", "OL", "OL", ".L", "OL"}));

    // An event at the very start has no word before it and takes the first speaker. An empty tag
    // list stays empty.
    std::vector<WordTs> first{{"[Laughter]", 0.0, 0.1, 0.9, {}, false}, {"hi", 1.0, 1.2, 0.9, {}, false}};
    Texts one{"B"};
    std::vector<PcTag> noTags;
    assignSpeakerLabelsToSoundEvents(first, one, noTags);
    EXPECT_EQ(one, (Texts{"B", "B"}));
    EXPECT_TRUE(noTags.empty());

    // w holds two spoken words, so three speakers do not fit; the call must throw before it
    // changes the list.
    Texts wrong{"A", "B", "C"};
    std::vector<PcTag> t2 = tags({"OL", "OL"});
    EXPECT_THROW(assignSpeakerLabelsToSoundEvents(w, wrong, t2), NIVRA::COMMON::VmsInvalidParameterException);
    EXPECT_EQ(wrong.size(), 3u);
}
