/*
 * Reads the vocoder's tensors by key into a parameter record, builds the graph from it in the
 * constructor and forwards each run to that graph. The block count comes from the keys, the
 * upsampling ratios from the code.
 */
#include "native/networks/vc/MelganVocoderRuntime.h"

#include <string>

#include "native/networks/vc/VcWeightLookup.h"

namespace NIVRA::INFER::VocoderMelgan {

namespace {

VocoderMelganNetParams readParams(const Weight& w) {
    VocoderMelganNetParams p;
    p.convWeight = requireTensor(w, "conv_weight");
    p.convBias = requireTensor(w, "conv_bias");
    p.lastConvWeight = requireTensor(w, "last_conv_weight");
    p.lastConvBias = requireTensor(w, "last_conv_bias");
    p.ratios = {5, 4, 4, 4};
    const std::size_t count = countBlocks(w, "_residual_weight0");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        MelganBlockParams block;
        block.transposeConvWeight = requireTensor(w, n + "_TransposeConv_weight");
        block.transposeConvBias = requireTensor(w, n + "_TransposeConv_bias");
        // Unit k owns the tensors numbered 2k and 2k + 1, so the three units use 0 to 5.
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string first = std::to_string(2 * k);
            const std::string second = std::to_string(2 * k + 1);
            // Values are placed by position, weight before bias in each pair, and must match the
            // field order of the residual record.
            block.residuals.push_back(
                {requireTensor(w, n + "_residual_weight" + first), requireTensor(w, n + "_residual_bias" + first),
                 requireTensor(w, n + "_residual_weight" + second), requireTensor(w, n + "_residual_bias" + second)});
        }
        p.blocks.push_back(block);
    }
    return p;
}

}  // namespace

// The graph reads params while it is built, so params must be declared first.
MelganVocoderRuntime::MelganVocoderRuntime(const Weight& weights) : params(readParams(weights)), graph(params) {}

MelganVocoderRuntime::~MelganVocoderRuntime() = default;

BLAS::Tensor MelganVocoderRuntime::run(const BLAS::Tensor& input) {
    return graph.forward(input);
}

}  // namespace NIVRA::INFER::VocoderMelgan
