#include "nivra-asr-processor/NamesGrouper.h"

#include <gtest/gtest.h>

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
    std::vector<WordTs> w;
    for (const auto& [name, confidence] : names) w.push_back({name, 0.0, 0.5, confidence, {}, false});
    NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(w, std::vector<PcTag>(w.size(), PcTag{'O', 'U'}));
    return hotwords(w);
}

}  // namespace

TEST(NamesGrouper, SimilarityCountsTheLongestBlocksFirst) {
    EXPECT_NEAR(NamesGrouper::nameSimilarity("jonny", "johnny"), 10.0 / 11.0, 1e-6);
    EXPECT_NEAR(NamesGrouper::nameSimilarity("anne", "annette"), 8.0 / 11.0, 1e-6);
    EXPECT_NEAR(NamesGrouper::nameSimilarity("katie", "katy"), 6.0 / 9.0, 1e-6);
    EXPECT_FLOAT_EQ(NamesGrouper::nameSimilarity("", ""), 1.0F);
    EXPECT_FLOAT_EQ(NamesGrouper::nameSimilarity("", "x"), 0.0F);
}

TEST(NamesGrouper, SpellsAClusterByItsMostConfidentName) {
    std::vector<WordTs> w = words({"jonny", "said", "johnny", "jonny"});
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
    EXPECT_EQ(group({{"ann", 0.5}, {"anni", 0.7}}), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(group({{"monday", 0.5}, {"mondays", 0.7}}), (std::vector<std::string>{"", ""}));
    // Split by length after clustering, and too far apart to cluster.
    EXPECT_EQ(group({{"anne", 0.5}, {"annette", 0.7}}), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(group({{"katie", 0.5}, {"katy", 0.7}}), (std::vector<std::string>{"", ""}));
}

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
    w[0].hotword = "Jonni";
    w[1].confidence = 0.7;
    NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(w, tags({"OU", "OU"}));
    EXPECT_EQ(hotwords(w), (std::vector<std::string>{"Jonni", "Jonni"}));
}

TEST(NamesGrouper, RefusesTagsOfAnotherSizeAndTooManyNamesBeforeAnyChange) {
    std::vector<WordTs> w = words({"jonny", "johnny"});
    EXPECT_THROW(NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(w, tags({"OU"})),
                 NIVRA::COMMON::VmsInvalidParameterException);
    std::vector<WordTs> none;
    EXPECT_NO_THROW(NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(none, {}));

    // More names than the clustering takes: refused before the n x n matrix is built.
    std::vector<WordTs> many;
    for (std::uint32_t i = 0; i < 65536; ++i) many.push_back({"name" + std::to_string(i), 0, 0, 0.5, {}, false});
    const std::vector<PcTag> capitalised(many.size(), PcTag{'O', 'U'});
    EXPECT_THROW(NamesGrouper(0.3F, 0.8F, 0.65F, 4).groupNames(many, capitalised),
                 NIVRA::COMMON::VmsInvalidParameterException);
}
