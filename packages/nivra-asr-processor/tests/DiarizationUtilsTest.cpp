/*
 * Checks how words get a speaker from a list of turns sorted by time. A word goes to the turn it
 * shares the most time with, and when it meets none, to the nearest turn. The first test aligns
 * words one at a time, the second sends a sorted list through a single call, and the last covers
 * the errors and the closed-range overlap test underneath.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nivra-asr-processor/DiarizationUtils.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::COMMON::VmsInvalidRangeException;

namespace {

// The text is the same for all words because alignment is judged here by times alone.
WordTs word(double start, double end) {
    WordTs w;
    w.text = "w";
    w.start = start;
    w.end = end;
    return w;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(DiarizationUtilsTest, WordsTakeTheSpeakerOfTheirLongestOverlap) {
    // The gaps from 4 to 6 and from 8 to 9 give the cases between turns somewhere to fall.
    const std::vector<SpeakerTurn> turns{
        {0.0, 2.0, "speaker_0"}, {2.0, 4.0, "speaker_1"}, {6.0, 8.0, "speaker_0"}, {9.0, 10.0, "speaker_2"}};
    // Worked numbers: 1.8 to 2.5 shares 0.2 s with the first turn and 0.5 s with the second, so
    // the second wins. 5.0 to 5.5 lies 1.0 s after one turn and 0.5 s before the next, so the
    // later one wins. 8.25 to 8.75 is 0.25 s from both neighbours; these values are exact in
    // binary, so the tie is a real one and goes to the later turn, whereas a tie in shared time
    // goes to the earlier.
    const struct {
        const char* name;
        WordTs word;
        std::string speaker;
    } cases[] = {
        {"inside one turn", word(0.5, 1.0), "speaker_0"},
        {"spans two, longer second", word(1.8, 2.5), "speaker_1"},
        {"spans two, equal: earlier", word(1.5, 2.5), "speaker_0"},
        // Closed ranges: touching counts; the turn it shares time with wins.
        {"touches the next turn", word(3.5, 6.0), "speaker_1"},
        {"between turns, nearer later", word(5.0, 5.5), "speaker_0"},
        {"between turns, nearer earlier", word(4.2, 4.5), "speaker_1"},
        {"between turns, equal gaps: later", word(8.25, 8.75), "speaker_2"},
        {"after the last turn", word(11.0, 12.0), "speaker_2"},
        // Only touching turns: zero shared time everywhere, the first turn's speaker.
        {"only touches", word(2.0, 2.0), "speaker_0"},
        {"ends where a turn starts", word(5.0, 6.0), "speaker_0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(alignWordsWithSpeakersWithMaxOverlap({c.word}, turns), Names{c.speaker});
    }
}

TEST(DiarizationUtilsTest, AlignsAStreamOfWordsWithOneCursor) {
    const std::vector<SpeakerTurn> turns{{0.0, 1.0, "speaker_0"}, {1.0, 3.0, "speaker_1"}, {5.0, 6.0, "speaker_0"}};
    // 0.6 to 1.5 shares 0.4 s with the first turn and 0.5 s with the second. 3.2 to 3.5 is 0.2 s
    // past the second turn, while 4.6 to 4.9 is 0.1 s before the third. The last word starts after
    // all turns and takes the final speaker.
    const std::vector<WordTs> words{word(0.0, 0.5), word(0.6, 1.5), word(1.5, 2.0), word(3.2, 3.5),
                                    word(4.6, 4.9), word(5.0, 6.0), word(7.0, 7.5)};
    EXPECT_EQ(alignWordsWithSpeakersWithMaxOverlap(words, turns),
              (Names{"speaker_0", "speaker_1", "speaker_1", "speaker_1", "speaker_0", "speaker_0", "speaker_0"}));
    // No words is a valid input with an empty answer; words without turns are an error, as the
    // next test shows.
    EXPECT_TRUE(alignWordsWithSpeakersWithMaxOverlap({}, turns).empty());
}

TEST(DiarizationUtilsTest, RefusesBadInput) {
    const std::vector<SpeakerTurn> turns{{0.0, 1.0, "speaker_0"}};
    // The checks raise two exception types, so both are caught and compared by message. Another
    // type escapes the helper and fails the test.
    const auto expectMessage = [](const auto& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "accepted: " << message;
        } catch (const VmsInvalidParameterException& e) {
            EXPECT_EQ(e.what(), message);
        } catch (const VmsInvalidRangeException& e) {
            EXPECT_EQ(e.what(), message);
        }
    };
    expectMessage([] { alignWordsWithSpeakersWithMaxOverlap({word(0, 1)}, {}); },
                  "alignWordsWithSpeakersWithMaxOverlap(): Labels are empty");
    expectMessage([] { getMaxOverlap(word(0, 1), {}); }, "getMaxOverlap(): overlapLines is empty");
    // getMaxOverlap does not fall back to the nearest turn: a word from 2 to 3 against a turn from
    // 0 to 1 is an error here, while the alignment function gives such a word a speaker.
    expectMessage([&] { getMaxOverlap(word(2, 3), turns); }, "getMaxOverlap(): Ranges do not overlap");
    expectMessage([&] { alignWordsWithSpeakersWithMaxOverlap({word(0.8, 0.5)}, turns); },
                  "rangesOverlap(): Invalid ranges provided.");
    // The ranges 0 to 1 and 1 to 2 share just the point 1, which counts as an overlap.
    EXPECT_TRUE(rangesOverlap(0, 1, 1, 2));
    EXPECT_FALSE(rangesOverlap(0, 1, 1.5, 2));
    EXPECT_FALSE(rangesOverlap(3, 4, 1.5, 2));
}
