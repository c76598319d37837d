/*
 * Checks the filter that folds clusters with a small share of the total speech time into a similar
 * longer cluster. Labels, intervals and embeddings run in parallel, one entry per item, and the
 * filter returns new labels. Duration decides which clusters are candidates, cosine similarity
 * decides whether and where they go, and the remaining labels are renumbered without gaps. A log
 * line tells whether any folding took place.
 */
#include <gtest/gtest.h>

#include <string>

#include "CapturedLog.h"
#include "ClusteringTestSupport.h"
#include "nivra-asr-processor/DurationBasedFilter.h"
#include "nivra-common/VmsException.h"

using NIVRA::Containers::Matrix;
using namespace NIVRA::ASR;

namespace {

constexpr const char* kWorked = "DurationBasedFilter worked.";

// The leading true marks the group as applied; the constructor refuses a group without it.
ShortClusterFilterCfg config(float durationThreshold, float speakerThreshold) {
    return {true, durationThreshold, speakerThreshold};
}

// One window of `seconds` per item, back to back; item i has embedding rows[i].
struct Items {
    // Needs at least one row, since the width is taken from the first, and rows of equal width,
    // since each is copied whole. There must be a duration for every row.
    Items(const std::vector<std::vector<float>>& rows, const std::vector<double>& seconds)
        : embeddings(rows.size(), rows.front().size()) {
        double start = 0.0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::copy(rows[i].begin(), rows[i].end(), embeddings[i]);
            times.emplace_back(start, start + seconds[i]);
            start += seconds[i];
        }
    }

    Matrix embeddings;
    std::vector<TimeInterval> times;
};

}  // namespace

TEST(DurationBasedFilterTest, RefusesAGroupThatIsNotApplied) {
    expectInvalid(
        [] {
            DurationBasedFilter({false, 0.1f, 0.5f});
        },
        "DurationBasedFilter should not be created if it is not applied");
}

TEST(DurationBasedFilterTest, RefusesInputsOfDifferentSizes) {
    const Items items({{1.0f, 0.0f}, {0.0f, 1.0f}}, {1.0, 1.0});
    const DurationBasedFilter filter(config(0.1f, 0.5f));
    const std::vector<TimeInterval> oneTime{{0.0, 1.0}};
    // Each call shortens a different input to one entry while the other two keep two, so a check
    // that compared just one pair of sizes would let one of them through.
    for (const auto& run : std::vector<std::function<void()>>{
             [&] { filter.filter(items.embeddings, items.times, {0}); },
             [&] {
                 filter.filter(items.embeddings, oneTime, {0, 1});
             },
             [&] {
                 filter.filter(Matrix(1, 2), items.times, {0, 1});
             },
         }) {
        expectInvalid(run, "The size of the cluster labels, timestamps and embeddings must be the same");
    }
}

TEST(DurationBasedFilterTest, CountsOverlapsWithThePreviousWindowOnce) {
    EXPECT_DOUBLE_EQ(clusterDuration({}), 0.0);
    // 1.5 for the first window, 2.25 - 1.5 = 0.75 for the part of the second beyond it, and 1.0
    // for the separate third: 3.25.
    EXPECT_DOUBLE_EQ(clusterDuration({{0.0, 1.5}, {0.75, 2.25}, {4.0, 5.0}}), 3.25);
    // A window inside the previous one adds a negative length, as the running
    // rule says.
    EXPECT_DOUBLE_EQ(clusterDuration({{0.0, 3.0}, {1.0, 2.0}}), 2.0);
}

TEST(DurationBasedFilterTest, LeavesLabelsAloneWithoutBothShortAndLongClusters) {
    const Items items({{1.0f, 0.0f}, {0.9f, 0.1f}, {0.0f, 1.0f}}, {1.0, 1.0, 1.0});
    struct Case {
        const char* name;
        std::vector<std::uint64_t> labels;
        float durationThreshold;
        std::vector<TimeInterval> times;
    };
    // The durations are compared as shares of the total. In the second case the clusters hold 2/3
    // and 1/3 of the time, both above 0.3. In the third the total is zero, so there are no shares
    // to form and the labels must come back untouched.
    const Case cases[] = {
        {"one cluster", {0, 0, 0}, 0.5f, items.times},
        {"every cluster long", {0, 0, 1}, 0.3f, items.times},
        {"no speech at all", {0, 0, 1}, 0.3f, {{1.0, 1.0}, {1.0, 1.0}, {2.0, 2.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CapturedLog log;
        // A speaker threshold of -1 is the lowest cosine possible, so unchanged labels here come
        // from the duration rule and not from low similarity.
        const DurationBasedFilter filter(config(c.durationThreshold, -1.0f));
        EXPECT_EQ(filter.filter(items.embeddings, c.times, c.labels), c.labels);
        EXPECT_EQ(log.count(kWorked), 0);
    }
}

TEST(DurationBasedFilterTest, FoldsShortClustersIntoTheMostSimilarLongOneAndRenumbers) {
    // Cluster 1 (0.5 s of 10.5) is short and close to cluster 0; cluster 3 is
    // short and close to nothing, so it stays; 0 and 2 are long.
    const Items items({{1.0f, 0.0f, 0.0f}, {0.9f, 0.1f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
                      {5.0, 0.5, 4.5, 0.5});
    const CapturedLog log;
    const DurationBasedFilter filter(config(0.1f, 0.5f));
    // With a threshold of 0.1 the shares are about 0.48, 0.05, 0.43 and 0.05. Item 1 has a cosine
    // of about 0.99 with cluster 0 and joins it. Cluster 3 has a cosine of 0 with both long
    // clusters and survives. Old labels 2 and 3 then close up to 1 and 2.
    EXPECT_EQ(filter.filter(items.embeddings, items.times, {0, 1, 2, 3}), (std::vector<std::uint64_t>{0, 0, 1, 2}));
    EXPECT_EQ(log.count(kWorked), 1);
}

TEST(DurationBasedFilterTest, FoldsOnlyAboveTheSpeakerThresholdAndTheLowerLabelWinsATie) {
    // The short cluster 2 is equally similar (cosine 0.5 exactly) to clusters 0 and 1.
    const Items items({{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}}, {5.0, 5.0, 0.5});
    struct Case {
        float speakerThreshold;
        std::vector<std::uint64_t> expected;
    };
    // The comparison is strict: 0.5 exceeds 0.4, so the item folds into cluster 0, the lower of
    // the two tied labels, but 0.5 does not exceed 0.5, so there it keeps label 2.
    for (const Case& c : {Case{0.4f, {0, 1, 0}}, Case{0.5f, {0, 1, 2}}}) {
        SCOPED_TRACE(c.speakerThreshold);
        const DurationBasedFilter filter(config(0.2f, c.speakerThreshold));
        EXPECT_EQ(filter.filter(items.embeddings, items.times, {0, 1, 2}), c.expected);
    }
}
