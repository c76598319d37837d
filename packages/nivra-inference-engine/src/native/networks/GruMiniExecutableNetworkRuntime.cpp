#include "native/networks/GruMiniExecutableNetworkRuntime.h"

#include <utility>

#include "nivra-common/AssertHandling.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "gru_mini_executable_network_runtime";
}  // namespace

namespace NIVRA::INFER::GRU::MINI {

namespace {

constexpr std::size_t kLayerCount = 4;

}  // namespace

GruMiniExecutableNetworkRuntime::GruMiniExecutableNetworkRuntime(const Weight& weightStore)
    : weights(weightStore), module(checked(weights)), stateSize(module.getStateSize()) {
    // The step writes the new state over the first H input values.
    if (stateSize > getInputSize()) {
        COMMON::handleAssert("GruMiniExecutableNetworkRuntime::GruMiniExecutableNetworkRuntime: wrong weights' sizes.",
                             kSource, __LINE__, "GruMiniExecutableNetworkRuntime");
    }
}

GruMiniExecutableNetworkRuntime::~GruMiniExecutableNetworkRuntime() = default;

const GruMiniWeights& GruMiniExecutableNetworkRuntime::checked(const GruMiniWeights& weights) {
    if (weights.weightLinear->size() != kLayerCount || weights.biasLinear->size() != kLayerCount) {
        COMMON::handleAssert("GruMiniExecutableNetworkRuntime::GruMiniExecutableNetworkRuntime: wrong weights' sizes.",
                             kSource, __LINE__, "GruMiniExecutableNetworkRuntime");
    }
    return weights;
}

std::size_t GruMiniExecutableNetworkRuntime::getInputSize() const {
    // Two-dimensional: the gate's layer checked it.
    return weights.weightGru->getShape()[1];
}

std::size_t GruMiniExecutableNetworkRuntime::getOutputSize() const {
    return weights.weightLinear->back().getShape()[0];
}

std::size_t GruMiniExecutableNetworkRuntime::getStateSize() const {
    return stateSize;
}

BLAS::Tensor GruMiniExecutableNetworkRuntime::run(BLAS::Tensor& input) const {
    return module.forward(std::move(input));
}

}  // namespace NIVRA::INFER::GRU::MINI
