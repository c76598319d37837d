#pragma once
// Load-time checks that the weight tensors of a voice-conversion graph fit together:
// the layers check each tensor on its own, but only these checks see that one
// layer's output channels are the next one's input, so a blob whose blocks disagree
// is refused when the graph is built instead of on its first call.
//
// Failures throw VmsInvalidParameterException "<network>: inconsistent weight
// shapes (<what>)." naming the tensor that does not fit.
#include <cstddef>
#include <string>

#include "nivra-blas/Tensor.h"

namespace NIVRA::INFER {

// The tensor has the rank, and extent `dim` equals `expected`.
void requireExtent(const BLAS::Tensor* tensor, std::size_t rank, std::size_t dim, std::size_t expected,
                   const char* network, const std::string& what);
// The tensor has the rank; returns its extent `dim`.
std::size_t extentOf(const BLAS::Tensor* tensor, std::size_t rank, std::size_t dim, const char* network,
                     const std::string& what);

}  // namespace NIVRA::INFER
