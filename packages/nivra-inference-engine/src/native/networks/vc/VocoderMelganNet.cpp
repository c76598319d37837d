#include "native/networks/vc/VocoderMelganNet.h"

#include <cmath>
#include <string>
#include <utility>

#include "native/layers/Conv1D.h"
#include "native/layers/ConvTranspose1D.h"
#include "native/layers/ResidualConnection.h"
#include "native/networks/vc/WeightShapes.h"
#include "nivra-common/VmsException.h"
#include "nivra-mlops/Conv1D.h"
#include "nivra-mlops/Elu.h"
#include "nivra-mlops/Squeeze.h"
#include "nivra-mlops/Tanh.h"
#include "nivra-mlops/Unsqueeze.h"

namespace NIVRA::INFER::VocoderMelgan {

namespace {

constexpr const char* kSource = "nivra_native_vocoder_melgan_net";
constexpr const char* kNetwork = "VocoderMelganNet";

void checkShapes(const VocoderMelganNetParams& p) {
    std::size_t channels = extentOf(p.convWeight, 3, 0, kNetwork, "conv_weight");
    for (std::size_t i = 0; i < p.blocks.size(); ++i) {
        const MelganBlockParams& block = p.blocks[i];
        const std::string stage = std::to_string(i);
        requireExtent(block.transposeConvWeight, 3, 0, channels, kNetwork, stage + "_TransposeConv_weight");
        channels = block.transposeConvWeight->getShape()[1];
        for (const MelganResidualParams& unit : block.residuals) {
            for (const BLAS::Tensor* kernel : {unit.firstWeight, unit.secondWeight}) {
                requireExtent(kernel, 3, 0, channels, kNetwork, stage + "_residual_weight");
                requireExtent(kernel, 3, 1, channels, kNetwork, stage + "_residual_weight");
            }
            if (unit.secondWeight->getShape()[2] != 1) {
                throw COMMON::VmsException("VocoderMelganNet: closing kernels of residual units must have one tap.",
                                           kSource, __LINE__, kNetwork);
            }
        }
    }
    requireExtent(p.lastConvWeight, 3, 1, channels, kNetwork, "last_conv_weight");
}

}  // namespace

VocoderMelganNet::VocoderMelganNet(VocoderMelganNetParams params) {
    if (params.blocks.size() != params.ratios.size()) {
        throw COMMON::VmsException("VocoderMelganNet: blocks and ratios size mismatch.", kSource, __LINE__, kNetwork);
    }
    checkShapes(params);
    const auto elu = std::make_shared<nn::Elu>(1.0f);
    std::vector<std::shared_ptr<nn::Layer>> chain{
        std::make_shared<nn::Squeeze>(0), std::make_shared<nn::Unsqueeze>(1),
        std::make_shared<Conv1D>(params.convWeight, params.convBias, 1, 0, 0.0f, 1)};
    for (std::size_t i = 0; i < params.blocks.size(); ++i) {
        const MelganBlockParams& block = params.blocks[i];
        chain.push_back(elu);
        chain.push_back(std::make_shared<ConvTranspose1D>(block.transposeConvWeight, block.transposeConvBias,
                                                          params.ratios[i], 0, 0.0f, 1));
        for (std::size_t j = 0; j < block.residuals.size(); ++j) {
            const MelganResidualParams& r = block.residuals[j];
            const auto dilation = static_cast<std::size_t>(std::pow(3.0, static_cast<double>(j)));
            chain.push_back(std::make_shared<ResidualConnection>(
                std::make_shared<nn::Sequential>(std::vector<std::shared_ptr<nn::Layer>>{
                    elu, std::make_shared<Conv1D>(r.firstWeight, r.firstBias, 1, 0, 0.0f, dilation), elu,
                    std::make_shared<nn::Conv1D>(r.secondWeight, r.secondBias, 1, 0, 0.0f, 1)})));
        }
    }
    chain.push_back(elu);
    chain.push_back(std::make_shared<Conv1D>(params.lastConvWeight, params.lastConvBias, 1, 0, 0.0f, 1));
    chain.push_back(std::make_shared<nn::Tanh>());
    layers = std::make_shared<nn::Sequential>(std::move(chain));
}

BLAS::Tensor VocoderMelganNet::forward(const BLAS::Tensor& input) {
    return layers->forward(BLAS::Tensor(input));
}

BLAS::Tensor VocoderMelganNet::forward(BLAS::Tensor&& input) {
    return layers->forward(std::move(input));
}

}  // namespace NIVRA::INFER::VocoderMelgan
