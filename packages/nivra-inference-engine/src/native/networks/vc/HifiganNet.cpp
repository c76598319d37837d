#include "native/networks/vc/HifiganNet.h"

#include <string>
#include <utility>

#include "native/layers/Conv1D.h"
#include "native/layers/ConvTranspose1D.h"
#include "native/layers/ResidualConnection.h"
#include "native/networks/vc/WeightShapes.h"
#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-mlops/Embedding.h"
#include "nivra-mlops/Linear.h"
#include "nivra-mlops/Squeeze.h"
#include "nivra-mlops/Tanh.h"
#include "nivra-mlops/Unsqueeze.h"

namespace NIVRA::INFER::Hifigan {

namespace {

constexpr const char* kSource = "nivra_native_hifigan_net";
constexpr const char* kNetwork = "HifiganNet";

std::shared_ptr<Conv1D> causalConv(const BLAS::Tensor* kernel, const BLAS::Tensor* bias, std::size_t dilation) {
    return std::make_shared<Conv1D>(kernel, bias, 1, 0, 0.0f, dilation);
}

// Follows the channel count from the input convolution through every stage to the
// output convolution. A stage count that differs from the rates' is left to the
// module, which refuses it with its own message.
void checkShapes(const HifiganNetParams& p) {
    if (p.moduleParams.blocks.size() != p.moduleParams.upsampleRates.size()) {
        return;
    }
    const std::size_t c0 = extentOf(p.convPreprocWeight, 3, 0, kNetwork, "conv_preproc_weight");
    requireExtent(p.linearCondWeight, 2, 0, c0, kNetwork, "linear_cond_weight");
    requireExtent(p.embWeight, 2, 1, p.linearCondWeight->getShape()[1], kNetwork, "emb_weight");
    std::size_t channels = c0;
    for (std::size_t i = 0; i < p.moduleParams.blocks.size(); ++i) {
        const HifiganBlockParams& block = p.moduleParams.blocks[i];
        const std::string stage = std::to_string(i);
        requireExtent(block.convTransposeWeight, 3, 0, channels, kNetwork, stage + "_conv_transpose_weight");
        channels = block.convTransposeWeight->getShape()[1];
        for (const auto& units : block.residualBlocks) {
            for (const HifiganResidualParams& unit : units) {
                for (const BLAS::Tensor* kernel : {unit.firstWeight, unit.secondWeight}) {
                    requireExtent(kernel, 3, 0, channels, kNetwork, stage + "_residual_conv_weight");
                    requireExtent(kernel, 3, 1, channels, kNetwork, stage + "_residual_conv_weight");
                }
            }
        }
    }
    requireExtent(p.moduleParams.convPostWeight, 3, 1, channels, kNetwork, "conv_post_weight");
}

}  // namespace

HifiganResidualBlock::HifiganResidualBlock(const std::vector<HifiganResidualParams>& residuals,
                                           const std::vector<std::size_t>& dilations) {
    if (residuals.size() != dilations.size()) {
        throw COMMON::VmsInvalidParameterException("HifiganResidualBlock: residuals and dilations size mismatch.");
    }
    const auto lrelu = std::make_shared<nn::LeakyRelu>(0.1f);
    std::vector<std::shared_ptr<nn::Layer>> units;
    for (std::size_t n = 0; n < residuals.size(); ++n) {
        const HifiganResidualParams& r = residuals[n];
        units.push_back(std::make_shared<ResidualConnection>(std::make_shared<nn::Sequential>(
            std::vector<std::shared_ptr<nn::Layer>>{lrelu, causalConv(r.firstWeight, r.firstBias, dilations[n]), lrelu,
                                                    causalConv(r.secondWeight, r.secondBias, 1)})));
    }
    layers = std::make_shared<nn::Sequential>(std::move(units));
}

BLAS::Tensor HifiganResidualBlock::forward(const BLAS::Tensor& input) {
    return forward(BLAS::Tensor(input));
}

BLAS::Tensor HifiganResidualBlock::forward(BLAS::Tensor&& input) {
    return layers->forward(std::move(input));
}

HifiganBlock::HifiganBlock(const HifiganBlockParams& params, const std::vector<std::vector<std::size_t>>& dilations,
                           std::size_t upsampleRate)
    : blas(BLAS::NivraBlas::create()) {
    if (params.residualBlocks.size() != dilations.size()) {
        throw COMMON::VmsInvalidParameterException("HifiganBlock: residualBlocks and dilations size mismatch.");
    }
    activation = std::make_shared<nn::LeakyRelu>(0.1f);
    upsample = std::make_shared<ConvTranspose1D>(params.convTransposeWeight, params.convTransposeBias, upsampleRate, 0,
                                                 0.0f, 1);
    for (std::size_t j = 0; j < dilations.size(); ++j) {
        residualBlocks.push_back(std::make_shared<HifiganResidualBlock>(params.residualBlocks[j], dilations[j]));
    }
}

BLAS::Tensor HifiganBlock::forward(const BLAS::Tensor& input) {
    return forward(BLAS::Tensor(input));
}

BLAS::Tensor HifiganBlock::forward(BLAS::Tensor&& input) {
    BLAS::Tensor x = upsample->forward(activation->forward(std::move(input)));
    if (residualBlocks.empty()) {
        COMMON::handleAssert("Residual blocks are empty.", kSource, __LINE__, "forwardImpl");
    }
    const BLAS::Tensor& upsampled = x;
    BLAS::Tensor out = residualBlocks[0]->forward(upsampled);
    for (std::size_t j = 1; j < residualBlocks.size(); ++j) {
        blas->tensorPlusTensor(out, residualBlocks[j]->forward(upsampled), out);
    }
    blas->vectorMultScalar(out, static_cast<float>(1.0 / static_cast<double>(residualBlocks.size())));
    return out;
}

HifiganModule::HifiganModule(HifiganModuleParams params) {
    if (params.blocks.size() != params.upsampleRates.size()) {
        throw COMMON::VmsInvalidParameterException("HifiganModule: blocks and upsampleRates size mismatch.");
    }
    std::vector<std::shared_ptr<nn::Layer>> chain;
    for (std::size_t i = 0; i < params.blocks.size(); ++i) {
        chain.push_back(std::make_shared<HifiganBlock>(params.blocks[i], params.dilations, params.upsampleRates[i]));
    }
    chain.push_back(std::make_shared<nn::LeakyRelu>(0.01f));
    chain.push_back(causalConv(params.convPostWeight, params.convPostBias, 1));
    chain.push_back(std::make_shared<nn::Tanh>());
    layers = std::make_shared<nn::Sequential>(std::move(chain));
}

BLAS::Tensor HifiganModule::forward(const BLAS::Tensor& input) {
    return forward(BLAS::Tensor(input));
}

BLAS::Tensor HifiganModule::forward(BLAS::Tensor&& input) {
    return layers->forward(std::move(input));
}

HifiganNet::HifiganNet(HifiganNetParams params) : blas(BLAS::NivraBlas::create()) {
    checkShapes(params);
    nn::Embedding embedding(params.embWeight);
    nn::Linear linear(params.linearCondWeight, params.linearCondBias);
    condition = linear.forward(embedding.forward(BLAS::Tensor(BLAS::Tensor::ShapeType{1}, 0.0f)));
    condition.squeeze(0);
    condition.unsqueeze(1);
    preprocess = std::make_shared<nn::Sequential>(
        std::vector<std::shared_ptr<nn::Layer>>{std::make_shared<nn::Squeeze>(0), std::make_shared<nn::Unsqueeze>(1),
                                                causalConv(params.convPreprocWeight, params.convPreprocBias, 1)});
    module = std::make_shared<HifiganModule>(std::move(params.moduleParams));
}

BLAS::Tensor HifiganNet::forward(const BLAS::Tensor& input) {
    return forward(BLAS::Tensor(input));
}

BLAS::Tensor HifiganNet::forward(BLAS::Tensor&& input) {
    BLAS::Tensor x = preprocess->forward(std::move(input));
    blas->tensorPlusTensor(x, condition, x);
    return module->forward(std::move(x));
}

}  // namespace NIVRA::INFER::Hifigan
