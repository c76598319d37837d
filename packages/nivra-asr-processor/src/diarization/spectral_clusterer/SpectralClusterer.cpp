#include "nivra-asr-processor/SpectralClusterer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "nivra-asr-processor/AgglomerativeClustering.h"
#include "nivra-asr-processor/CosineSimilarity.h"
#include "nivra-asr-processor/KMeans.h"
#include "nivra-asr-processor/SpeakerLabelling.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile =
    "audio/frame_processors/asr/src/diarization/spectral_clusterer/nivra_asrspectralclusterer";
constexpr const char* kConstructor = "SpectralClusterer::SpectralClusterer: ";

}  // namespace

void refuseNonFiniteRows(const Containers::Matrix& embeddings) {
    for (std::uint64_t i = 0; i < embeddings.rows(); ++i) {
        const float* row = embeddings[i];
        if (!std::all_of(row, row + embeddings.cols(), [](float x) { return std::isfinite(x); }))
            throw COMMON::VmsInvalidParameterException("Diarization: embedding row " + std::to_string(i) +
                                                       " holds a value that is not finite");
    }
}

SpectralClusterer::SpectralClusterer(const SpectralClustererCfg& cfg) : cfg(cfg) {
    if (cfg.nLocalTrials == 0)
        throw COMMON::VmsInvalidParameterException(std::string(kConstructor) + "nLocalTrials must be at least 1");
    // The agglomerative reduction refuses fewer than two groups, and more groups
    // than maxSpectralSize would be reduced again without end.
    if (cfg.reduceSize < 2 || cfg.reduceSize > cfg.maxSpectralSize) {
        throw COMMON::VmsInvalidParameterException(
            std::string(kConstructor) +
            "reduceSize must be at least 2 and at most maxSpectralSize, but reduceSize is " +
            std::to_string(cfg.reduceSize) + " and maxSpectralSize is " + std::to_string(cfg.maxSpectralSize));
    }
}

std::vector<std::uint64_t> SpectralClusterer::predict(const Containers::Matrix& embeddings) const {
    refuseNonFiniteRows(embeddings);
    const std::uint64_t n = embeddings.rows();
    if (n == 1)
        return {0};
    if (n < cfg.spectralMinEmbeddings) {
        const AgglomerativeClustering clustering(AgglomerativeClustering::Linkage::Average,
                                                 AgglomerativeClustering::Affinity::Cosine, std::nullopt,
                                                 cfg.agglomerativeThreshold);
        Containers::Matrix copy = embeddings;
        return clustering.fitPredict(copy);
    }
    if (n > cfg.maxSpectralSize)
        return reduceSizeAndPredict(embeddings);
    return spectralPredict(embeddings);
}

std::vector<std::uint64_t> SpectralClusterer::spectralPredict(const Containers::Matrix& embeddings) const {
    const std::uint64_t n = embeddings.rows();
    Containers::Matrix affinity = cosineAffinity(embeddings);
    const SpectralEmbedding spectral = computeSpectralEmbedding(affinity);
    // n items have only n eigenvectors, whatever minClusters asks for.
    const std::uint64_t nClusters = std::min(std::max(spectral.clusters, cfg.minClusters), n);
    if (spectral.clusters == 0) {
        throw COMMON::VmsRuntimeErrorException(
            "Diarization Failed: \t\neigenVectors.rowSize()   : 0\t\neigenVectors.colSize()   : 0"
            "\t\naffinity.rowSize()       : " +
            std::to_string(n) + "\t\naffinity.colSize()       : " + std::to_string(n) +
            "\t\naffinity.vector().size() : " + std::to_string(n * n) +
            "\t\nnClusters                : " + std::to_string(nClusters));
    }
    Containers::Matrix selected(n, nClusters);
    for (std::uint64_t i = 0; i < n; ++i) {
        const float* row = spectral.eigenvectors[i];
        std::copy(row, row + nClusters, selected[i]);
    }
    return kMeans(selected, nClusters, cfg.nLocalTrials, cfg.threshold, cfg.iterLimit);
}

std::vector<std::uint64_t> SpectralClusterer::reduceSizeAndPredict(const Containers::Matrix& embeddings) const {
    const AgglomerativeClustering clustering(AgglomerativeClustering::Linkage::Complete,
                                             AgglomerativeClustering::Affinity::Cosine, cfg.reduceSize, std::nullopt);
    Containers::Matrix copy = embeddings;
    const std::vector<std::uint64_t> groups = clustering.fitPredict(copy);
    // A run whose last merge level runs dry leaves more groups than reduceSize.
    const std::uint64_t groupCount = std::max(cfg.reduceSize, *std::max_element(groups.begin(), groups.end()) + 1);
    // Only pairs at the largest distance (not-a-number values among them) stop the
    // merging early; without fewer groups than items the means would be reduced again
    // without end.
    if (groupCount >= groups.size()) {
        throw COMMON::VmsRuntimeErrorException("Diarization Failed: the reduction of " + std::to_string(groups.size()) +
                                               " items to " + std::to_string(cfg.reduceSize) + " groups left " +
                                               std::to_string(groupCount) + " groups");
    }
    std::vector<std::uint64_t> counts(groupCount, 0);
    for (std::uint64_t group : groups)
        ++counts[group];
    if (std::find(counts.begin(), counts.end(), 0u) != counts.end())
        COMMON::handleAssert("Empty cluster found", kSourceFile, __LINE__, "reduceSizeAndPredict");
    const std::vector<std::uint64_t> centroidLabels = predict(meanEmbeddingPerLabel(embeddings, groups));
    std::vector<std::uint64_t> labels(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        labels[i] = centroidLabels[groups[i]];
    return labels;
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
