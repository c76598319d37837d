#pragma once
// The HiFiGAN vocoder: one feature frame per call becomes a block of waveform
// samples. An input convolution, a fixed conditioning vector (row 0 of an embedding
// table through a linear layer) added to every frame, then upsampling stages (5, 4, 4
// and 4: 320 samples per frame when every transposed kernel's taps are a multiple of
// its rate), each a leaky ReLU, a transposed convolution and the mean of its residual
// blocks, and an output convolution with tanh. Every convolution keeps its history,
// so consecutive calls continue one waveform.
//
// Channel counts and kernel sizes are the extents of the weight tensors, which the
// weight store owns and which must outlive the graph.
//
// Input {1, F} (or {F}), one frame per call; output {O, N}.
//
// Threading: forward changes the histories; one caller at a time.
#include <cstddef>
#include <memory>
#include <vector>

#include "nivra-blas/NivraBlas.h"
#include "nivra-mlops/LeakyRelu.h"
#include "nivra-mlops/Sequential.h"

namespace NIVRA::INFER {
class ConvTranspose1D;
}

namespace NIVRA::INFER::Hifigan {

struct HifiganResidualParams {
    const BLAS::Tensor* firstBias = nullptr;
    const BLAS::Tensor* firstWeight = nullptr;
    const BLAS::Tensor* secondBias = nullptr;
    const BLAS::Tensor* secondWeight = nullptr;
};

struct HifiganBlockParams {
    const BLAS::Tensor* convTransposeBias = nullptr;
    const BLAS::Tensor* convTransposeWeight = nullptr;
    std::vector<std::vector<HifiganResidualParams>> residualBlocks;
};

struct HifiganModuleParams {
    std::vector<HifiganBlockParams> blocks;
    const BLAS::Tensor* convPostBias = nullptr;
    const BLAS::Tensor* convPostWeight = nullptr;
    std::vector<std::size_t> upsampleRates;
    std::vector<std::vector<std::size_t>> dilations;
};

struct HifiganNetParams {
    const BLAS::Tensor* linearCondBias = nullptr;
    const BLAS::Tensor* linearCondWeight = nullptr;
    const BLAS::Tensor* embWeight = nullptr;
    const BLAS::Tensor* convPreprocBias = nullptr;
    const BLAS::Tensor* convPreprocWeight = nullptr;
    HifiganModuleParams moduleParams;
};

// Residual units x + conv2(lrelu(conv1(lrelu(x)))), conv1 dilated, in order.
class HifiganResidualBlock : public nn::Layer {
public:
    // "HifiganResidualBlock: residuals and dilations size mismatch." when the lengths
    // differ.
    HifiganResidualBlock(const std::vector<HifiganResidualParams>& residuals,
                         const std::vector<std::size_t>& dilations);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

private:
    std::shared_ptr<nn::Sequential> layers;
};

// One upsampling stage: leaky ReLU, transposed convolution, mean of the residual
// blocks.
class HifiganBlock : public nn::Layer {
public:
    // "HifiganBlock: residualBlocks and dilations size mismatch." when the lengths
    // differ.
    HifiganBlock(const HifiganBlockParams& params, const std::vector<std::vector<std::size_t>>& dilations,
                 std::size_t upsampleRate);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

private:
    std::shared_ptr<nn::LeakyRelu> activation;
    std::shared_ptr<ConvTranspose1D> upsample;
    std::vector<std::shared_ptr<HifiganResidualBlock>> residualBlocks;
    std::shared_ptr<BLAS::NivraBlas> blas;
};

// The stages, then leaky ReLU, the output convolution and tanh.
class HifiganModule : public nn::Layer {
public:
    // "HifiganModule: blocks and upsampleRates size mismatch." when the lengths differ.
    explicit HifiganModule(HifiganModuleParams params);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

private:
    std::shared_ptr<nn::Sequential> layers;
};

class HifiganNet : public nn::Layer {
public:
    // Refuses weights whose channel counts do not chain from stage to stage
    // (VmsInvalidParameterException) before anything is built.
    explicit HifiganNet(HifiganNetParams params);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

private:
    std::shared_ptr<nn::Layer> preprocess;
    std::shared_ptr<HifiganModule> module;
    BLAS::Tensor condition;
    std::shared_ptr<BLAS::NivraBlas> blas;
};

}  // namespace NIVRA::INFER::Hifigan
