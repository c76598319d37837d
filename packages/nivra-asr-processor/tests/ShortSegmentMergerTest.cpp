/*
 * Checks how short speech items are given to the speaker of their neighbours and joined with them.
 * ShortSegmentMerger::predict is tested with windows, labels and a clusterer, and its two helpers
 * alone: one averages the window embeddings that cover an item, the other compares each averaged
 * row with the next. The table of predict cases starts from config(), under which the merge
 * happens, and changes a setting or the speakers from there.
 */
#include <gtest/gtest.h>

#include <string>

#include "CapturedLog.h"
#include "ClusteringTestSupport.h"
#include "nivra-asr-processor/ShortSegmentMerger.h"
#include "nivra-common/VmsException.h"

using NIVRA::COMMON::VmsAssertException;
using NIVRA::Containers::Matrix;
using namespace NIVRA::ASR;

namespace {

// Settings under which a 0.5 s item between items of one speaker is merged. Tests change single
// fields of their own copy.
ShortSegmentMergerCfg config() {
    ShortSegmentMergerCfg cfg{};
    cfg.apply = true;
    cfg.durationThreshold = 0.8f;
    cfg.mergeThreshold = 1.5f;
    cfg.delta = 0.1f;
    cfg.excludeCorners = false;
    cfg.minNumberOfSpeechItems = 3;
    return cfg;
}

// Windows of 1 s every 0.5 s. Speaker 0 is the axis (1, 0); speaker 1 is a weak
// embedding pointing elsewhere, so an item around one of its windows, averaged
// over the windows that cover it, still points at speaker 0.
struct Windows {
    explicit Windows(const std::vector<std::uint64_t>& speakers) : labels(speakers), embeddings(speakers.size(), 2) {
        for (std::size_t i = 0; i < speakers.size(); ++i) {
            times.emplace_back(0.5 * static_cast<double>(i), 0.5 * static_cast<double>(i) + 1.0);
            if (speakers[i] == 0) {
                embeddings[i][0] = 1.0f;
            } else {
                // This vector has length 0.2 and a cosine of 0.6 to the axis. Averaged with one
                // window of speaker 0 on each side it becomes about (0.707, 0.053), whose cosine
                // to the axis is above 0.99.
                embeddings[i][0] = 0.12f;
                embeddings[i][1] = 0.16f;
            }
        }
    }

    std::vector<std::uint64_t> labels;
    Matrix embeddings;
    std::vector<TimeInterval> times;
};

}  // namespace

TEST(ShortSegmentMergerTest, RefusesAGroupThatIsNotApplied) {
    ShortSegmentMergerCfg cfg = config();
    cfg.apply = false;
    expectInvalid([&] { ShortSegmentMerger{cfg}; }, "ShortSegmentMergerCfg should not be created if it is not applied");
}

TEST(ShortSegmentMergerTest, GivesAShortItemBetweenOneSpeakersItemsToThatSpeaker) {
    const std::vector<SpeakerTurn> merged{{0.0, 3.0, "speaker_0"}};
    // Item borders lie in the middle of the overlap of two windows: [0.5, 1.5] and [1.0, 2.0]
    // share 1.0 to 1.5, so the border is 1.25. Neighbouring items of one speaker are joined even
    // when the short item stays.
    const std::vector<SpeakerTurn> kept{{0.0, 1.25, "speaker_0"}, {1.25, 1.75, "speaker_1"}, {1.75, 3.0, "speaker_0"}};
    struct Case {
        const char* name;
        std::vector<std::uint64_t> speakers;
        void (*change)(ShortSegmentMergerCfg&);
        std::vector<SpeakerTurn> expected;
    };
    // The short item lasts 0.5 s, so a durationThreshold of 0.5 spares it: it must be strictly
    // shorter. The five windows give five items, below a minimum of 6, and these come back
    // unjoined with the bare label instead of the "speaker_" name.
    const Case cases[] = {
        {"merged", {0, 0, 1, 0, 0}, [](ShortSegmentMergerCfg&) {}, merged},
        {"the first item, neighboured by the second alone", {1, 0, 0, 0, 0}, [](ShortSegmentMergerCfg&) {}, merged},
        {"exactly durationThreshold long",
         {0, 0, 1, 0, 0},
         [](ShortSegmentMergerCfg& c) { c.durationThreshold = 0.5f; },
         kept},
        {"not closer to the neighbours by delta",
         {0, 0, 1, 0, 0},
         [](ShortSegmentMergerCfg& c) { c.delta = 0.5f; },
         kept},
        {"neighbours too dissimilar", {0, 0, 1, 0, 0}, [](ShortSegmentMergerCfg& c) { c.mergeThreshold = 2.5f; }, kept},
        {"too few items",
         {0, 0, 1, 0, 0},
         [](ShortSegmentMergerCfg& c) { c.minNumberOfSpeechItems = 6; },
         {{0.0, 0.75, "0"}, {0.75, 1.25, "0"}, {1.25, 1.75, "1"}, {1.75, 2.25, "0"}, {2.25, 3.0, "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortSegmentMergerCfg cfg = config();
        c.change(cfg);
        const Windows windows(c.speakers);
        // Must exist before predict runs to catch its messages. The merge message is expected only
        // where the result is a single turn.
        const CapturedLog log;
        const std::vector<SpeakerTurn> turns = ShortSegmentMerger(cfg).predict(
            windows.embeddings, windows.times, windows.labels, agglomerativeClusterer());
        expectTurns(turns, c.expected);
        EXPECT_EQ(log.count("Short segment merger worked"), c.expected.size() == 1 ? 1 : 0);
    }
}

TEST(ShortSegmentMergerTest, ASingleItemComesBackUnmerged) {
    ShortSegmentMergerCfg cfg = config();
    // A minimum of 0 keeps the item count from deciding the case, so the single item comes back
    // because it has no neighbour.
    cfg.minNumberOfSpeechItems = 0;
    const Windows windows({1});
    expectTurns(
        ShortSegmentMerger(cfg).predict(windows.embeddings, windows.times, windows.labels, agglomerativeClusterer()),
        {{0.0, 1.0, "1"}});
}

TEST(ShortSegmentMergerTest, AveragesTheWindowsThatCoverEachItem) {
    // Window j is [j, j + 1] with embedding j squared.
    Matrix embeddings(6, 1);
    std::vector<TimeInterval> times;
    for (std::uint64_t j = 0; j < 6; ++j) {
        embeddings[j][0] = static_cast<float>(j * j);
        times.emplace_back(static_cast<double>(j), static_cast<double>(j + 1));
    }
    struct Case {
        SpeakerTurn item;
        bool excludeCorners;
        float mean;
    };
    // The item from 0.5 to 3.5 is covered by windows 0 to 3: (0 + 1 + 4 + 9) / 4 = 3.5, and four
    // windows are too few to drop the corners. Up to 4.5 there are five, 30 / 5 = 6, or 14 / 3
    // without the first and last. For 1.0 to 2.0, window 0 touches the start and counts, window 2
    // touches the end and does not: (0 + 1) / 2 = 0.5.
    const Case cases[] = {
        {{0.5, 3.5, "0"}, false, 3.5f}, {{0.5, 3.5, "0"}, true, 3.5f},  // four windows, all kept
        {{0.5, 4.5, "0"}, false, 6.0f}, {{0.5, 4.5, "0"}, true, 14.0f / 3.0f},
        {{1.0, 2.0, "0"}, false, 0.5f},  // a window touching the start covers it too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.item.end) + (c.excludeCorners ? " without corners" : ""));
        const Matrix means = computeEmbeddingsForSpeechItems(embeddings, times, {c.item}, c.excludeCorners);
        ASSERT_EQ(means.rows(), 1u);
        EXPECT_FLOAT_EQ(means[0][0], c.mean);
    }
}

TEST(ShortSegmentMergerTest, RefusesItemsOutOfOrderOrWithoutWindows) {
    const Matrix embeddings(2, 1, {1.0f, 2.0f});
    const std::vector<TimeInterval> times{{0.0, 1.0}, {1.0, 2.0}};
    expectInvalid(
        [&] {
            // The second item starts at 0.5, before the first one's 1.0.
            computeEmbeddingsForSpeechItems(embeddings, times, {{1.0, 2.0, "0"}, {0.5, 1.0, "0"}}, false);
        },
        "Speech items are not increasing");
    try {
        // The last window ends at 2.0, so nothing covers an item that starts at 2.5 and there is
        // nothing to average.
        computeEmbeddingsForSpeechItems(embeddings, times, {{2.5, 3.0, "0"}}, false);
        ADD_FAILURE() << "accepted";
    } catch (const VmsAssertException& e) {
        const std::string report = e.what();
        EXPECT_NE(report.find("Assertion failed: No embeddings for speech item\n"), std::string::npos) << report;
        // The reported line number is part of the expectation, so the test fails when the report
        // names another line.
        EXPECT_NE(report.find("Line: 59\n"), std::string::npos) << report;
    }
}

TEST(ShortSegmentMergerTest, ComparesEachItemWithTheNext) {
    // Rows one and two point the same way with different lengths and still give 1, so only the
    // direction counts; rows two and three are at right angles and give 0. Three rows make two
    // pairs, and a single row makes none.
    const Matrix embeddings(3, 2, {1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f});
    const std::vector<float> similarities = adjacentSimilarities(embeddings);
    ASSERT_EQ(similarities.size(), 2u);
    EXPECT_FLOAT_EQ(similarities[0], 1.0f);
    EXPECT_FLOAT_EQ(similarities[1], 0.0f);
    EXPECT_TRUE(adjacentSimilarities(Matrix(1, 2)).empty());
}
