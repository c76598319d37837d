#include "native/networks/GruSepDenseExecutableNetworkRuntime.h"

#include "nivra-common/AssertHandling.h"
#include "nivra-mlops/mlExt/NivraMlLinearExtLayer.h"

namespace {
// The source named in exception and assert reports: a fixed name, so that no build path
// reaches a log.
constexpr const char* kSource = "gru_sep_dense_executable_network_runtime";
}  // namespace

namespace NIVRA::INFER::GRU {

GruSepDenseExecutableNetworkRuntime::GruSepDenseExecutableNetworkRuntime(const Weight& weightStore)
    : weights(weightStore) {
    const std::size_t layerCount = weights.block1.weightNonLinear->size();
    const std::size_t linearCount = weights.block1.weightLinear->size();
    // Unsigned on purpose: no non-linear matrix wraps to the largest count and fails.
    // Every residual layer reads matrix i of both blocks and norm entry i.
    const bool listsShort =
        linearCount < layerCount || weights.block2.weightLinear->size() < layerCount ||
        weights.block2.weightNonLinear->size() < layerCount || weights.biasLinearNorm->size() < layerCount ||
        weights.biasNonLinearNorm->size() < layerCount || weights.gainLinearNorm->size() < layerCount ||
        weights.gainNonLinearNorm->size() < layerCount;
    if (layerCount - 1 > linearCount || listsShort) {
        COMMON::handleAssert(
            "GruSepDenseExecutableNetworkRuntime::GruSepDenseExecutableNetworkRuntime: wrong weights' sizes.", kSource,
            __LINE__, "GruSepDenseExecutableNetworkRuntime");
    }
    initOperators(*weights.block1.weightLinear, *weights.block1.biasLinear, linearLayers1);
    initOperators(*weights.block1.weightNonLinear, *weights.block1.biasNonLinear, nonLinearLayers1);
    updateGate1 = std::make_shared<nn::NivraMlLinearExtLayer>(weights.block1.weightGru, weights.block1.biasGru);
    initOperators(*weights.block2.weightLinear, *weights.block2.biasLinear, linearLayers2);
    initOperators(*weights.block2.weightNonLinear, *weights.block2.biasNonLinear, nonLinearLayers2);
    updateGate2 = std::make_shared<nn::NivraMlLinearExtLayer>(weights.block2.weightGru, weights.block2.biasGru);
    resetGate1 = std::make_shared<nn::NivraMlLinearExtLayer>(weights.weightGruReset1, weights.biasGruReset1);
    resetGate2 = std::make_shared<nn::NivraMlLinearExtLayer>(weights.weightGruReset2, weights.biasGruReset2);
    lastLayer = std::make_shared<nn::NivraMlLinearExtLayer>(weights.weightLast, weights.biasLast);
    sigmoid = std::make_shared<nn::SigmoidExt>();
    stateSize = weights.weightLast->rows();
}

GruSepDenseExecutableNetworkRuntime::~GruSepDenseExecutableNetworkRuntime() = default;

void GruSepDenseExecutableNetworkRuntime::twiceDense(const nn::MlExtLayer& first, const nn::MlExtLayer& second,
                                                     const std::vector<float>& u, std::vector<float>& out) const {
    std::vector<float> between;
    first.forward(u, between);
    second.forward(between, out);
}

void GruSepDenseExecutableNetworkRuntime::run(std::vector<float>& input, std::vector<float>& state,
                                              std::vector<float>& output) const {
    std::vector<float> joined(state);
    joined.insert(joined.end(), input.begin(), input.end());
    if (joined.size() != weights.block1.weightGru->rows()) {
        COMMON::handleAssert("GruSepDenseExecutableNetworkRuntime::run: incorrect input dimensions.", kSource, __LINE__,
                             "run");
    }
    std::vector<float> logits;
    std::vector<float> z;
    twiceDense(*updateGate1, *updateGate2, joined, logits);
    sigmoid->forward(logits, z);
    // The reset pair has no check of its own: its dense layers refuse a wrong width.
    std::vector<float> r;
    twiceDense(*resetGate1, *resetGate2, joined, logits);
    sigmoid->forward(logits, r);
    gatedConcatenation(state, r, input);

    const std::vector<Containers::Matrix>& linear1 = *weights.block1.weightLinear;
    const std::vector<Containers::Matrix>& nonLinear1 = *weights.block1.weightNonLinear;
    const std::vector<Containers::Matrix>& linear2 = *weights.block2.weightLinear;
    const std::vector<Containers::Matrix>& nonLinear2 = *weights.block2.weightNonLinear;
    const std::size_t layerCount = nonLinearLayers1.size();
    for (std::size_t i = 0; i < layerCount; ++i) {
        if (linear2[i].cols() != nonLinear2[i].cols() || linear1[i].rows() != nonLinear1[i].rows()) {
            COMMON::handleAssert("GruSepDenseExecutableNetworkRuntime::run: weight's incorrect dimensions.", kSource,
                                 __LINE__, "run");
        }
        if ((*weights.block2.biasLinear)[i].size() != (*weights.block2.biasNonLinear)[i].size() ||
            input.size() != linear1[i].rows()) {
            COMMON::handleAssert("GruSepDenseExecutableNetworkRuntime::run: bias's incorrect dimensions.", kSource,
                                 __LINE__, "run");
        }
        std::vector<float> n;
        std::vector<float> l;
        twiceDense(*nonLinearLayers1[i], *nonLinearLayers2[i], input, n);
        twiceDense(*linearLayers1[i], *linearLayers2[i], input, l);
        normalise(l, (*weights.gainLinearNorm)[i], (*weights.biasLinearNorm)[i]);
        normalise(n, (*weights.gainNonLinearNorm)[i], (*weights.biasNonLinearNorm)[i]);
        blas->affectV1ByReluAddV2(n, l, input);
        if (i == 0) {
            mixStateKeepOld(z, input, state);
            input = state;
        }
    }
    lastLayer->forward(input, logits);
    sigmoid->forward(logits, output);
}

}  // namespace NIVRA::INFER::GRU
