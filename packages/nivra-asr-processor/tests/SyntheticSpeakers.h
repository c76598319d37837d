#pragma once
// A stream of synthetic speaker embeddings: each speaker has a Gaussian centre and
// every speech item of a turn is that centre plus Gaussian noise, so items of one
// speaker are near-parallel and those of different speakers nearly orthogonal.
// Windows are 1.5 s long every 0.75 s, as scattering makes them.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "nivra-asr-processor/FrameEmbeddings.h"
#include "nivra-asr-processor/SpectralClustererCfg.h"
#include "nivra-asr-processor/TimeIntervals.h"
#include "nivra-common/Matrix.h"

struct SyntheticSpeakers {
    // turns: (speaker, number of items) in time order.
    SyntheticSpeakers(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& turns, std::uint64_t dimension,
                      float noise, std::uint32_t seed = 7) {
        std::mt19937 random(seed);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        std::uint64_t speakers = 0;
        std::uint64_t items = 0;
        for (const auto& [speaker, count] : turns) {
            speakers = std::max(speakers, speaker + 1);
            items += count;
        }
        NIVRA::Containers::Matrix centres(speakers, dimension);
        for (std::uint64_t s = 0; s < speakers; ++s)
            for (std::uint64_t c = 0; c < dimension; ++c)
                centres[s][c] = gauss(random);
        embeddings = NIVRA::Containers::Matrix(items, dimension);
        std::uint64_t row = 0;
        for (const auto& [speaker, count] : turns) {
            for (std::uint64_t i = 0; i < count; ++i, ++row) {
                for (std::uint64_t c = 0; c < dimension; ++c)
                    embeddings[row][c] = centres[speaker][c] + noise * gauss(random);
                const double start = 0.75 * static_cast<double>(row);
                times.emplace_back(start, start + 1.5);
                properties.push_back({24000, 0.5f});
                labels.push_back(speaker);
            }
        }
    }

    NIVRA::Containers::Matrix embeddings;
    std::vector<NIVRA::ASR::TimeInterval> times;
    std::vector<NIVRA::ASR::SpeechItemProperties> properties;
    // The true speaker of every item.
    std::vector<std::uint64_t> labels;
};

// Clustering settings that suit such streams: spectral from 20 items, at most 500
// in one piece, and with everyStage the three optional stages on.
inline NIVRA::ASR::SpectralClustererCfg callClustererConfig(bool everyStage) {
    NIVRA::ASR::SpectralClustererCfg cfg{};
    cfg.minClusters = 1;
    cfg.maxClusters = 10;
    cfg.pValue = 20;
    cfg.nLocalTrials = 3;
    cfg.threshold = 1e-4f;
    cfg.iterLimit = 100;
    cfg.maxSpectralSize = 500;
    cfg.reduceSize = 50;
    cfg.spectralMinEmbeddings = 20;
    cfg.agglomerativeThreshold = 0.5f;
    if (everyStage) {
        cfg.shortClusterFilter = {true, 0.05f, 0.5f};
        cfg.shortSegmentMerger = {true, 1.0f, 1.5f, 0.1f, true, 10};
        cfg.nonSpeechClustering = {true, 0.1f, 0.5f, 0.3f};
    }
    return cfg;
}
