#pragma once
// Settings and checks shared by the speaker clustering tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nivra-asr-processor/SpeakerTurn.h"
#include "nivra-asr-processor/SpectralClusterer.h"
#include "nivra-common/VmsException.h"

// Small problems: spectral from 4 items, at most 100 items in one piece.
inline NIVRA::ASR::SpectralClustererCfg clustererConfig() {
    NIVRA::ASR::SpectralClustererCfg cfg{};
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

// Few enough items for the agglomerative path at any test size: items closer
// than a cosine distance of 0.3 share a label.
inline NIVRA::ASR::SpectralClusterer agglomerativeClusterer() {
    NIVRA::ASR::SpectralClustererCfg cfg = clustererConfig();
    cfg.spectralMinEmbeddings = 100;
    return NIVRA::ASR::SpectralClusterer(cfg);
}

inline void expectTurns(const std::vector<NIVRA::ASR::SpeakerTurn>& actual,
                        const std::vector<NIVRA::ASR::SpeakerTurn>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(actual[i].start, expected[i].start);
        EXPECT_DOUBLE_EQ(actual[i].end, expected[i].end);
        EXPECT_EQ(actual[i].speaker, expected[i].speaker);
    }
}

// f throws VmsInvalidParameterException with exactly this message.
inline void expectInvalid(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "accepted, expected: " << message;
    } catch (const NIVRA::COMMON::VmsInvalidParameterException& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}
