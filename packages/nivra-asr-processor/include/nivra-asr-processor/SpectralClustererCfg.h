#pragma once
// The spectral clusterer's settings from the "spectralClustererCfg" group of the
// speech configuration, in the group's order.
#include <cstdint>

namespace NIVRA::ASR {

// "shortClusterFilterCfg": clusters of little speech are folded into others.
struct ShortClusterFilterCfg {
    bool apply;
    float durationThreshold;
    float speakerThreshold;
};

// "shortSegmentMergerCfg": short speech items join a neighbouring speaker.
struct ShortSegmentMergerCfg {
    bool apply;
    float durationThreshold;
    float mergeThreshold;
    float delta;
    bool excludeCorners;
    std::uint64_t minNumberOfSpeechItems;
};

// "nonSpeechClusteringCfg": items of low energy or short duration are clustered apart.
struct NonSpeechClusteringCfg {
    bool apply;
    float energyThreshold;
    float durationThreshold;
    float badEmbsPercent;
};

struct SpectralClustererCfg {
    // Lower bound on the number of spectral clusters.
    std::uint64_t minClusters;
    // Upper bound of the eigengap search; 0 means none.
    std::uint64_t maxClusters;
    // Strongest affinities kept per row.
    std::uint64_t pValue;
    // Candidates tried per new centre of the k-means initialisation.
    std::uint64_t nLocalTrials;
    // k-means stops once the centres move less than this.
    float threshold;
    std::uint64_t iterLimit;
    // Largest number of items clustered spectrally in one piece.
    std::uint64_t maxSpectralSize;
    // Groups of the agglomerative reduction of larger inputs.
    std::uint64_t reduceSize;
    // Below this many items agglomerative clustering replaces spectral clustering.
    std::uint64_t spectralMinEmbeddings;
    float agglomerativeThreshold;
    ShortClusterFilterCfg shortClusterFilter;
    ShortSegmentMergerCfg shortSegmentMerger;
    NonSpeechClusteringCfg nonSpeechClustering;
};

}  // namespace NIVRA::ASR
