#include "native/networks/vc/WeightShapes.h"

#include "nivra-common/VmsException.h"

namespace NIVRA::INFER {

namespace {
[[noreturn]] void refuse(const char* network, const std::string& what) {
    throw COMMON::VmsInvalidParameterException(std::string(network) + ": inconsistent weight shapes (" + what + ").");
}
}  // namespace

std::size_t extentOf(const BLAS::Tensor* tensor, std::size_t rank, std::size_t dim, const char* network,
                     const std::string& what) {
    if (tensor == nullptr || tensor->getShape().size() != rank || dim >= rank) {
        refuse(network, what);
    }
    return tensor->getShape()[dim];
}

void requireExtent(const BLAS::Tensor* tensor, std::size_t rank, std::size_t dim, std::size_t expected,
                   const char* network, const std::string& what) {
    if (extentOf(tensor, rank, dim, network, what) != expected) {
        refuse(network, what);
    }
}

}  // namespace NIVRA::INFER
