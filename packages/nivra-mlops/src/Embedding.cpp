#include "nivra-mlops/Embedding.h"

#include "nivra-common/VmsException.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_ml_embedding_layer";
}  // namespace

namespace NIVRA::nn {

Embedding::Embedding(const BLAS::Tensor* weights) : weights(weights) {
    if (weights == nullptr || weights->getShape().size() != 2)
        throw COMMON::VmsException("Embedding: Inconsistency weight shape.", kSource, __LINE__, "Embedding");
}

BLAS::Tensor Embedding::forward(const BLAS::Tensor& input) {
    return embedding(input, *weights);
}

}  // namespace NIVRA::nn
