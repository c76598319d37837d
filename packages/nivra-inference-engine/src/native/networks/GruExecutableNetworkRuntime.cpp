/*
 * Turns weight matrices into dense layers and supplies the vector arithmetic of one recurrent
 * step. A variant's constructor fills its layer lists through initOperators and then sets
 * stateSize. Its run computes gates from the joined state and features, sends the activation
 * through residual steps and mixes the first layer's result into the state. Intermediate results
 * live in local vectors, so the steps change only their arguments.
 */
#include "native/networks/GruExecutableNetworkRuntime.h"

#include "nivra-common/AssertHandling.h"
#include "nivra-mlops/mlExt/NivraMlLinearExtLayer.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "gru_executable_network_runtime";
}  // namespace

namespace NIVRA::INFER::GRU {

GruExecutableNetworkRuntime::GruExecutableNetworkRuntime() : blas(BLAS::NivraBlas::create()) {}

GruExecutableNetworkRuntime::~GruExecutableNetworkRuntime() = default;

// Zero until the derived constructor assigns it, since the base does not know which matrix fixes
// the width.
std::size_t GruExecutableNetworkRuntime::getStateSize() const {
    return stateSize;
}

void GruExecutableNetworkRuntime::initOperators(const std::vector<Containers::Matrix>& weights,
                                                const std::vector<std::vector<float>>& biases,
                                                LayerList& layers) const {
    if (weights.size() != biases.size()) {
        COMMON::handleAssert(
            "GruExecutableNetworkRuntime: initOperators: weights and biases counts should be the same.", kSource,
            __LINE__, "initOperators");
    }
    // Order matters: the variants pass an empty list and later pair layer i with matrix i when
    // they check dimensions.
    for (std::size_t i = 0; i < weights.size(); ++i) {
        layers.push_back(std::make_shared<nn::NivraMlLinearExtLayer>(&weights[i], &biases[i]));
    }
}

void GruExecutableNetworkRuntime::gate(const nn::MlExtLayer& dense, const nn::MlExtLayer& sigmoid,
                                       const std::vector<float>& v, std::vector<float>& g) const {
    std::vector<float> scratch;
    dense.forward(v, scratch);
    sigmoid.forward(scratch, g);
}

void GruExecutableNetworkRuntime::residualStep(const nn::MlExtLayer& linear, const nn::MlExtLayer& nonLinear,
                                               std::vector<float>& a) const {
    std::vector<float> n;
    std::vector<float> l;
    nonLinear.forward(a, n);
    linear.forward(a, l);
    // ReLU clips only the first branch: n = -2 and l = 3 give 0 + 3 = 3. Both branches have read a
    // by now, so it can be overwritten.
    blas->affectV1ByReluAddV2(n, l, a);
}

void GruExecutableNetworkRuntime::normalise(std::vector<float>& v, const std::vector<float>& gain,
                                            const std::vector<float>& shift) const {
    // The mean goes first, so the RMS taken afterwards measures the spread alone: {1, 3} becomes
    // {-1, 1} with an RMS of about 1.
    const float mean = blas->vectorMean(v);
    blas->vectorPlusScalar(v, -mean, v);
    // The offset inside vectorRMS keeps the divisor above zero for a constant vector.
    const float rms = blas->vectorRMS(v);
    blas->vectorMultScalar(v, 1.0f / rms, v);
    std::vector<float> scaled;
    blas->vectorMultVector(v, gain, scaled);
    blas->vectorPlusVector(scaled, shift, v);
}

void GruExecutableNetworkRuntime::normalisedResidualStep(const nn::MlExtLayer& linear, const nn::MlExtLayer& nonLinear,
                                                         const std::vector<float>& linearGain,
                                                         const std::vector<float>& linearShift,
                                                         const std::vector<float>& nonLinearGain,
                                                         const std::vector<float>& nonLinearShift,
                                                         std::vector<float>& a) const {
    std::vector<float> n;
    std::vector<float> l;
    nonLinear.forward(a, n);
    linear.forward(a, l);
    normalise(l, linearGain, linearShift);
    // Normalising precedes the ReLU in the join, so this shift moves the point below which values
    // are cut to zero.
    normalise(n, nonLinearGain, nonLinearShift);
    blas->affectV1ByReluAddV2(n, l, a);
}

void GruExecutableNetworkRuntime::mixStateKeepOld(const std::vector<float>& z, const std::vector<float>& candidate,
                                                  std::vector<float>& state) const {
    std::vector<float> mixed;
    // The coefficient weighs the first argument: state 4, candidate 8 and z = 0.25 give 0.25 * 4 +
    // 0.75 * 8 = 7.
    blas->vectorSymmetricSumWithCoefficient(state, z, candidate, mixed);
    state.swap(mixed);
}

void GruExecutableNetworkRuntime::mixStateTakeNew(const std::vector<float>& z, const std::vector<float>& candidate,
                                                  std::vector<float>& state) const {
    std::vector<float> mixed;
    // Same call with the operands exchanged, so z now weighs the candidate: the same numbers give
    // 0.25 * 8 + 0.75 * 4 = 5.
    blas->vectorSymmetricSumWithCoefficient(candidate, z, state, mixed);
    state.swap(mixed);
}

void GruExecutableNetworkRuntime::gatedConcatenation(const std::vector<float>& state, const std::vector<float>& r,
                                                     std::vector<float>& input) const {
    std::vector<float> joined;
    // The state itself is left alone, because the later mix needs its ungated values. State {2,
    // 4}, r {0.5, 0} and input {7} make input {1, 0, 7}.
    blas->vectorMultVector(state, r, joined);
    joined.insert(joined.end(), input.begin(), input.end());
    input.swap(joined);
}

}  // namespace NIVRA::INFER::GRU
