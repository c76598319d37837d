#include "native/networks/vc/Ppg2MelRuntime.h"

#include <string>

#include "native/networks/vc/VcWeightLookup.h"

namespace NIVRA::INFER::PPG2Mel {

namespace {

PPG2MelParallelModelParams readParams(const Weight& w) {
    PPG2MelParallelModelParams p;
    p.convWeight = requireTensor(w, "lDensesConv_weight");
    p.convBias = requireTensor(w, "lDensesConv_bias");
    p.denseWeight = requireTensor(w, "lDenses_weight");
    p.denseBias = requireTensor(w, "lDenses_bias");
    p.lastLinearWeight = requireTensor(w, "last_linear_weight");
    p.lastLinearBias = requireTensor(w, "last_linear_bias");
    p.hasPostNorm = hasTensor(w, "post_norm_weight") && hasTensor(w, "post_norm_bias");
    if (p.hasPostNorm) {
        p.postNormWeight = requireTensor(w, "post_norm_weight");
        p.postNormBias = requireTensor(w, "post_norm_bias");
    }
    const std::size_t recurrent = countBlocks(w, "_rnn_gf_weight");
    for (std::size_t i = 0; i < recurrent; ++i) {
        const std::string n = std::to_string(i);
        const auto t = [&](const char* suffix) { return requireTensor(w, n + suffix); };
        p.recurrentModules.push_back({t("_rnn_gf_weight"), t("_rnn_gf_bias"), t("_rnn_gr_weight"), t("_rnn_gr_bias"),
                                      t("_rnn_linear_weight"), t("_rnn_linear_bias"), t("_rnn_nonlinear_weight"),
                                      t("_rnn_nonlinear_bias"), t("_rnn_linear_ln_weight"), t("_rnn_linear_ln_bias"),
                                      t("_rnn_nonlinear_ln_weight"), t("_rnn_nonlinear_ln_bias")});
    }
    const std::size_t feedForward = countBlocks(w, "_ff_linear_weight");
    for (std::size_t i = 0; i < feedForward; ++i) {
        const std::string n = std::to_string(i);
        const auto t = [&](const char* suffix) { return requireTensor(w, n + suffix); };
        p.feedForwardModules.push_back({t("_ff_linear_weight"), t("_ff_linear_bias"), t("_ff_linear_ln_weight"),
                                        t("_ff_linear_ln_bias"), t("_ff_nonlinear_weight"), t("_ff_nonlinear_bias"),
                                        t("_ff_nonlinear_ln_weight"), t("_ff_nonlinear_ln_bias")});
    }
    return p;
}

}  // namespace

Ppg2MelRuntime::Ppg2MelRuntime(const Weight& weights) : params(readParams(weights)), graph(params) {}

Ppg2MelRuntime::~Ppg2MelRuntime() = default;

BLAS::Tensor Ppg2MelRuntime::run(const BLAS::Tensor& input) {
    return graph.forward(input);
}

}  // namespace NIVRA::INFER::PPG2Mel
