#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>

#include "ClusteringTestSupport.h"
#include "SyntheticSpeakers.h"
#include "nivra-asr-processor/CosineSimilarity.h"
#include "nivra-asr-processor/KMeans.h"
#include "nivra-asr-processor/SpectralClusterer.h"
#include "nivra-common/VmsException.h"

using NIVRA::Containers::Matrix;
using namespace NIVRA::ASR;

namespace {

// Item i speaks as speakers[i]: one axis per speaker, slightly tilted towards a
// shared axis so that no two items are exactly alike.
Matrix speakerItems(const std::vector<std::uint64_t>& speakers) {
    Matrix items(speakers.size(), 8);
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        items[i][speakers[i]] = 1.0f;
        items[i][7] = 0.01f * static_cast<float>(i + 1);
    }
    return items;
}

std::size_t distinct(std::vector<std::uint64_t> labels) {
    std::sort(labels.begin(), labels.end());
    return static_cast<std::size_t>(std::unique(labels.begin(), labels.end()) - labels.begin());
}

// Items of one speaker share a label and items of different speakers do not.
void expectSpeakers(const std::vector<std::uint64_t>& labels, const std::vector<std::uint64_t>& speakers) {
    ASSERT_EQ(labels.size(), speakers.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_EQ(labels[i] == labels[j], speakers[i] == speakers[j]) << "items " << j << " and " << i;
}

}  // namespace

TEST(SpectralClustererTest, RefusesZeroLocalTrials) {
    SpectralClustererCfg cfg = clustererConfig();
    cfg.nLocalTrials = 0;
    expectInvalid([&] { SpectralClusterer{cfg}; },
                  "SpectralClusterer::SpectralClusterer: nLocalTrials must be at least 1");
}

TEST(SpectralClustererTest, EmbeddingSeparatesTwoSpeakers) {
    // Items 0, 2, 4 near one direction, 1, 3, 5 near an orthogonal one.
    Matrix embeddings(6, 3);
    for (std::uint64_t i = 0; i < 6; ++i) {
        const float jitter = 0.05f * static_cast<float>(i);
        embeddings[i][i % 2] = 1.0f;
        embeddings[i][2] = jitter;
    }
    Matrix affinity = cosineAffinity(embeddings);
    const SpectralClusterer clusterer(clustererConfig());
    SpectralEmbedding embedding = clusterer.computeSpectralEmbedding(affinity);
    EXPECT_EQ(affinity.rows(), 0u);
    EXPECT_EQ(affinity.size(), 0u);
    EXPECT_EQ(embedding.clusters, 2u);
    ASSERT_EQ(embedding.eigenvectors.rows(), 6u);
    ASSERT_EQ(embedding.eigenvectors.cols(), 6u);

    // The columns of the two smallest eigenvalues, clustered, give the speakers.
    Matrix selected(6, 2);
    for (std::uint64_t i = 0; i < 6; ++i)
        for (std::uint64_t j = 0; j < 2; ++j)
            selected[i][j] = embedding.eigenvectors[i][j];
    const std::vector<std::uint64_t> labels = kMeans(selected, 2, 2, 1e-4f, 50);
    for (std::uint64_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(labels[i], labels[i % 2]);
    }
    EXPECT_NE(labels[0], labels[1]);
}

TEST(SpectralClustererTest, RefusesAReduceSizeTheReductionCannotUse) {
    struct Case {
        std::uint64_t reduceSize;
        std::uint64_t maxSpectralSize;
    };
    for (const Case& c : {Case{0, 100}, Case{1, 100}, Case{101, 100}, Case{2, 1}}) {
        SCOPED_TRACE(std::to_string(c.reduceSize) + " of " + std::to_string(c.maxSpectralSize));
        SpectralClustererCfg cfg = clustererConfig();
        cfg.reduceSize = c.reduceSize;
        cfg.maxSpectralSize = c.maxSpectralSize;
        expectInvalid([&] { SpectralClusterer{cfg}; },
                      "SpectralClusterer::SpectralClusterer: reduceSize must be at least 2 and at most "
                      "maxSpectralSize, but reduceSize is " +
                          std::to_string(c.reduceSize) + " and maxSpectralSize is " +
                          std::to_string(c.maxSpectralSize));
    }
    SpectralClustererCfg cfg = clustererConfig();
    cfg.reduceSize = cfg.maxSpectralSize;
    EXPECT_NO_THROW(SpectralClusterer{cfg});
    cfg.reduceSize = 2;
    EXPECT_NO_THROW(SpectralClusterer{cfg});
}

TEST(SpectralClustererTest, ChoosesItsMethodByTheNumberOfItems) {
    // A distance threshold of 0 merges nothing, so the agglomerative path gives
    // every item a label of its own; the spectral path finds the speakers.
    SpectralClustererCfg cfg = clustererConfig();
    cfg.agglomerativeThreshold = 0.0f;
    cfg.spectralMinEmbeddings = 6;
    cfg.maxSpectralSize = 9;
    cfg.reduceSize = 2;
    const SpectralClusterer clusterer(cfg);

    EXPECT_EQ(clusterer.predict(speakerItems({2})), (std::vector<std::uint64_t>{0}));
    const std::vector<std::uint64_t> five{0, 1, 0, 1, 0};
    EXPECT_EQ(clusterer.predict(speakerItems(five)), (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
    const std::vector<std::uint64_t> six{0, 1, 0, 1, 0, 1};
    expectSpeakers(clusterer.predict(speakerItems(six)), six);
    const std::vector<std::uint64_t> nine{0, 1, 2, 0, 1, 2, 0, 1, 2};
    expectSpeakers(clusterer.predict(speakerItems(nine)), nine);

    // Ten items are reduced to two groups first; every item takes its group's label.
    const std::vector<std::uint64_t> ten{0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
    const std::vector<std::uint64_t> labels = clusterer.predict(speakerItems(ten));
    EXPECT_EQ(distinct(labels), 2u);
    EXPECT_EQ(labels, clusterer.reduceSizeAndPredict(speakerItems(ten)));
    for (std::size_t i = 0; i < ten.size(); ++i)
        EXPECT_EQ(labels[i], labels[ten[i]]) << i;
}

TEST(SpectralClustererTest, RaisesTheClusterCountToMinClustersButNotAboveTheItems) {
    const std::vector<std::uint64_t> speakers{0, 1, 0, 1, 0, 1};
    struct Case {
        std::uint64_t minClusters;
        std::size_t clusters;
    };
    // Two speakers; at least three clusters asked for, or more than there are items.
    for (const Case& c : {Case{0, 2}, Case{3, 3}, Case{6, 6}, Case{40, 6}}) {
        SCOPED_TRACE(c.minClusters);
        SpectralClustererCfg cfg = clustererConfig();
        cfg.minClusters = c.minClusters;
        const std::vector<std::uint64_t> labels = SpectralClusterer(cfg).predict(speakerItems(speakers));
        ASSERT_EQ(labels.size(), speakers.size());
        EXPECT_EQ(distinct(labels), c.clusters);
        for (std::uint64_t label : labels)
            EXPECT_LT(label, c.clusters);
    }
}

TEST(SpectralClustererTest, FailsWhenNoEigengapIsFound) {
    // One kept affinity per row (its diagonal) leaves a zero Laplacian.
    SpectralClustererCfg cfg = clustererConfig();
    cfg.pValue = 1;
    try {
        SpectralClusterer(cfg).predict(speakerItems({0, 1, 2, 3}));
        ADD_FAILURE() << "clustered";
    } catch (const NIVRA::COMMON::VmsRuntimeErrorException& e) {
        EXPECT_STREQ(e.what(),
                     "Diarization Failed: \t\neigenVectors.rowSize()   : 0\t\neigenVectors.colSize()   : 0"
                     "\t\naffinity.rowSize()       : 4\t\naffinity.colSize()       : 4"
                     "\t\naffinity.vector().size() : 16\t\nnClusters                : 1");
    }
}

TEST(SpectralClustererTest, RefusesNonFiniteEmbeddingsOnEveryPath) {
    // A network that outputs NaN, or NaN audio, once sent the reduction and the
    // clustering of its means round without end.
    SpectralClustererCfg cfg = clustererConfig();
    cfg.maxSpectralSize = 9;
    cfg.reduceSize = 2;
    const SpectralClusterer clusterer(cfg);
    struct Case {
        std::size_t items;
        float value;
    };
    for (const Case& c : {Case{3, NAN}, Case{8, INFINITY}, Case{40, NAN}, Case{40, -INFINITY}}) {
        SCOPED_TRACE(std::to_string(c.items) + " items, " + std::to_string(c.value));
        Matrix embeddings = speakerItems(std::vector<std::uint64_t>(c.items, 0));
        embeddings[c.items - 1][3] = c.value;
        expectInvalid([&] { clusterer.predict(embeddings); },
                      "Diarization: embedding row " + std::to_string(c.items - 1) +
                          " holds a value that is not finite");
    }
}

TEST(SpectralClustererTest, AReductionThatLeavesEveryItemAloneFails) {
    // Items whose every distance is the largest one (here not a number) merge into no
    // group: the reduction stops instead of reducing its means again.
    SpectralClustererCfg cfg = clustererConfig();
    cfg.maxSpectralSize = 9;
    cfg.reduceSize = 2;
    Matrix embeddings(12, 4);
    std::fill(embeddings.data(), embeddings.data() + embeddings.size(), NAN);
    EXPECT_THROW(SpectralClusterer(cfg).reduceSizeAndPredict(embeddings), NIVRA::COMMON::VmsRuntimeErrorException);
}

TEST(SpectralClustererTest, FindsTheSpeakersOfAnHoursLongCall) {
    // Two hours of a four-speaker call, turns of 3 to 40 windows, reduced to 100
    // groups: a reduction left to itself gathered each speaker in one huge group beside
    // outlying windows alone, and the spectral step made 9 speakers of them.
    std::mt19937 random(2024);
    std::uniform_int_distribution<std::uint64_t> length(3, 40);
    std::uniform_int_distribution<std::uint64_t> other(1, 3);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> turns;
    std::uint64_t speaker = 0;
    for (std::uint64_t items = 0; items < 9600; speaker = (speaker + other(random)) % 4) {
        turns.emplace_back(speaker, std::min<std::uint64_t>(length(random), 9600 - items));
        items += turns.back().second;
    }
    const SyntheticSpeakers stream(turns, 128, 0.7f);
    SpectralClustererCfg cfg = callClustererConfig(false);
    cfg.maxSpectralSize = 500;
    cfg.reduceSize = 100;
    const std::vector<std::uint64_t> labels = SpectralClusterer(cfg).predict(stream.embeddings);
    EXPECT_EQ(distinct(labels), 4u);
    // Every speaker's windows under one label of their own.
    std::map<std::uint64_t, std::set<std::uint64_t>> labelsOf;
    for (std::size_t i = 0; i < labels.size(); ++i)
        labelsOf[stream.labels[i]].insert(labels[i]);
    for (const auto& [truth, found] : labelsOf)
        EXPECT_EQ(found.size(), 1u) << "speaker " << truth;
}
