#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "nivra-asr-processor/KMeans.h"
#include "nivra-common/VmsException.h"

using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::Containers::Matrix;
using namespace NIVRA::ASR;
using Labels = std::vector<std::uint64_t>;

TEST(KMeansTest, ShiftRegisterRunsThroughEveryNonZeroState) {
    KMeansRandom random;
    for (std::uint16_t expected : {32769, 49152, 24576, 12288, 38912})
        EXPECT_EQ(random.draw(), expected);
    KMeansRandom full;
    std::set<std::uint16_t> seen;
    for (int i = 0; i < 65535; ++i)
        seen.insert(full.draw());
    EXPECT_EQ(seen.size(), 65535u);
    EXPECT_EQ(seen.count(0), 0u);
    EXPECT_EQ(full.draw(), KMeansRandom::kSeed);
}

TEST(KMeansTest, DrawsUniformValuesAndRows) {
    KMeansRandom random;
    const std::vector<float> samples = uniformSamples(random, 3);
    EXPECT_EQ(samples, (std::vector<float>{32769.0f / 65535.0f, 49152.0f / 65535.0f, 24576.0f / 65535.0f}));
    EXPECT_EQ(KMeansRandom(65535).uniform(), 1.0f);
    // 32769 x 10 / 65535 = 5.0002; the largest state would reach the row count.
    EXPECT_EQ(KMeansRandom().row(10), 5u);
    EXPECT_EQ(KMeansRandom(65535).row(4), 3u);
    EXPECT_EQ(KMeansRandom(1).row(4), 0u);
}

TEST(KMeansTest, SquaredDistancesBetweenRows) {
    const Matrix a(2, 2, {0, 0, 1, 2});
    const Matrix b(3, 2, {0, 0, 3, 4, -1, 2});
    const Matrix d = squaredDistances(a, b);
    ASSERT_EQ(d.rows(), 2u);
    ASSERT_EQ(d.cols(), 3u);
    EXPECT_EQ(std::vector<float>(d.data(), d.data() + 6), (std::vector<float>{0, 25, 5, 5, 8, 4}));
    try {
        squaredDistances(a, Matrix(1, 3));
        ADD_FAILURE() << "accepted";
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(),
                     "The number of features in the first matrix must be equalto the number of features in the second "
                     "matrix, but\n\tthe number of features in the first matrix is:      2\n\tand the number of "
                     "features in the second matrix is: 3");
    }
}

TEST(KMeansTest, InitialisationStartsAtTheSeedsRow) {
    Matrix x(10, 1);
    for (std::uint64_t i = 0; i < 10; ++i)
        x[i][0] = static_cast<float>(i * i);
    KMeansRandom random;
    const Matrix centres = kMeansPlusPlusInit(x, 1, 3, random);
    ASSERT_EQ(centres.rows(), 1u);
    EXPECT_EQ(centres[0][0], 25.0f);
}

TEST(KMeansTest, DrawPastTheLastRunningSumTakesTheLastRow) {
    // The first centre is row 3 (state 65534) and the one trial draws 1.0 (state
    // 65535), so it asks for the whole potential. The two tiny distances vanish in
    // the running float sums but lift the potential, summed in doubles, one step
    // above the last running sum: no row reaches the draw.
    const float tiny = std::sqrt(0.4f * std::ldexp(1.0f, -23));
    const Matrix x(4, 1, {1.0f, tiny, tiny, 0.0f});
    KMeansRandom random(65534);
    const Matrix centres = kMeansPlusPlusInit(x, 2, 1, random);
    ASSERT_EQ(centres.rows(), 2u);
    EXPECT_EQ(centres[0][0], 0.0f);
    EXPECT_EQ(centres[1][0], 0.0f);
}

TEST(KMeansTest, ClustersSeparatedGroupsTheSameWayEveryRun) {
    // Interleaved groups around 0, 10 and 20 in two dimensions.
    Matrix x(12, 2);
    for (std::uint64_t i = 0; i < 12; ++i) {
        x[i][0] = 10.0f * static_cast<float>(i % 3) + 0.1f * static_cast<float>(i / 3);
        x[i][1] = 0.05f * static_cast<float>(i);
    }
    const Labels labels = kMeans(x, 3, 2, 1e-4f, 100);
    ASSERT_EQ(labels.size(), 12u);
    for (std::uint64_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(labels[i], 3u);
        EXPECT_EQ(labels[i], labels[i % 3]);
    }
    EXPECT_EQ(std::set<std::uint64_t>(labels.begin(), labels.end()).size(), 3u);
    EXPECT_EQ(kMeans(x, 3, 2, 1e-4f, 100), labels);
}

TEST(KMeansTest, DegenerateRunsLabelEverythingZero) {
    const Matrix x(4, 1, {0, 1, 10, 11});
    EXPECT_EQ(kMeans(x, 1, 2, 0.0f, 10), (Labels{0, 0, 0, 0}));
    EXPECT_EQ(kMeans(x, 2, 2, 0.0f, 0), (Labels{0, 0, 0, 0}));
    // Equal rows give equal centres: the second cluster is left empty and re-seeded,
    // and the labels still come from the assignment.
    const Matrix same(3, 2, {1, 1, 1, 1, 1, 1});
    EXPECT_EQ(kMeans(same, 2, 2, 0.0f, 3), (Labels{0, 0, 0}));
    // A second centre needs at least one candidate.
    EXPECT_THROW(kMeans(x, 2, 0, 0.0f, 10), NIVRA::COMMON::VmsAssertException);
}
