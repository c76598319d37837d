/*
 * Smooths embeddings before clustering by pulling each one towards the rows most like it. aa
 * builds a matrix of weights from cosine similarities, optionally sharpened by refineAffinityRows,
 * and softmaxRow makes each row sum to 1. transformEmbeddings then replaces every embedding by the
 * weighted average of all of them and scales it back to unit length.
 */
#include "nivra-asr-processor/EmbeddingRefinement.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "nivra-asr-processor/CosineSimilarity.h"
#include "nivra-blas/NivraBlas.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

constexpr const char* kSourceFile = "audio/frame_processors/asr/src/diarization/nivra_asrembeddingrefinement";

// Blocks this small are left to the clustering as they are.
constexpr std::uint64_t kMinRowsToRefine = 4;

}  // namespace

EmbeddingRefinement::EmbeddingRefinement(bool refineAffinity, std::uint64_t pValue, float temp, float multiplier,
                                         std::uint64_t contextSize)
    : m_refineAffinity(refineAffinity),
      m_pValue(pValue),
      m_temp(temp),
      m_multiplier(multiplier),
      m_contextSize(contextSize) {}

// A null result means that refinement is switched off, so callers must test for it.
std::unique_ptr<EmbeddingRefinement> makeEmbeddingRefinement(const EmbeddingRefinementCfg& cfg) {
    if (!cfg.apply)
        return nullptr;
    return std::make_unique<EmbeddingRefinement>(cfg.refineAffinity, cfg.pValue, cfg.temp, cfg.multiplier,
                                                 cfg.contextSize);
}

Containers::Matrix EmbeddingRefinement::transformEmbeddings(const Containers::Matrix& x) const {
    // A small block comes back unchanged, which also means its rows are not normalised here.
    if (x.rows() < kMinRowsToRefine)
        return x;
    const Containers::Matrix aff = aa(x, m_refineAffinity, m_pValue, m_temp, m_multiplier);
    Containers::Matrix y(x.rows(), x.cols());
    // An n by n weight matrix times the n by d embeddings gives y the shape of x.
    BLAS::NivraBlas::create()->matMul(aff.data(), aff.rows(), aff.cols(), false, x.data(), x.rows(), x.cols(), false,
                                      nullptr, 0, 0, y.data(), y.rows(), y.cols());
    normalizeRows(y);
    return y;
}

Containers::Matrix aa(const Containers::Matrix& x, bool refineAffinity, std::uint64_t pValue, float temp,
                      float multiplier) {
    Containers::Matrix aff = cosineAffinity(x);
    if (refineAffinity) {
        // Refining works row by row and can leave (i, j) different from (j, i); the averaging
        // below makes the matrix symmetric again.
        refineAffinityRows(aff, pValue, multiplier);
        for (std::uint64_t i = 0; i < aff.rows(); ++i) {
            // The diagonal is reset because refining may have scaled it down, and a zero embedding
            // has similarity 0 even with itself.
            aff[i][i] = 1.0f;
            for (std::uint64_t j = 0; j < i; ++j) {
                // If 0.8 was kept in one row but scaled by 0.01 to 0.008 in the other, both
                // entries become 0.404.
                const float mean = (aff[j][i] + aff[i][j]) * 0.5f;
                aff[i][j] = mean;
                aff[j][i] = mean;
            }
        }
    }
    if (aff.rows() != aff.cols())
        COMMON::handleAssert("aff.rowSize() == aff.colSize()", kSourceFile, 67, "aa");
    if (aff.rows() != x.rows())
        COMMON::handleAssert("aff.rowSize() == x.rowSize()", kSourceFile, 68, "aa");
    // The factor multiplies, so a larger temp sharpens the softmax and gives the most similar rows
    // more of the weight.
    BLAS::NivraBlas::create()->vectorMultScalar(aff.data(), aff.size(), temp, aff.data(), aff.size());
    for (std::uint64_t r = 0; r < aff.rows(); ++r)
        softmaxRow(aff[r], aff[r] + aff.cols(), aff[r]);
    return aff;
}

// Leaves the pValue largest positive entries of each row alone and scales the others. With pValue
// 2 and multiplier 0.01, {1, 0.2, 0.6, -0.1} becomes {1, 0.002, 0.6, -0.001}.
void refineAffinityRows(Containers::Matrix& aff, std::uint64_t pValue, float multiplier) {
    if (!aff.isSquare())
        throw COMMON::VmsInvalidParameterException("Affinity matrix must be square");
    const std::uint64_t n = aff.cols();
    const std::uint64_t keep = std::min(pValue, n);
    std::vector<std::uint64_t> order(n);
    for (std::uint64_t r = 0; r < aff.rows(); ++r) {
        float* row = aff[r];
        // Refilled for each row, since the tie rule of the stable sort depends on starting in
        // column order.
        std::iota(order.begin(), order.end(), 0);
        // Stable, so that among equal values the earlier column ranks higher.
        std::stable_sort(order.begin(), order.end(),
                         [row](std::uint64_t a, std::uint64_t b) { return row[a] > row[b]; });
        std::vector<bool> kept(n, false);
        // The values fall along order, so the first one not above zero ends the selection, even
        // with fewer than pValue kept.
        for (std::uint64_t k = 0; k < keep && row[order[k]] > 0.0f; ++k)
            kept[order[k]] = true;
        for (std::uint64_t c = 0; c < n; ++c) {
            if (!kept[c])
                row[c] *= multiplier;
        }
    }
}

void softmaxRow(const float* begin, const float* end, float* output) {
    if (begin == end)
        return;
    // Subtracting the maximum makes the largest exponent 0, so exp cannot overflow on finite input
    // and the sum is at least 1. For {1, 0} the terms are 1 and 0.368, giving 0.731 and 0.269. The
    // maximum is taken before any write, so output may be the input row, as in aa.
    const float maximum = *std::max_element(begin, end);
    const std::ptrdiff_t n = end - begin;
    float sum = 0.0f;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        output[i] = std::exp(begin[i] - maximum);
        sum += output[i];
    }
    for (std::ptrdiff_t i = 0; i < n; ++i)
        output[i] /= sum;
}

}  // namespace NIVRA::ASR
