/*
 * Runs a GRU step that has an update gate but no reset gate. The state and features are joined in
 * the input vector, the gate is computed from them, and residual layers then rewrite that vector
 * in turn. The first layer's output is mixed into the state for the next step, while the same
 * output goes on to the later layers and the sigmoid output.
 */
#include "native/networks/GruModifyExecutableNetworkRuntime.h"

#include "nivra-common/AssertHandling.h"
#include "nivra-mlops/mlExt/NivraMlLinearExtLayer.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "gru_modify_executable_network_runtime";
}  // namespace

namespace NIVRA::INFER::GRU {

GruModifyExecutableNetworkRuntime::GruModifyExecutableNetworkRuntime(const Weight& weightStore) : weights(weightStore) {
    // Three non-linear matrices need at least two linear ones, as the last non-linear matrix is
    // the output layer. One linear matrix is the minimum in any case, because the state size is
    // read from it.
    const std::size_t linearCount = weights.weightLinear->size();
    const std::size_t nonLinearCount = weights.weightNonLinear->size();
    // Unsigned on purpose: no non-linear matrix wraps to the largest count and fails.
    if (nonLinearCount - 1 > linearCount || linearCount == 0) {
        COMMON::handleAssert(
            "GruModifyExecutableNetworkRuntime::GruModifyExecutableNetworkRuntime: wrong weights' sizes.", kSource,
            __LINE__, "GruModifyExecutableNetworkRuntime");
    }
    initOperators(*weights.weightLinear, *weights.biasLinear, linearLayers);
    initOperators(*weights.weightNonLinear, *weights.biasNonLinear, nonLinearLayers);
    updateGate = std::make_shared<nn::NivraMlLinearExtLayer>(weights.weightGru, weights.biasGru);
    sigmoid = std::make_shared<nn::SigmoidExt>();
    stateSize = weights.weightLinear->back().rows();
}

GruModifyExecutableNetworkRuntime::~GruModifyExecutableNetworkRuntime() = default;

void GruModifyExecutableNetworkRuntime::run(std::vector<float>& input, std::vector<float>& state,
                                            std::vector<float>& output) const {
    // The activation lives in the input vector from here on.
    std::vector<float> joined(state);
    // The join puts the state ahead of the features; with 4 state values and 3 features the gate
    // matrix must have 7 rows.
    joined.insert(joined.end(), input.begin(), input.end());
    input.swap(joined);
    if (input.size() != weights.weightGru->rows()) {
        COMMON::handleAssert("GruModifyExecutableNetworkRuntime::run: incorrect input dimensions.", kSource, __LINE__,
                             "run");
    }
    std::vector<float> z;
    // Must come before the layer loop, whose first pass replaces the joined values that the gate
    // reads.
    gate(*updateGate, *sigmoid, input, z);

    const std::size_t layerCount = nonLinearLayers.size();
    for (std::size_t i = 0; i + 1 < layerCount; ++i) {
        const Containers::Matrix& linear = (*weights.weightLinear)[i];
        const Containers::Matrix& nonLinear = (*weights.weightNonLinear)[i];
        if (linear.cols() != nonLinear.cols() || linear.rows() != nonLinear.rows()) {
            COMMON::handleAssert("GruModifyExecutableNetworkRuntime::run: weight's incorrect dimensions.", kSource,
                                 __LINE__, "run");
        }
        // Layer 0 is checked against the joined width, later layers against the width the previous
        // layer produced.
        if (input.size() != linear.rows()) {
            COMMON::handleAssert("GruModifyExecutableNetworkRuntime::run: bias's incorrect dimensions.", kSource,
                                 __LINE__, "run");
        }
        residualStep(*linearLayers[i], *nonLinearLayers[i], input);
        // Here z near 1 takes the new value: z = 0.9, candidate 2 and state 1 store 1.9, while
        // layer 1 goes on with 2.
        if (i == 0) {
            // The later layers read the first layer's output, not the mixed state.
            mixStateTakeNew(z, input, state);
        }
    }
    std::vector<float> logits;
    // The output layer stands outside the loop since it has no linear branch to add; its raw
    // values become scores between 0 and 1 in the sigmoid.
    nonLinearLayers[layerCount - 1]->forward(input, logits);
    sigmoid->forward(logits, output);
}

}  // namespace NIVRA::INFER::GRU
