#pragma once
// Cosine similarity of speaker embeddings, one embedding per matrix row: of two
// vectors, of row blocks of two row-normalised matrices, and the whole affinity of
// a set of embeddings.
//
// Threading: free functions without state; any thread, any number at once on
// different outputs.
#include <cstddef>
#include <cstdint>

#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

// dot(a, b) / (|a| |b| + 1e-15), accumulated in floats in index order; 0 when
// either vector is zero.
float cosineSimilarity(const float* a, const float* b, std::size_t n);

// Scales every row to unit length in place; a zero row stays zero.
void normalizeRows(Containers::Matrix& matrix);

// result (reshaped to the two block heights) = rows [aRowsBegin, aRowsEnd) of aNorm
// times the transpose of rows [bRowsBegin, bRowsEnd) of bNorm, clamped to [-1, 1].
// The same rows of the same matrix on both sides give an exactly symmetric block.
// Bad ranges or column counts throw VmsInvalidParameterException.
void cosineSimilarityMatrix(const Containers::Matrix& aNorm, std::uint64_t aRowsBegin, std::uint64_t aRowsEnd,
                            const Containers::Matrix& bNorm, std::uint64_t bRowsBegin, std::uint64_t bRowsEnd,
                            Containers::Matrix& result);

// The n x n similarity of all rows: symmetric, in [-1, 1], 1 on the diagonal of a
// non-zero row.
Containers::Matrix cosineAffinity(const Containers::Matrix& embeddings);

}  // namespace NIVRA::ASR
