/*
 * Checks a normalised GRU's weights at construction and then advances it one step per run call. A
 * step computes both gates from state and features, scales the state by the reset gate, and sends
 * the result through the first residual layer to get the candidate. The candidate is mixed into
 * the state, and that new state feeds the remaining layers and the sigmoid output. Within a step
 * the input vector carries the activation from layer to layer.
 */
#include "native/networks/GruLayerNormExecutableNetworkRuntime.h"

#include "nivra-common/AssertHandling.h"
#include "nivra-mlops/mlExt/NivraMlLinearExtLayer.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "gru_layer_norm_executable_network_runtime";
}  // namespace

namespace NIVRA::INFER::GRU {

GruLayerNormExecutableNetworkRuntime::GruLayerNormExecutableNetworkRuntime(const Weight& weightStore)
    : weights(weightStore) {
    const std::size_t linearCount = weights.weightLinear->size();
    // Unsigned on purpose: no non-linear matrix wraps to the largest count and fails.
    const std::size_t residualCount = weights.weightNonLinear->size() - 1;
    // The loop in run indexes these four lists without a bounds check. Three non-linear matrices
    // mean two residual layers, so each list needs entries 0 and 1; extra entries are ignored.
    const bool normsShort =
        weights.biasLinearNorm->size() < residualCount || weights.biasNonLinearNorm->size() < residualCount ||
        weights.gainLinearNorm->size() < residualCount || weights.gainNonLinearNorm->size() < residualCount;
    // A single non-linear matrix needs no residual layer, yet one linear matrix is still required
    // because back() is called on that list below.
    if (residualCount > linearCount || linearCount == 0 || normsShort) {
        COMMON::handleAssert(
            "GruLayerNormExecutableNetworkRuntime::GruLayerNormExecutableNetworkRuntime: wrong weights' sizes.",
            kSource, __LINE__, "GruLayerNormExecutableNetworkRuntime");
    }
    initOperators(*weights.weightLinear, *weights.biasLinear, linearLayers);
    initOperators(*weights.weightNonLinear, *weights.biasNonLinear, nonLinearLayers);
    updateGate = std::make_shared<nn::NivraMlLinearExtLayer>(weights.weightGru, weights.biasGru);
    resetGate = std::make_shared<nn::NivraMlLinearExtLayer>(weights.weightGruReset, weights.biasGruReset);
    sigmoid = std::make_shared<nn::SigmoidExt>();
    // Rows are the input width of a matrix here, so this is the width the last linear layer reads.
    stateSize = weights.weightLinear->back().rows();
}

GruLayerNormExecutableNetworkRuntime::~GruLayerNormExecutableNetworkRuntime() = default;

void GruLayerNormExecutableNetworkRuntime::run(std::vector<float>& input, std::vector<float>& state,
                                               std::vector<float>& output) const {
    // The gates read the ungated state; only the first layer sees the reset applied.
    std::vector<float> joined(state);
    // State first, then features: the gate matrices' rows follow this order, and
    // gatedConcatenation builds the layer input the same way.
    joined.insert(joined.end(), input.begin(), input.end());
    if (joined.size() != weights.weightGru->rows()) {
        COMMON::handleAssert("GruLayerNormExecutableNetworkRuntime::run: incorrect input dimensions for gru.", kSource,
                             __LINE__, "run");
    }
    std::vector<float> z;
    gate(*updateGate, *sigmoid, joined, z);
    if (joined.size() != weights.weightGruReset->rows()) {
        COMMON::handleAssert("GruLayerNormExecutableNetworkRuntime::run: incorrect input dimensions for grureset",
                             kSource, __LINE__, "run");
    }
    std::vector<float> r;
    gate(*resetGate, *sigmoid, joined, r);
    // Overwrites input, which the gates no longer need since they read their own joined copy. The
    // state stays ungated for the mix below.
    gatedConcatenation(state, r, input);

    const std::size_t layerCount = nonLinearLayers.size();
    for (std::size_t i = 0; i + 1 < layerCount; ++i) {
        const Containers::Matrix& linear = (*weights.weightLinear)[i];
        const Containers::Matrix& nonLinear = (*weights.weightNonLinear)[i];
        if (linear.cols() != nonLinear.cols() || linear.rows() != nonLinear.rows()) {
            COMMON::handleAssert("GruLayerNormExecutableNetworkRuntime::run: weight's incorrect dimensions.", kSource,
                                 __LINE__, "run");
        }
        // The expected width changes after the first pass: layer 0 takes state plus features,
        // later layers take the state width. With 4 state values and 3 features that is 7, then 4.
        if (input.size() != linear.rows()) {
            COMMON::handleAssert("GruLayerNormExecutableNetworkRuntime::run: inOut wrong dimensions.", kSource,
                                 __LINE__, "run");
        }
        normalisedResidualStep(*linearLayers[i], *nonLinearLayers[i], (*weights.gainLinearNorm)[i],
                               (*weights.biasLinearNorm)[i], (*weights.gainNonLinearNorm)[i],
                               (*weights.biasNonLinearNorm)[i], input);
        // Only the first layer yields a candidate, so the state advances once per step however
        // many layers follow. Here z near 1 keeps the old state.
        if (i == 0) {
            // Layer 1 and later run on the mixed state.
            mixStateKeepOld(z, input, state);
            input = state;
        }
    }
    std::vector<float> logits;
    // The last non-linear matrix has no linear partner, so it runs outside the loop, without
    // normalisation or a residual sum.
    nonLinearLayers[layerCount - 1]->forward(input, logits);
    sigmoid->forward(logits, output);
}

}  // namespace NIVRA::INFER::GRU
