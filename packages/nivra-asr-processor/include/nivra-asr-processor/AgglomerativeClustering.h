#pragma once
// Bottom-up hierarchical clustering of up to 65535 items by cosine distance: every
// item starts as its own cluster and the two closest clusters merge until nClusters
// remain or no pair is closer than the distance threshold. Distances are held as
// one byte per pair (SymmetricQuantizedMatrix), so the limit costs about 2 GiB.
//
// Threading: holds only its parameters; fitPredict may run on any thread, and
// concurrently on different inputs.
#include <cstdint>
#include <optional>
#include <vector>

#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

class AgglomerativeClustering {
public:
    // How the distance of a merged cluster to the others is formed.
    enum class Linkage : std::uint32_t { Complete = 0, Average = 1 };
    // What the input holds: embeddings, one per row, or the distance matrix.
    enum class Affinity : std::uint32_t { Cosine = 0, Precomputed = 1 };

    // Exactly one of nClusters (at least 2) and distanceThreshold (in [0, 2]);
    // anything else throws VmsInvalidParameterException.
    AgglomerativeClustering(Linkage linkage, Affinity affinity, std::optional<std::uint64_t> nClusters,
                            std::optional<float> distanceThreshold);

    // One label per input row, numbered 0, 1, ... in order of first appearance. X is
    // consumed: on return it is 0 x 0 with its storage released. A precomputed
    // matrix must be square; only its lower triangle is read.
    std::vector<std::uint64_t> fitPredict(Containers::Matrix& X) const;
    // The same with a weight per row (at least 1, the number of items a row stands
    // for): Average linkage weighs by it, and clusters whose weights together exceed
    // maxClusterWeight never merge, so a run may end with more than nClusters.
    std::vector<std::uint64_t> fitPredict(Containers::Matrix& X, std::vector<std::uint64_t> weights,
                                          std::optional<std::uint64_t> maxClusterWeight) const;

private:
    Linkage linkage;
    Affinity affinity;
    std::optional<std::uint64_t> nClusters;
    // Pairs merge only strictly below this quantised distance.
    std::optional<std::uint8_t> quantizedThreshold;
};

}  // namespace NIVRA::ASR
