/*
 * Collects the vocoder's tensors by key into one parameter record, builds the graph from that
 * record in the constructor, and hands each run straight to the graph. The number of upsampling
 * blocks is taken from the keys, while the upsampling rates and dilations are fixed in the code.
 */
#include "native/networks/vc/HifiganVocoderRuntime.h"

#include <string>

#include "native/networks/vc/VcWeightLookup.h"

namespace NIVRA::INFER::Hifigan {

namespace {

HifiganNetParams readParams(const Weight& w) {
    HifiganNetParams p;
    p.linearCondBias = requireTensor(w, "linear_cond_bias");
    p.linearCondWeight = requireTensor(w, "linear_cond_weight");
    p.embWeight = requireTensor(w, "emb_weight");
    p.convPreprocBias = requireTensor(w, "conv_preproc_bias");
    p.convPreprocWeight = requireTensor(w, "conv_preproc_weight");
    HifiganModuleParams& m = p.moduleParams;
    m.convPostBias = requireTensor(w, "conv_post_bias");
    m.convPostWeight = requireTensor(w, "conv_post_weight");
    // The lengths multiply along the chain: 5 * 4 * 4 * 4 = 320 output steps for one input step.
    m.upsampleRates = {5, 4, 4, 4};
    m.dilations = {{1, 3, 9}};
    const std::size_t count = countBlocks(w, "_conv_transpose_bias");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        HifiganBlockParams block;
        block.convTransposeBias = requireTensor(w, n + "_conv_transpose_bias");
        block.convTransposeWeight = requireTensor(w, n + "_conv_transpose_weight");
        std::vector<HifiganResidualParams> units;
        // Each unit takes two consecutive convolutions: k = 0 reads the keys ending in 0 and 1, k
        // = 2 those ending in 4 and 5.
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string first = std::to_string(2 * k);
            const std::string second = std::to_string(2 * k + 1);
            units.push_back({requireTensor(w, n + "_residual_conv_bias" + first),
                             requireTensor(w, n + "_residual_conv_weight" + first),
                             requireTensor(w, n + "_residual_conv_bias" + second),
                             requireTensor(w, n + "_residual_conv_weight" + second)});
        }
        block.residualBlocks.push_back(units);
        m.blocks.push_back(block);
    }
    return p;
}

}  // namespace

// The graph is built from params, so params must stay declared before graph in the class.
HifiganVocoderRuntime::HifiganVocoderRuntime(const Weight& weights) : params(readParams(weights)), graph(params) {}

HifiganVocoderRuntime::~HifiganVocoderRuntime() = default;

BLAS::Tensor HifiganVocoderRuntime::run(const BLAS::Tensor& input) {
    return graph.forward(input);
}

}  // namespace NIVRA::INFER::Hifigan
