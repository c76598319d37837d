#pragma once
// The mel-to-PPG network: a streaming conformer encoder that turns two mel frames
// per call into one phonetic-posteriorgram frame. A convolutional front end
// subsamples time by 2, a linear layer maps it to the model width, and conformer
// blocks (feed-forward, self-attention over the last leftContext + 1 frames with
// relative positions, convolution, feed-forward, normalisation) refine it. Every
// layer that looks back in time keeps its own history between calls; there is no
// look-ahead.
//
// Widths, channel counts and kernel sizes are the extents of the weight tensors,
// which the weight store owns and which must outlive the graph.
//
// Input {2, F} mel frames; output {1, D}.
//
// Threading: forward changes the histories; one caller at a time.
#include <cstddef>
#include <memory>
#include <vector>

#include "nivra-blas/NivraBlas.h"
#include "nivra-mlops/LayerNorm.h"
#include "nivra-mlops/Linear.h"
#include "nivra-mlops/Sequential.h"

namespace NIVRA::INFER::Mel2PPG {

struct Conv2DParams {
    // {out channels, in channels, kernel height along time, kernel width along
    // frequency}.
    const BLAS::Tensor* weight = nullptr;
    const BLAS::Tensor* bias = nullptr;
    // {time, frequency}.
    std::vector<std::size_t> strides;
    // {before, after} along frequency.
    std::vector<std::size_t> paddings;
};

struct Mel2PPGAttentionParams {
    const BLAS::Tensor* queryWeights = nullptr;
    const BLAS::Tensor* keyValueWeights = nullptr;
    const BLAS::Tensor* outWeights = nullptr;
    const BLAS::Tensor* outBias = nullptr;
    const BLAS::Tensor* relPosEmbWeights = nullptr;
    std::size_t heads = 0;
    std::size_t maxRelativePosition = 0;
    std::size_t leftContext = 0;
};

struct Mel2PPGConformerConvParams {
    const BLAS::Tensor* layerNormWeights = nullptr;
    const BLAS::Tensor* layerNormBias = nullptr;
    const BLAS::Tensor* conv1dWeightsFirst = nullptr;
    const BLAS::Tensor* conv1dBiasFirst = nullptr;
    const BLAS::Tensor* depthwiseConv1dWeights = nullptr;
    const BLAS::Tensor* depthwiseConv1dBias = nullptr;
    const BLAS::Tensor* bnormWeights = nullptr;
    const BLAS::Tensor* bnormBias = nullptr;
    const BLAS::Tensor* bnormRunningMean = nullptr;
    const BLAS::Tensor* bnormRunningVar = nullptr;
    const BLAS::Tensor* conv1dWeightsSecond = nullptr;
    const BLAS::Tensor* conv1dBiasSecond = nullptr;
};

struct Mel2PPGFeedForwardParams {
    const BLAS::Tensor* weight0 = nullptr;
    const BLAS::Tensor* bias0 = nullptr;
    const BLAS::Tensor* weight1 = nullptr;
    const BLAS::Tensor* bias1 = nullptr;
};

struct Mel2PPGNormParams {
    const BLAS::Tensor* weight = nullptr;
    const BLAS::Tensor* bias = nullptr;
};

struct Mel2PPGConformerBlockParams {
    Mel2PPGAttentionParams attention;
    Mel2PPGConformerConvParams conv;
    Mel2PPGFeedForwardParams ff1;
    Mel2PPGNormParams ff1Norm;
    Mel2PPGNormParams attentionNorm;
    Mel2PPGFeedForwardParams ff2;
    Mel2PPGNormParams ff2Norm;
    Mel2PPGNormParams postNorm;
};

struct Mel2PPGConformerParams {
    std::vector<Conv2DParams> conv2d;
    const BLAS::Tensor* denseWeight = nullptr;
    const BLAS::Tensor* denseBias = nullptr;
    std::vector<Mel2PPGConformerBlockParams> blocks;
};

// Linear, swish, linear.
class Mel2PPGFeedForwardModule : public nn::Layer {
public:
    // VmsException "Mel2PPGFeedForwardModule: Inconsistency between weight shapes of
    // the linear layers." unless w0 {H, D} and w1 {D, H}.
    Mel2PPGFeedForwardModule(const BLAS::Tensor* weight0, const BLAS::Tensor* bias0, const BLAS::Tensor* weight1,
                             const BLAS::Tensor* bias1);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

private:
    std::shared_ptr<nn::Sequential> layers;
};

// Layer norm, point-wise convolution, GLU, causal depth-wise convolution, batch norm,
// swish, point-wise convolution, over one frame {1, D}.
class Mel2PPGConformerConvModule : public nn::Layer {
public:
    explicit Mel2PPGConformerConvModule(Mel2PPGConformerConvParams params);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

private:
    std::shared_ptr<nn::Sequential> layers;
};

// Multi-head self-attention of the newest frame over the last leftContext + 1 key
// and value frames (the first call's history is copies of its frame), with learned
// relative-position scores and no mask.
class Mel2PPGAttentionModule : public nn::Layer {
public:
    // VmsException "Attention: inconsistency between weight shapes." unless query
    // {A, D_in}, key-value {2 A, D_in}, output {D_in, A} and the position table
    // {2 maxRelativePosition + 1, A / heads}; heads must divide A.
    explicit Mel2PPGAttentionModule(Mel2PPGAttentionParams params);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

private:
    std::size_t heads;
    std::size_t maxRelativePosition;
    std::size_t leftContext;
    std::size_t inputSize;
    std::size_t modelSize;
    float scale;
    std::shared_ptr<nn::Linear> query;
    std::shared_ptr<nn::Linear> keyValue;
    std::shared_ptr<nn::Linear> output;
    BLAS::Tensor relPosEmb;
    BLAS::Tensor keyCache;
    BLAS::Tensor valueCache;
    std::shared_ptr<BLAS::NivraBlas> blas;
};

class Mel2PPGConformerBlockModule : public nn::Layer {
public:
    explicit Mel2PPGConformerBlockModule(Mel2PPGConformerBlockParams params);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

private:
    std::shared_ptr<BLAS::NivraBlas> blas;
    std::shared_ptr<Mel2PPGFeedForwardModule> ff1;
    std::shared_ptr<nn::LayerNorm> ff1Norm;
    std::shared_ptr<Mel2PPGAttentionModule> attention;
    std::shared_ptr<nn::LayerNorm> attentionNorm;
    std::shared_ptr<Mel2PPGConformerConvModule> conv;
    std::shared_ptr<Mel2PPGFeedForwardModule> ff2;
    std::shared_ptr<nn::LayerNorm> ff2Norm;
    std::shared_ptr<nn::LayerNorm> postNorm;
};

class Mel2PPGConformerModule : public nn::Layer {
public:
    // Refuses front-end and block weights whose channel counts or widths do not
    // chain (VmsInvalidParameterException), and a record without its two front-end
    // convolutions.
    explicit Mel2PPGConformerModule(Mel2PPGConformerParams params);

    BLAS::Tensor forward(const BLAS::Tensor& input) override;
    BLAS::Tensor forward(BLAS::Tensor&& input) override;

private:
    std::shared_ptr<nn::Sequential> frontEnd;
    std::shared_ptr<nn::Linear> dense;
    std::shared_ptr<nn::Sequential> blocks;
};

}  // namespace NIVRA::INFER::Mel2PPG
