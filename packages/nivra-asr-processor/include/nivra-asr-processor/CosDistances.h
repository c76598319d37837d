#pragma once
// Quantised cosine distances of row-normalised embeddings, computed in blocks of
// at most 1024 rows so that no full float similarity matrix is ever formed.
//
// Threading: free functions; the caller owns every argument.
#include <cstdint>

#include "nivra-asr-processor/SymmetricQuantizedMatrix.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

// Fills the cells of result for rows [iBegin, iEnd) x [jBegin, jEnd) at and below
// the diagonal with the quantised 1 - similarity; (0, n, 0, n) fills them all, each
// pair once. scratch is work space. Bad block bounds and a cell computed twice go
// to the assertion handler.
void calculateCosDistances(const Containers::Matrix& embeddings, std::uint64_t iBegin, std::uint64_t iEnd,
                           std::uint64_t jBegin, std::uint64_t jEnd, SymmetricQuantizedMatrix& result,
                           Containers::Matrix& scratch);

// Gives result the embeddings' row count when it differs (all cells 0), then checks
// the block bounds, which must be non-empty, within the rows and of heights that
// differ by less than 2.
void validateCalculateCosDistancesInputs(const Containers::Matrix& embeddings, std::uint64_t iBegin, std::uint64_t iEnd,
                                         std::uint64_t jBegin, std::uint64_t jEnd, SymmetricQuantizedMatrix& result);

}  // namespace NIVRA::ASR
