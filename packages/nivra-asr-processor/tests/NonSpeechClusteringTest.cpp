#include <gtest/gtest.h>

#include <string>

#include "CapturedLog.h"
#include "ClusteringTestSupport.h"
#include "nivra-asr-processor/NonSpeechClustering.h"
#include "nivra-common/VmsException.h"

using NIVRA::Containers::Matrix;
using namespace NIVRA::ASR;

namespace {

constexpr const char* kWorked = "Non-speech clustering worked";

NonSpeechClusteringCfg config(float badEmbsPercent) {
    // Non-speech: below a tenth of the loudest energy, or shorter than 0.5 s.
    return {true, 0.1f, 0.5f, badEmbsPercent};
}

Matrix rows(const std::vector<std::vector<float>>& values) {
    Matrix m(values.size(), values.front().size());
    for (std::size_t i = 0; i < values.size(); ++i)
        std::copy(values[i].begin(), values[i].end(), m[i]);
    return m;
}

const SpeechItemProperties kSpeech{16000, 1.0f};
const SpeechItemProperties kQuiet{16000, 0.01f};
const SpeechItemProperties kShort{4000, 1.0f};

}  // namespace

TEST(NonSpeechClusteringTest, RefusesAGroupThatIsNotAppliedAndMissingProperties) {
    expectInvalid(
        [] {
            NonSpeechClustering({false, 0.1f, 0.5f, 0.5f});
        },
        "NonSpeechClusteringCfg should not be created if it is not applied");
    const NonSpeechClustering clustering(config(0.5f));
    expectInvalid([&] { clustering.predict(Matrix(2, 2), {kSpeech}, agglomerativeClusterer()); },
                  "Embeddings and properties should have the same size");
}

TEST(NonSpeechClusteringTest, WithoutNonSpeechItemsClustersLikeTheSpectralClusterer) {
    const Matrix embeddings = rows({{1, 0}, {0, 1}, {1, 0.1f}, {0.1f, 1}});
    const CapturedLog log;
    const NonSpeechClustering clustering(config(0.0f));
    EXPECT_EQ(clustering.predict(embeddings, {kSpeech, kSpeech, kSpeech, kSpeech}, agglomerativeClusterer()),
              agglomerativeClusterer().predict(embeddings));
    EXPECT_EQ(log.count(kWorked), 1);
}

TEST(NonSpeechClusteringTest, FallsBackToClusteringEverythingAboveTheToleratedShare) {
    // Item 1 on its own axis would take a neighbour's label on the non-speech path.
    const Matrix embeddings = rows({{1, 0, 0}, {0, 0, 1}, {1, 0.1f, 0}, {0, 1, 0}});
    const std::vector<SpeechItemProperties> properties{kSpeech, kQuiet, kSpeech, kSpeech};
    struct Case {
        float badEmbsPercent;
        std::vector<std::uint64_t> expected;
        long logged;
    };
    // One of four is exactly 0.25.
    for (const Case& c : {Case{0.25f, {0, 0, 0, 1}, 1}, Case{0.24f, {0, 1, 0, 2}, 0}}) {
        SCOPED_TRACE(c.badEmbsPercent);
        const CapturedLog log;
        EXPECT_EQ(
            NonSpeechClustering(config(c.badEmbsPercent)).predict(embeddings, properties, agglomerativeClusterer()),
            c.expected);
        EXPECT_EQ(log.count(kWorked), c.logged);
    }
}

TEST(NonSpeechClusteringTest, GivesNonSpeechItemsTheLabelOfASpeechNeighbour) {
    // Speech items 1, 2 speak on axis 0 and 4, 5 on axis 1. Item 0 has only a
    // next neighbour and item 6 only a previous one; item 3 sits between the two
    // speakers and is nearer axis 1.
    const Matrix embeddings =
        rows({{0, 0, 1}, {1, 0, 0}, {1, 0.1f, 0}, {0.2f, 1, 0}, {0, 1, 0}, {0.1f, 1, 0}, {0, 0, 1}});
    const std::vector<SpeechItemProperties> properties{kShort, kSpeech, kSpeech, kQuiet, kSpeech, kSpeech, kShort};
    EXPECT_EQ(NonSpeechClustering(config(0.5f)).predict(embeddings, properties, agglomerativeClusterer()),
              (std::vector<std::uint64_t>{0, 0, 0, 1, 1, 1, 1}));

    // Equally near both speakers: the next one's label.
    const Matrix tie = rows({{1, 0}, {1, 1}, {0, 1}});
    EXPECT_EQ(NonSpeechClustering(config(0.5f)).predict(tie, {kSpeech, kQuiet, kSpeech}, agglomerativeClusterer()),
              (std::vector<std::uint64_t>{0, 1, 1}));
}

TEST(NonSpeechClusteringTest, ItemsExactlyAtTheThresholdsAreSpeech) {
    // Item 1 has exactly a tenth of the largest energy and item 2 exactly 0.5 s; as
    // speech they keep the labels of their own axes.
    const Matrix embeddings = rows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    const std::vector<SpeechItemProperties> properties{{16000, 1.0f}, {16000, 0.1f}, {8000, 1.0f}};
    EXPECT_EQ(NonSpeechClustering(config(0.5f)).predict(embeddings, properties, agglomerativeClusterer()),
              (std::vector<std::uint64_t>{0, 1, 2}));
    // Silent items: only the length test marks item 1, which is equally far from
    // both neighbours' speakers and takes the next one's.
    const std::vector<SpeechItemProperties> silent{{16000, 0.0f}, {7999, 0.0f}, {16000, 0.0f}};
    EXPECT_EQ(NonSpeechClustering(config(0.5f)).predict(embeddings, silent, agglomerativeClusterer()),
              (std::vector<std::uint64_t>{0, 1, 1}));
}

TEST(NonSpeechClusteringTest, ClustersEveryItemWhenNoSpeechItemIsLeft) {
    const Matrix embeddings = rows({{1, 0}, {0, 1}, {1, 0.1f}});
    const CapturedLog log;
    EXPECT_EQ(NonSpeechClustering(config(1.0f)).predict(embeddings, {kQuiet, kShort, kShort}, agglomerativeClusterer()),
              (std::vector<std::uint64_t>{0, 1, 0}));
    EXPECT_EQ(log.count(kWorked), 0);
}
