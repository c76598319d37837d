/*
 * Maintains the past columns a streaming convolution needs between calls; an empty cache marks the
 * start of a stream, so clearing it starts over.
 */
#include "native/layers/StreamingHistory.h"

#include <string>

#include "nivra-blas/TensorUtils.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

void updateHistory(BLAS::Tensor& cache, const BLAS::Tensor& input, std::size_t context, const char* layer) {
    const BLAS::Tensor::ShapeType& shape = input.getShape();
    if (shape.size() < 2) {
        throw COMMON::VmsInvalidParameterException(std::string(layer) + ": invalid input shape.");
    }
    if (cache.isEmpty()) {
        BLAS::Tensor::ShapeType cacheShape = shape;
        cacheShape[1] += context;
        cache = BLAS::repeatInShape(input, cacheShape);
        return;
    }
    // With a first input of 10 columns and context 4 the cache has 14, so later inputs may have up
    // to 14 - 4 = 10.
    if (cache.getShape().size() == shape.size() && shape[1] > cache.getShape()[1] - context) {
        throw COMMON::VmsInvalidParameterException(std::string(layer) +
                                                   ": input is longer than the history was made for.");
    }
    BLAS::shiftAppend(cache, input, 1);
}

}  // namespace NIVRA::INFER
