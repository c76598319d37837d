#pragma once
// Speaker clustering of the speech items of a stream, one cluster per speaker,
// without knowing the number of speakers: agglomerative clustering for few items,
// spectral clustering with an eigengap estimate of the speaker count for a middling
// number, and for many items an agglomerative reduction to reduceSize groups whose
// mean embeddings are clustered spectrally.
//
// Threading: holds only its settings; calls may run on any thread.
#include <cstdint>
#include <vector>

#include "nivra-asr-processor/SpectralClustererCfg.h"
#include "nivra-asr-processor/SpectralEmbedding.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

class SpectralClusterer {
public:
    // Throws VmsInvalidParameterException for nLocalTrials 0, which leaves k-means
    // without a candidate centre, and for a reduceSize outside 2..maxSpectralSize,
    // whose reduced problem could not take the direct path.
    explicit SpectralClusterer(const SpectralClustererCfg& cfg);

    // One label per row of embeddings (one speech item per row). Rows that hold NaN
    // or infinite values are refused as refuseNonFiniteRows does.
    std::vector<std::uint64_t> predict(const Containers::Matrix& embeddings) const;

    // The path for more than maxSpectralSize rows: agglomerative reduction to at most
    // reduceSize groups of bounded size, block by block of at most twice
    // maxSpectralSize points, spectral clustering of the groups' means, and every item
    // labelled as its group. A reduction that leaves no fewer groups than rows (every
    // remaining pair at the largest distance) throws COMMON::VmsRuntimeErrorException.
    std::vector<std::uint64_t> reduceSizeAndPredict(const Containers::Matrix& embeddings) const;

    // From the n x n cosine affinity, which it consumes (emptied, storage released,
    // before the eigen-decomposition): the Laplacian's eigenvectors in ascending
    // order of eigenvalue and the eigengap estimate of the number of clusters, at
    // most maxClusters when that is not 0.
    SpectralEmbedding computeSpectralEmbedding(Containers::Matrix& affinity) const;

private:
    std::vector<std::uint64_t> spectralPredict(const Containers::Matrix& embeddings) const;

    SpectralClustererCfg cfg;
};

// Throws COMMON::VmsInvalidParameterException naming the first row that holds a NaN or
// infinite value: such rows have no cosine distance to anything, so no clustering can
// place them.
void refuseNonFiniteRows(const Containers::Matrix& embeddings);

}  // namespace NIVRA::ASR
