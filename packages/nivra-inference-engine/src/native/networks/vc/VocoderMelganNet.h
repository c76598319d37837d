#pragma once
// The MelGAN vocoder: one mel frame per call becomes a block of waveform samples. An
// input convolution, then upsampling stages (5, 4, 4 and 4: 320 samples per frame
// when every transposed kernel's taps are a multiple of its rate), each an ELU, a
// transposed convolution and three residual units x + conv2(elu(conv1(elu(x)))) with
// conv1 dilated 1, 3 and 9, and finally an ELU, the output convolution and tanh.
// Every convolution but the units' closing ones keeps its history between calls.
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

#include "nivra-mlops/Sequential.h"

namespace NIVRA::INFER::VocoderMelgan {

struct MelganResidualParams {
    const BLAS::Tensor* firstWeight = nullptr;
    const BLAS::Tensor* firstBias = nullptr;
    const BLAS::Tensor* secondWeight = nullptr;
    const BLAS::Tensor* secondBias = nullptr;
};

struct MelganBlockParams {
    const BLAS::Tensor* transposeConvWeight = nullptr;
    const BLAS::Tensor* transposeConvBias = nullptr;
    std::vector<MelganResidualParams> residuals;
};

struct VocoderMelganNetParams {
    const BLAS::Tensor* convWeight = nullptr;
    const BLAS::Tensor* convBias = nullptr;
    std::vector<MelganBlockParams> blocks;
    const BLAS::Tensor* lastConvWeight = nullptr;
    const BLAS::Tensor* lastConvBias = nullptr;
    std::vector<std::size_t> ratios;
};

class VocoderMelganNet : public nn::Layer {
public:
    // VmsException "VocoderMelganNet: blocks and ratios size mismatch." when the
    // lengths differ. A unit's closing convolution keeps no history, so with more
    // than one tap it would shorten the columns the residual adds back, or run past
    // them: closing kernels of more than one tap are refused (VmsException
    // "VocoderMelganNet: closing kernels of residual units must have one tap."), as
    // are weights whose channel counts do not chain (VmsInvalidParameterException).
    explicit VocoderMelganNet(VocoderMelganNetParams params);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

private:
    std::shared_ptr<nn::Sequential> layers;
};

}  // namespace NIVRA::INFER::VocoderMelgan
