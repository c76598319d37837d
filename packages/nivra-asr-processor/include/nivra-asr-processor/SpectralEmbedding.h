#pragma once
// The graph steps of spectral clustering: from a cosine affinity to the Laplacian's
// eigenvectors and an eigengap estimate of the number of clusters. All matrices are
// square, n x n; a non-square one throws VmsInvalidParameterException "Affinity
// matrix must be square".
//
// Threading: free functions; the BLAS and eigen facades are made per call.
#include <cstdint>
#include <vector>

#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

// The Laplacian's eigenvectors as columns, in ascending order of eigenvalue, and
// the estimated number of clusters (0 when no eigengap is above 0).
struct SpectralEmbedding {
    Containers::Matrix eigenvectors;
    std::uint64_t clusters = 0;
};

// Each row keeps its pValue largest positive entries (the lower column first among
// equals); everything else becomes 0.
void pruneAffinityRows(Containers::Matrix& affinity, std::uint64_t pValue);

// A x A transpose, exactly symmetric.
Containers::Matrix multiplyByTranspose(const Containers::Matrix& affinity);

// Prunes and symmetrises the affinity in place, then returns its product with its
// own transpose.
Containers::Matrix buildSpectralAffinity(Containers::Matrix& affinity, std::uint64_t pValue);

// In place: the degree (sum of the absolute off-diagonal entries of the row) on the
// diagonal, the negated entries elsewhere.
void toLaplacian(Containers::Matrix& matrix);

// Replaces the Laplacian by its eigenvectors (columns, ascending eigenvalue), fills
// the sorted eigenvalues and returns the index of the first largest positive gap
// between consecutive eigenvalues, looking at maxClusters gaps when it is not 0.
std::uint64_t estimateClustersByEigengap(Containers::Matrix& laplacian, std::vector<float>& eigenvalues,
                                         std::uint64_t maxClusters);

}  // namespace NIVRA::ASR
