#include "nivra-asr-processor/SpectralClusterer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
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
    // Level by level, consecutive blocks of at most twice maxSpectralSize points (the
    // rows, then the means of the groups found) are reduced to groups until at most
    // reduceSize are left. Blocks bound the agglomerative work to the block size, so
    // the cost grows with the stream, not with its square; every mean is taken over
    // the rows of its group. A group holds at most twice its block's share of rows:
    // left free, a speaker's rows gather in one huge group beside many groups of one
    // or two outlying rows, whose noisy means the spectral step splits into speakers
    // of their own.
    const std::uint64_t n = embeddings.rows();
    std::vector<std::uint64_t> groups(n);
    std::iota(groups.begin(), groups.end(), std::uint64_t{0});
    // The rows themselves at the first level, the groups' means after it.
    Containers::Matrix means;
    const Containers::Matrix* points = &embeddings;
    std::vector<std::uint64_t> weights(n, 1);
    std::uint64_t count = n;
    bool capped = true;
    // No block above the agglomerative clustering's 65535 items.
    const std::uint64_t blockSize = std::min<std::uint64_t>(2 * cfg.maxSpectralSize, 65535);
    while (count > cfg.reduceSize) {
        const std::uint64_t blocks = (count + blockSize - 1) / blockSize;
        // The last level, one block, leaves reduceSize groups; the levels before it
        // leave half as many per block.
        const std::uint64_t perBlock = blocks == 1 ? cfg.reduceSize : std::max<std::uint64_t>(cfg.reduceSize / 2, 2);
        const AgglomerativeClustering clustering(AgglomerativeClustering::Linkage::Complete,
                                                 AgglomerativeClustering::Affinity::Cosine, perBlock, std::nullopt);
        std::vector<std::uint64_t> merged(count);
        std::uint64_t next = 0;
        for (std::uint64_t b = 0; b < blocks; ++b) {
            const std::uint64_t first = b * count / blocks;
            const std::uint64_t last = (b + 1) * count / blocks;
            const float* rows = (*points)[first];
            Containers::Matrix block(last - first, points->cols(),
                                     std::vector<float>(rows, rows + (last - first) * points->cols()));
            std::vector<std::uint64_t> blockWeights(weights.begin() + static_cast<std::ptrdiff_t>(first),
                                                    weights.begin() + static_cast<std::ptrdiff_t>(last));
            const std::uint64_t total = std::accumulate(blockWeights.begin(), blockWeights.end(), std::uint64_t{0});
            const std::optional<std::uint64_t> cap =
                capped ? std::optional<std::uint64_t>((2 * total + perBlock - 1) / perBlock) : std::nullopt;
            const std::vector<std::uint64_t> labels = clustering.fitPredict(block, std::move(blockWeights), cap);
            // A run whose last merge level runs dry leaves more groups than asked for.
            const std::uint64_t found = *std::max_element(labels.begin(), labels.end()) + 1;
            for (std::uint64_t i = first; i < last; ++i)
                merged[i] = next + labels[i - first];
            next += found;
        }
        // Groups too heavy to merge: the level is run again without the bound.
        if (next >= count && capped) {
            capped = false;
            continue;
        }
        // Only pairs at the largest distance (not-a-number values among them) stop the
        // merging early; without fewer groups the means would be reduced again without end.
        if (next >= count) {
            throw COMMON::VmsRuntimeErrorException("Diarization Failed: the reduction of " + std::to_string(count) +
                                                   " items to " + std::to_string(cfg.reduceSize) + " groups left " +
                                                   std::to_string(next) + " groups");
        }
        for (std::uint64_t& group : groups)
            group = merged[group];
        std::vector<std::uint64_t> counts(next, 0);
        for (std::uint64_t group : groups)
            ++counts[group];
        if (std::find(counts.begin(), counts.end(), 0u) != counts.end())
            COMMON::handleAssert("Empty cluster found", kSourceFile, __LINE__, "reduceSizeAndPredict");
        means = meanEmbeddingPerLabel(embeddings, groups);
        points = &means;
        weights = std::move(counts);
        count = next;
    }
    const std::vector<std::uint64_t> centroidLabels = predict(*points);
    std::vector<std::uint64_t> labels(n);
    for (std::size_t i = 0; i < n; ++i)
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
