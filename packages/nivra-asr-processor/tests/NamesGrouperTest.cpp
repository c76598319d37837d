/*
 * Checks how NamesGrouper gives one spelling to similar names that were recognised with doubt. The
 * words and their tags go in as two lists of equal length, and the result comes back in each
 * word's hotword field, where an empty text means that the word keeps its spelling. The tests go
 * from the similarity measure through the choice of candidates and the spelling of a cluster to
 * the limits on how much one call groups. Most of them share one set of constructor values, so
 * their expected results depend on those numbers.
 */
#include "nivra-asr-processor/NamesGrouper.h"

#include <gtest/gtest.h>

#include <set>

#include "CapturedLog.h"
#include "TextTestSupport.h"
#include "nivra-common/VmsException.h"

using namespace NIVRA::ASR;
using namespace NIVRA::ASR::TextTest;

namespace {

std::vector<std::string> hotwords(const std::vector<WordTs>& words) {
    std::vector<std::string> out;
    for (const WordTs& word : words) out.push_back(word.hotword);
    return out;
}

// Each name once, capitalised, with its confidence.
std::vector<std::string> group(const std::vector<std::pair<std::string, double>>& names) {
    // Each name gets the tag {'O', 'U'}, so capitalisation never rules a name out here and only
    // its text and confidence decide.
    std::vector<WordTs> w;
    for (const auto& [name, confidence] : names) w.push_back({name, 0.0, 0.5, confidence, {}, false});
    NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(w, std::vector<PcTag>(w.size(), PcTag{'O', 'U'}));
    return hotwords(w);
}

}  // namespace

TEST(NamesGrouper, SimilarityCountsTheLongestBlocksFirst) {
    // Twice the matched letters over the sum of both lengths. "nny" is matched first, then "jo" to
    // its left: 2 * 5 / 11.
    EXPECT_NEAR(NamesGrouper::nameSimilarity("jonny", "johnny"), 10.0 / 11.0, 1e-6);
    // "ann" and then "e" match, giving 2 * 4 / 11, about 0.73.
    EXPECT_NEAR(NamesGrouper::nameSimilarity("anne", "annette"), 8.0 / 11.0, 1e-6);
    // Only "kat" matches, giving 2 * 3 / 9, about 0.67.
    EXPECT_NEAR(NamesGrouper::nameSimilarity("katie", "katy"), 6.0 / 9.0, 1e-6);
    // Two empty texts count as equal; the formula alone would be 0 / 0.
    EXPECT_FLOAT_EQ(NamesGrouper::nameSimilarity("", ""), 1.0F);
    EXPECT_FLOAT_EQ(NamesGrouper::nameSimilarity("", "x"), 0.0F);
}

TEST(NamesGrouper, SpellsAClusterByItsMostConfidentName) {
    std::vector<WordTs> w = words({"jonny", "said", "johnny", "jonny"});
    // johnny has the highest confidence, so its spelling wins although jonny occurs more often.
    w[0].confidence = w[3].confidence = 0.5;
    w[2].confidence = 0.7;
    const std::vector<PcTag> t = tags({"OU", "OL", "OU", "OL"});
    NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(w, t);
    // The 'L'-tagged jonny and johnny itself stay as they are.
    EXPECT_EQ(hotwords(w), (std::vector<std::string>{"Johnny", "", "", ""}));
}

TEST(NamesGrouper, OnlyUncertainCapitalisedNamesAreCandidates) {
    // Too confident, too short, a calendar word, or one name alone: nothing changes.
    EXPECT_EQ(group({{"jonny", 0.5}, {"johnny", 0.85}}), (std::vector<std::string>{"", ""}));
    // ann has three letters, below the minimum of four passed to the constructor, which leaves
    // anni without a partner.
    EXPECT_EQ(group({{"ann", 0.5}, {"anni", 0.7}}), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(group({{"monday", 0.5}, {"mondays", 0.7}}), (std::vector<std::string>{"", ""}));
    // Split by length after clustering, and too far apart to cluster.
    EXPECT_EQ(group({{"anne", 0.5}, {"annette", 0.7}}), (std::vector<std::string>{"", ""}));
    // The similarity of 0.67 is too low to join these two, while the 0.73 of the pair above still
    // was enough.
    EXPECT_EQ(group({{"katie", 0.5}, {"katy", 0.7}}), (std::vector<std::string>{"", ""}));
}

// The first johnny is tagged 'U' and each added one 'L'. Four added make a share of 1 / 5, which
// still counts as a name; five make 1 / 6, johnny drops out, and jonny has nobody left to be
// grouped with.
TEST(NamesGrouper, ACapitalisedShareOfOneInFiveIsEnough) {
    const auto run = [](std::size_t lower) {
        std::vector<WordTs> w{{"johnny", 0, 0, 0.7, {}, false}, {"jonny", 0, 0, 0.5, {}, false}};
        std::vector<PcTag> t{{'O', 'U'}, {'O', 'U'}};
        for (std::size_t i = 0; i < lower; ++i) {
            w.push_back({"johnny", 0, 0, 0.7, {}, false});
            t.push_back({'O', 'L'});
        }
        NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(w, t);
        return w[1].hotword;
    };
    EXPECT_EQ(run(4), "Johnny");
    EXPECT_EQ(run(5), "");
}

TEST(NamesGrouper, AHotwordTextSpellsItsCluster) {
    std::vector<WordTs> w = words({"jonny", "johnny"});
    w[0].confidence = 0.3;
    // A hotword that is already set outranks confidence: Jonni spells the cluster although its
    // word has 0.3 against 0.7, and johnny takes it over too.
    w[0].hotword = "Jonni";
    w[1].confidence = 0.7;
    NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(w, tags({"OU", "OU"}));
    EXPECT_EQ(hotwords(w), (std::vector<std::string>{"Jonni", "Jonni"}));
}

TEST(NamesGrouper, RefusesTagsOfAnotherSizeBeforeAnyChange) {
    std::vector<WordTs> w = words({"jonny", "johnny"});
    EXPECT_THROW(NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(w, tags({"OU"})),
                 NIVRA::COMMON::VmsInvalidParameterException);
    // The sizes are compared before anything is written, so a refused call leaves no half-changed
    // list.
    EXPECT_EQ(hotwords(w), (std::vector<std::string>{"", ""}));
    // Two empty lists have equal sizes and are valid input.
    std::vector<WordTs> none;
    EXPECT_NO_THROW(NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(none, {}));
}

namespace {

// Distinct names said once, of the given number of random letters.
std::vector<std::string> randomNames(std::size_t count, std::size_t letters) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    std::uint32_t seed = 3;
    while (names.size() < count) {
        std::string name;
        while (name.size() < letters) {
            seed = seed * 1103515245U + 12345U;
            // Uses the upper bits, since the low bits of such a generator repeat after a short
            // period.
            name.push_back(static_cast<char>('a' + (seed >> 16) % 26));
        }
        // A repeated name is dropped and the loop draws again. This ends quickly as long as count
        // is far below 26^letters; for four letters that is 456976.
        if (seen.insert(name).second)
            names.push_back(name);
    }
    return names;
}

}  // namespace

// One call groups at most kMaxNames names of kMaxTotalNameBytes between them, those
// said most often, and no word longer than kMaxNameBytes: the rest keep their
// spelling, and one warning says so.
TEST(NamesGrouper, NamesBeyondTheBoundsKeepTheirSpelling) {
    std::vector<WordTs> w;
    const auto say = [&w](const std::string& text, double confidence) {
        w.push_back({text, 0.0, 0.5, confidence, {}, false});
    };
    for (const std::string& name : randomNames(NamesGrouper::kMaxNames + 500, 4))
        say(name, 0.5);
    // Said three times each, late in the stream: grouped.
    for (int i = 0; i < 3; ++i) {
        // These come after more names than one call accepts, so they are grouped only if the
        // selection goes by number of occurrences and not by position.
        say("jonny", 0.5);
        say("johnny", 0.7);
    }
    // Said once and last: beyond the bound.
    say("katherine", 0.5);
    say("katherina", 0.7);
    // Longer than any name.
    const std::string longName(NamesGrouper::kMaxNameBytes, 'q');
    // One byte over the limit. The two differ only in the last letter and would surely be grouped
    // if length did not exclude them.
    say(longName + "x", 0.5);
    say(longName + "y", 0.7);
    CapturedLog log;
    NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(w, std::vector<PcTag>(w.size(), PcTag{'O', 'U'}));
    const std::size_t n = w.size();
    // The last ten words are three pairs of jonny and johnny, the katherine pair and the two long
    // words, so n - 10 is the first jonny. The loop below starts at n - 5, the last johnny, which
    // already has its cluster's spelling.
    EXPECT_EQ(w[n - 10].hotword, "Johnny");
    for (std::size_t i = n - 5; i < n; ++i)
        EXPECT_EQ(w[i].hotword, "") << w[i].text;
    using Lines = std::vector<std::pair<std::string, CapturedLog::Level>>;
    // 1500 random names and four more make 1504 candidates. The overlong words are counted apart,
    // and comparing the whole list proves that there is one warning only.
    EXPECT_EQ(log.lines,
              (Lines{{"NamesGrouper::groupNames: 1504 candidate names, 1000 grouped; 2 words longer than 32 bytes "
                      "left out",
                      CapturedLog::Level::Warning}}));

    // Long names reach the bound of bytes first.
    std::vector<WordTs> longer;
    // 200 names of 30 bytes take 6000 bytes and one more no longer fits, so the byte limit stops
    // the selection well before the limit on names.
    for (const std::string& name : randomNames(300, 30))
        longer.push_back({name, 0.0, 0.5, 0.5, {}, false});
    // The same capture stays active for the second call, so the first warning has to go.
    log.lines.clear();
    NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(longer, std::vector<PcTag>(longer.size(), PcTag{'O', 'U'}));
    EXPECT_EQ(log.lines, (Lines{{"NamesGrouper::groupNames: 300 candidate names, 200 grouped; 0 words longer than "
                                 "32 bytes left out",
                                 CapturedLog::Level::Warning}}));
}
