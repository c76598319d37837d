/*
 * Gathers the conformer's tensors by key into a parameter record, adds the settings that the
 * weights do not carry, and builds the graph from it in the constructor. Each run goes to the
 * graph's const overload, which works on a copy, and moves the streaming history on by one step.
 */
#include "native/networks/vc/Mel2PpgRuntime.h"

#include <string>

#include "native/networks/vc/VcWeightLookup.h"

namespace NIVRA::INFER::Mel2PPG {

namespace {

Mel2PPGConformerParams readParams(const Weight& w) {
    Mel2PPGConformerParams p;
    // The first convolution strides by 2 in time and frequency, the second by 1, so the halving
    // happens once. The fields are filled by position: weight, bias, strides, paddings.
    p.conv2d.push_back(
        {requireTensor(w, "lDensesConv_weight0"), requireTensor(w, "lDensesConv_bias0"), {2, 2}, {1, 1}});
    p.conv2d.push_back(
        {requireTensor(w, "lDensesConv_weight1"), requireTensor(w, "lDensesConv_bias1"), {1, 1}, {1, 1}});
    p.denseWeight = requireTensor(w, "lDenses_weight0");
    p.denseBias = requireTensor(w, "lDenses_bias0");
    const std::size_t count = countBlocks(w, "_attn_queryWeights");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const auto t = [&](const char* suffix) { return requireTensor(w, n + suffix); };
        Mel2PPGConformerBlockParams b;
        b.attention.queryWeights = t("_attn_queryWeights");
        b.attention.keyValueWeights = t("_attn_keyValueWeights");
        b.attention.outWeights = t("_attn_outWeights");
        b.attention.outBias = t("_attn_outBias");
        b.attention.relPosEmbWeights = t("_attn_relPosEmbWeights");
        // These settings bind the tensor shapes: the query's output width must be a multiple of 4,
        // and the position table needs 2 * 512 + 1 = 1025 rows. A left context of 10 gives 11
        // attention slots, whose ages stay far below 512.
        b.attention.heads = 4;
        b.attention.maxRelativePosition = 512;
        b.attention.leftContext = 10;
        b.conv.layerNormWeights = t("_conv_layerNormWeights");
        b.conv.layerNormBias = t("_conv_layerNormBias");
        b.conv.conv1dWeightsFirst = t("_conv_conv1dWeightsFirst");
        b.conv.conv1dBiasFirst = t("_conv_conv1dBiasFirst");
        b.conv.depthwiseConv1dWeights = t("_conv_depthwiseConv1dWeights");
        b.conv.depthwiseConv1dBias = t("_conv_depthwiseConv1dBias");
        b.conv.bnormWeights = t("_conv_bnormWeights");
        b.conv.bnormBias = t("_conv_bnormBias");
        b.conv.bnormRunningMean = t("_conv_bnormRunningMean");
        b.conv.bnormRunningVar = t("_conv_bnormRunningVar");
        b.conv.conv1dWeightsSecond = t("_conv_conv1dWeightsSecond");
        b.conv.conv1dBiasSecond = t("_conv_conv1dBiasSecond");
        // The four pointers have the same type, so the compiler would not notice a swap; their
        // order must follow the struct's fields.
        b.ff1 = {t("_ff1_weight0"), t("_ff1_bias0"), t("_ff1_weight1"), t("_ff1_bias1")};
        b.ff1Norm = {t("_ff1_layerNormWeights"), t("_ff1_layerNormBias")};
        b.attentionNorm = {t("_lnForAttn_layerNormAttentionWeights"), t("_lnForAttn_layerNormAttentionBias")};
        b.ff2 = {t("_ff2_weight0"), t("_ff2_bias0"), t("_ff2_weight1"), t("_ff2_bias1")};
        b.ff2Norm = {t("_ff2_layerNormWeights"), t("_ff2_layerNormBias")};
        b.postNorm = {t("_conf_postNormWeights"), t("_conf_postNormBias")};
        p.blocks.push_back(b);
    }
    return p;
}

}  // namespace

// Members are initialised in declaration order, so params has to precede graph in the class.
Mel2PpgRuntime::Mel2PpgRuntime(const Weight& weights) : params(readParams(weights)), graph(params) {}

Mel2PpgRuntime::~Mel2PpgRuntime() = default;

BLAS::Tensor Mel2PpgRuntime::run(const BLAS::Tensor& input) {
    return graph.forward(input);
}

}  // namespace NIVRA::INFER::Mel2PPG
