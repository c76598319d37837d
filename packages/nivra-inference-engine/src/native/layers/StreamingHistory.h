#pragma once
// The history update of the streaming convolutions: the first call sizes the cache
// to the input plus `context` columns of its periodic continuation into the past;
// later calls slide it in place along dimension 1.
//
// The cache keeps the length the first call gave it, so a later input longer than
// the first one would be cut to its newest columns silently. It is refused with
// VmsInvalidParameterException "<layer>: input is longer than the history was made
// for." before the cache changes.
#include <cstddef>

#include "nivra-blas/Tensor.h"

namespace NIVRA::INFER {

void updateHistory(BLAS::Tensor& cache, const BLAS::Tensor& input, std::size_t context, const char* layer);

}  // namespace NIVRA::INFER
