#pragma once
// The shared, read-only half of a recurrent noise-cancellation or voice-activity
// network: the weights turned into dense layers, and the steps the variants are
// assembled from. Each variant runs one step of features per run call; the recurrent
// state lives in the caller's buffer, never in the runtime.
//
// Layers and weight records point into the Weight without copying it; the weight
// cache keeps every Weight until the process ends, so it outlives the runtime.
//
// Threading: immutable after construction. run reads only the layers and weights and
// writes only its arguments and local scratch vectors, so any number of networks may
// call run of one runtime at once, each with its own buffers. No locks.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "nivra-blas/NivraBlas.h"
#include "nivra-common/Matrix.h"
#include "nivra-inference-engine/IExecutableNetworkRuntime.h"
#include "nivra-inference-engine/Weight.h"
#include "nivra-mlops/mlExt/MlExtLayer.h"

namespace NIVRA::INFER::GRU {

// The stored value when the key exists and holds a T, else the fallback. Nothing is
// logged: the variants treat most keys as optional and check what they got later.
template <typename T>
const T* valueOr(const Weight& weights, const std::string& key, const T* fallback) {
    const std::shared_ptr<const T> value = weights.getValue<T>(key);
    // The Weight owns the value, so its address stays valid after the pointer goes.
    return value ? value.get() : fallback;
}

class GruExecutableNetworkRuntime : public IExecutableNetworkRuntime {
public:
    using LayerList = std::vector<std::shared_ptr<nn::MlExtLayer>>;

    GruExecutableNetworkRuntime();
    ~GruExecutableNetworkRuntime() override;

    virtual std::size_t getStateSize() const;

    // One step. On entry input holds the step's features and state the recurrent
    // state; input is working storage and holds what the variant left there on
    // return, state is replaced by the new state, and output is resized to the output
    // count and filled (the voice-activity variant leaves its score in input instead).
    // A failure leaves the three buffers as far as the completed steps took them.
    virtual void run(std::vector<float>& input, std::vector<float>& state, std::vector<float>& output) const = 0;

protected:
    // One dense layer per matrix, matrix i with bias i, appended to layers. Unequal
    // counts fail the assertion before anything is appended.
    void initOperators(const std::vector<Containers::Matrix>& weights, const std::vector<std::vector<float>>& biases,
                       LayerList& layers) const;

    // g = sigmoid(v * W + b).
    void gate(const nn::MlExtLayer& dense, const nn::MlExtLayer& sigmoid, const std::vector<float>& v,
              std::vector<float>& g) const;
    // a = relu(a * N + bN) + (a * L + bL).
    void residualStep(const nn::MlExtLayer& linear, const nn::MlExtLayer& nonLinear, std::vector<float>& a) const;
    // v = (v - mean) / (rms + 1e-6) * gain + shift.
    void normalise(std::vector<float>& v, const std::vector<float>& gain, const std::vector<float>& shift) const;
    // The residual step with each branch normalised before the two are joined.
    void normalisedResidualStep(const nn::MlExtLayer& linear, const nn::MlExtLayer& nonLinear,
                                const std::vector<float>& linearGain, const std::vector<float>& linearShift,
                                const std::vector<float>& nonLinearGain, const std::vector<float>& nonLinearShift,
                                std::vector<float>& a) const;
    // state = z * state + (1 - z) * candidate. The new state is swapped in, so the
    // state's storage changes.
    void mixStateKeepOld(const std::vector<float>& z, const std::vector<float>& candidate,
                         std::vector<float>& state) const;
    // state = z * candidate + (1 - z) * state, swapped in as above.
    void mixStateTakeNew(const std::vector<float>& z, const std::vector<float>& candidate,
                         std::vector<float>& state) const;
    // input = (state * r) followed by the input's own values.
    void gatedConcatenation(const std::vector<float>& state, const std::vector<float>& r,
                            std::vector<float>& input) const;

    // Set last by every variant constructor.
    std::size_t stateSize = 0;
    std::shared_ptr<BLAS::NivraBlas> blas;
};

}  // namespace NIVRA::INFER::GRU
