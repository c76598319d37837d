#include "native/networks/GruModifyVadExecutableNetworkRuntime.h"

#include "nivra-common/AssertHandling.h"
#include "nivra-mlops/mlExt/NivraMlLinearExtLayer.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "gru_modify_vad_executable_network_runtime";
}  // namespace

namespace NIVRA::INFER::GRU {

GruModifyVadExecutableNetworkRuntime::GruModifyVadExecutableNetworkRuntime(const Weight& weightStore)
    : weights(weightStore) {
    const std::size_t linearCount = weights.weightLinear->size();
    const std::size_t nonLinearCount = weights.weightNonLinear->size();
    // Unsigned on purpose: no non-linear matrix wraps to the largest count and fails.
    // The residual layers read non-linear matrices 0 to L - 2.
    if (nonLinearCount - 1 > linearCount || linearCount == 0 || nonLinearCount + 1 < linearCount) {
        COMMON::handleAssert(
            "GruModifyVadExecutableNetworkRuntime::GruModifyVadExecutableNetworkRuntime: wrong weights' sizes.",
            kSource, __LINE__, "GruModifyVadExecutableNetworkRuntime");
    }
    initOperators(*weights.weightLinear, *weights.biasLinear, linearLayers);
    initOperators(*weights.weightNonLinear, *weights.biasNonLinear, nonLinearLayers);
    updateGate = std::make_shared<nn::NivraMlLinearExtLayer>(weights.weightGru, weights.biasGru);
    sigmoid = std::make_shared<nn::SigmoidExt>();
    stateSize = weights.weightNonLinear->back().rows();
}

GruModifyVadExecutableNetworkRuntime::~GruModifyVadExecutableNetworkRuntime() = default;

void GruModifyVadExecutableNetworkRuntime::run(std::vector<float>& input, std::vector<float>& state,
                                               std::vector<float>& /*output*/) const {
    std::vector<float> joined(state);
    joined.insert(joined.end(), input.begin(), input.end());
    input.swap(joined);
    if (input.size() != weights.weightGru->rows()) {
        COMMON::handleAssert("GruModifyVadExecutableNetworkRuntime::run: incorrect input dimensions.", kSource,
                             __LINE__, "run");
    }
    std::vector<float> z;
    gate(*updateGate, *sigmoid, input, z);

    const std::size_t layerCount = linearLayers.size();
    for (std::size_t i = 0; i + 1 < layerCount; ++i) {
        const Containers::Matrix& linear = (*weights.weightLinear)[i];
        const Containers::Matrix& nonLinear = (*weights.weightNonLinear)[i];
        if (linear.cols() != nonLinear.cols() || linear.rows() != nonLinear.rows()) {
            COMMON::handleAssert("GruModifyVadExecutableNetworkRuntime::run: weight's incorrect dimensions.", kSource,
                                 __LINE__, "run");
        }
        if (input.size() != linear.rows()) {
            COMMON::handleAssert("GruModifyVadExecutableNetworkRuntime::run: bias's incorrect dimensions.", kSource,
                                 __LINE__, "run");
        }
        residualStep(*linearLayers[i], *nonLinearLayers[i], input);
        if (i == 0) {
            mixStateTakeNew(z, input, state);
        }
    }
    std::vector<float> score;
    linearLayers[layerCount - 1]->forward(input, score);
    input.swap(score);
    if (state.size() != stateSize || input.size() != 1) {
        COMMON::handleAssert("GruModifyVadExecutableNetworkRuntime::run: incorrect size.", kSource, __LINE__, "run");
    }
}

}  // namespace NIVRA::INFER::GRU
