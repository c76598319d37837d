#pragma once
// Speaker clustering of the speech items of a stream by the spectral method.
//
// Threading: holds only its settings; calls may run on any thread.
#include "nivra-asr-processor/SpectralClustererCfg.h"
#include "nivra-asr-processor/SpectralEmbedding.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

class SpectralClusterer {
public:
    // nLocalTrials 0 would leave k-means without a candidate centre and throws
    // VmsInvalidParameterException.
    explicit SpectralClusterer(const SpectralClustererCfg& cfg);

    // From the n x n cosine affinity, which it consumes (emptied, storage released,
    // before the eigen-decomposition): the Laplacian's eigenvectors in ascending
    // order of eigenvalue and the eigengap estimate of the number of clusters, at
    // most maxClusters when that is not 0.
    SpectralEmbedding computeSpectralEmbedding(Containers::Matrix& affinity) const;

private:
    SpectralClustererCfg cfg;
};

}  // namespace NIVRA::ASR
