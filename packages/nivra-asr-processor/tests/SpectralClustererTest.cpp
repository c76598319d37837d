#include <gtest/gtest.h>

#include <cmath>

#include "nivra-asr-processor/CosineSimilarity.h"
#include "nivra-asr-processor/KMeans.h"
#include "nivra-asr-processor/SpectralClusterer.h"
#include "nivra-common/VmsException.h"

using NIVRA::COMMON::VmsInvalidParameterException;
using NIVRA::Containers::Matrix;
using namespace NIVRA::ASR;

namespace {

SpectralClustererCfg config() {
    SpectralClustererCfg cfg{};
    cfg.minClusters = 1;
    cfg.maxClusters = 0;
    cfg.pValue = 3;
    cfg.nLocalTrials = 2;
    cfg.threshold = 1e-4f;
    cfg.iterLimit = 50;
    cfg.maxSpectralSize = 100;
    cfg.reduceSize = 10;
    cfg.spectralMinEmbeddings = 4;
    cfg.agglomerativeThreshold = 0.3f;
    return cfg;
}

}  // namespace

TEST(SpectralClustererTest, RefusesZeroLocalTrials) {
    SpectralClustererCfg cfg = config();
    cfg.nLocalTrials = 0;
    try {
        SpectralClusterer clusterer(cfg);
        ADD_FAILURE() << "accepted";
    } catch (const VmsInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "SpectralClusterer::SpectralClusterer: nLocalTrials must be at least 1");
    }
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
    const SpectralClusterer clusterer(config());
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
