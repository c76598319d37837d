/*
 * Turns an affinity matrix into eigenvectors and an estimate of the number of clusters. The steps
 * run in a fixed order: buildSpectralAffinity prunes and smooths the affinities, toLaplacian
 * converts the result in place, and estimateClustersByEigengap replaces the Laplacian with its
 * sorted eigenvectors. Matrices passed by non-const reference are overwritten, so a caller that
 * still needs the input must keep a copy.
 */
#include "nivra-asr-processor/SpectralEmbedding.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>

#include "nivra-blas/EigenLapack.h"
#include "nivra-blas/NivraBlas.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

// Keeps the gap division defined when the largest eigenvalue is 0: the gaps become 0 instead of
// not-a-number.
constexpr float kEpsilon = 1e-15f;

void checkSquare(const Containers::Matrix& matrix) {
    if (!matrix.isSquare())
        throw COMMON::VmsInvalidParameterException("Affinity matrix must be square");
}

}  // namespace

void pruneAffinityRows(Containers::Matrix& affinity, std::uint64_t pValue) {
    checkSquare(affinity);
    const std::uint64_t n = affinity.rows();
    std::vector<std::uint64_t> positive;
    for (std::uint64_t r = 0; r < n; ++r) {
        float* row = affinity[r];
        positive.clear();
        for (std::uint64_t c = 0; c < n; ++c) {
            if (row[c] > 0.0f)
                positive.push_back(c);
        }
        if (positive.size() > pValue) {
            // Columns were collected in ascending order, so the stable sort lets the lower column
            // win among equal values.
            std::stable_sort(positive.begin(), positive.end(),
                             [row](std::uint64_t a, std::uint64_t b) { return row[a] > row[b]; });
            positive.resize(pValue);
        }
        std::vector<float> kept(n, 0.0f);
        for (std::uint64_t c : positive)
            kept[c] = row[c];
        std::copy(kept.begin(), kept.end(), row);
    }
}

Containers::Matrix multiplyByTranspose(const Containers::Matrix& affinity) {
    checkSquare(affinity);
    const std::uint64_t n = affinity.rows();
    Containers::Matrix product(n, n);
    // The same buffer as both operands takes the symmetric product.
    BLAS::NivraBlas::create()->matMul(affinity.data(), n, n, false, affinity.data(), n, n, true, nullptr, 0, 0,
                                      product.data(), n, n);
    return product;
}

// Averaging each entry with its mirror restores the symmetry that pruning may break: 0.8 kept on
// one side only becomes 0.4 on both. The product with the transpose then links items that share
// neighbours.
Containers::Matrix buildSpectralAffinity(Containers::Matrix& affinity, std::uint64_t pValue) {
    pruneAffinityRows(affinity, pValue);
    checkSquare(affinity);
    const std::uint64_t n = affinity.rows();
    float* a = affinity.data();
    for (std::uint64_t i = 0; i < n; ++i) {
        for (std::uint64_t j = i + 1; j < n; ++j) {
            const float mean = (a[i * n + j] + a[j * n + i]) * 0.5f;
            a[i * n + j] = mean;
            a[j * n + i] = mean;
        }
    }
    return multiplyByTranspose(affinity);
}

void toLaplacian(Containers::Matrix& matrix) {
    checkSquare(matrix);
    const std::uint64_t n = matrix.rows();
    for (std::uint64_t i = 0; i < n; ++i) {
        float* row = matrix[i];
        // Cancels a non-negative diagonal entry, so an item's affinity to itself does not count.
        // The loop then adds the other entries' magnitudes: first row 5, 2, 3 becomes 5, -2, -3,
        // which sums to 0.
        row[i] = std::fabs(row[i]) - row[i];
        for (std::uint64_t j = 0; j < n; ++j) {
            if (j == i)
                continue;
            row[i] += std::fabs(row[j]);
            row[j] = -row[j];
        }
    }
}

// On return the columns of laplacian are the eigenvectors in ascending order of eigenvalue,
// matching eigenvalues index by index.
std::uint64_t estimateClustersByEigengap(Containers::Matrix& laplacian, std::vector<float>& eigenvalues,
                                         std::uint64_t maxClusters) {
    BLAS::EigenLapack::create()->eigenDecomposeSymmetric(laplacian, eigenvalues, true);
    const std::uint64_t cols = laplacian.cols();
    if (eigenvalues.size() != cols) {
        throw COMMON::VmsInvalidParameterException(
            "The number of eigenvalues must be equal to the number of columns in the input matrix(the number of "
            "eigenvectors), but\n\tthe number of eigenvalues is: " +
            std::to_string(eigenvalues.size()) + "\n\tand the number of columns is " + std::to_string(cols));
    }

    // Pairing values with their column lets the eigenvectors follow the sort; equal values keep
    // their column order.
    std::vector<std::pair<float, std::uint64_t>> pairs(eigenvalues.size());
    for (std::uint64_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {eigenvalues[i], i};
    std::sort(pairs.begin(), pairs.end());
    Containers::Matrix sorted(laplacian.rows(), cols);
    for (std::uint64_t j = 0; j < cols; ++j) {
        eigenvalues[j] = pairs[j].first;
        for (std::uint64_t r = 0; r < laplacian.rows(); ++r)
            sorted[r][j] = laplacian[r][pairs[j].second];
    }
    laplacian = std::move(sorted);

    if (eigenvalues.empty())
        return 0;
    const float largest = eigenvalues.back();
    std::uint64_t m = eigenvalues.size();
    // Gap i lies between values i - 1 and i, so allowing maxClusters takes one more value. Zero
    // means no bound.
    if (maxClusters != 0)
        m = std::min(m, maxClusters + 1);
    std::uint64_t clusters = 0;
    float widest = 0.0f;
    for (std::uint64_t i = 1; i < m; ++i) {
        // Eigenvalues 0, 0.1, 0.9, 1 have their widest gap at i = 2, so two clusters. The first of
        // equal gaps wins; a single value, or all values equal, gives 0, which spectralPredict
        // reports as a failure.
        const float gap = (eigenvalues[i] - eigenvalues[i - 1]) / (largest + kEpsilon);
        if (gap > widest) {
            widest = gap;
            clusters = i;
        }
    }
    return clusters;
}

}  // namespace NIVRA::ASR
