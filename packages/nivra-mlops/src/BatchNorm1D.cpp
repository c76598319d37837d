/*
 * Batch-normalises a tensor with learned and running statistics held by pointer, through the
 * shared batchNorm1D kernel. The constructor checks the four parameters once, so both forward
 * overloads dereference them without a test of their own. The const overload normalises a copy;
 * the rvalue overload overwrites its argument and moves it out.
 */
#include "nivra-mlops/BatchNorm1D.h"

#include <initializer_list>
#include <utility>

#include "nivra-common/VmsException.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "nivra_ml_batch_norm_layer";
}  // namespace

namespace NIVRA::nn {

BatchNorm1D::BatchNorm1D(const BLAS::Tensor* weight, const BLAS::Tensor* bias, const BLAS::Tensor* runningMean,
                         const BLAS::Tensor* runningVar)
    : weight(weight), bias(bias), runningMean(runningMean), runningVar(runningVar) {
    bool valid = true;
    // The && chain stops at the first null, so nothing is dereferenced after it; the size
    // comparisons below rely on the same short circuit.
    for (const BLAS::Tensor* parameter : {weight, bias, runningMean, runningVar})
        valid = valid && parameter != nullptr && parameter->getShape().size() == 1;
    valid = valid && bias->size() == weight->size() && runningMean->size() == weight->size() &&
            runningVar->size() == weight->size();
    if (!valid) {
        throw COMMON::VmsException(
            "BatchNorm1D: Inconsistency between weight, bias, runningMean and runningVar shapes.", kSource, __LINE__,
            "BatchNorm1D");
    }
}

BLAS::Tensor BatchNorm1D::forward(const BLAS::Tensor& input) {
    BLAS::Tensor tensor(input);
    batchNorm1D(tensor, *weight, *bias, *runningMean, *runningVar);
    return tensor;
}

BLAS::Tensor BatchNorm1D::forward(BLAS::Tensor&& input) {
    batchNorm1D(input, *weight, *bias, *runningMean, *runningVar);
    return std::move(input);
}

}  // namespace NIVRA::nn
