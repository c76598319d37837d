#include "nivra-asr-processor/SpectralClusterer.h"

#include <utility>
#include <vector>

#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

SpectralClusterer::SpectralClusterer(const SpectralClustererCfg& cfg) : cfg(cfg) {
    if (cfg.nLocalTrials == 0)
        throw COMMON::VmsInvalidParameterException("SpectralClusterer::SpectralClusterer: nLocalTrials must be at least 1");
}

SpectralEmbedding SpectralClusterer::computeSpectralEmbedding(Containers::Matrix& affinity) const {
    Containers::Matrix laplacian = buildSpectralAffinity(affinity, cfg.pValue);
    // At most two n x n matrices at a time.
    affinity = Containers::Matrix();
    toLaplacian(laplacian);
    std::vector<float> eigenvalues;
    const std::uint64_t clusters = estimateClustersByEigengap(laplacian, eigenvalues, cfg.maxClusters);
    return {std::move(laplacian), clusters};
}

}  // namespace NIVRA::ASR
