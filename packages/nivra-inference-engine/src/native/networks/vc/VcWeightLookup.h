#pragma once
// How the voice-conversion runtimes read their parameter records from a Weight:
// fixed keys must hold a tensor, and numbered blocks are read from 0 upward while
// their probe key holds a non-empty tensor.
#include <cstddef>
#include <string>

#include "nivra-blas/Tensor.h"
#include "nivra-inference-engine/Weight.h"

namespace NIVRA::INFER {

// The stored tensor; std::logic_error "ERROR DATA With Key: " + key + "doesn't
// exists" when the key is missing or holds no tensor.
const BLAS::Tensor* requireTensor(const Weight& weights, const std::string& key);

// True when the key holds a tensor with at least one element.
bool hasTensor(const Weight& weights, const std::string& key);

// The number of consecutive blocks 0, 1, ... whose key (the decimal index followed
// directly by the probe suffix) holds a non-empty tensor; later numbers are not
// looked at once one is missing.
std::size_t countBlocks(const Weight& weights, const std::string& probeSuffix);

}  // namespace NIVRA::INFER
