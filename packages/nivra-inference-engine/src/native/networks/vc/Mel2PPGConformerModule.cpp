/*
 * Checks the weight extents against each other, builds chains of layers from them and pushes one
 * streaming step at a time through the result. The top module gives the input a channel axis, runs
 * two convolutions with ReLU, flattens the outcome to one row, projects it to the model width and
 * sends it through the blocks. Each block keeps a running row and adds the output of its
 * sub-modules to it, so these must give back the width they take. Calls must follow the order of
 * the stream, because attention shifts its key and value caches on each one.
 */
#include "native/networks/vc/Mel2PPGConformerModule.h"

#include <cmath>
#include <string>
#include <utility>

#include "native/layers/Conv1D.h"
#include "native/layers/Conv2D.h"
#include "native/layers/DepthWiseConv1D.h"
#include "native/networks/vc/WeightShapes.h"
#include "nivra-blas/TensorUtils.h"
#include "nivra-common/VmsException.h"
#include "nivra-mlops/BatchNorm1D.h"
#include "nivra-mlops/Embedding.h"
#include "nivra-mlops/Glu.h"
#include "nivra-mlops/Relu.h"
#include "nivra-mlops/Squeeze.h"
#include "nivra-mlops/Swish.h"
#include "nivra-mlops/Unsqueeze.h"
#include "nivra-mlops/functional/native/NativeOperations.h"

namespace NIVRA::INFER::Mel2PPG {

namespace {

constexpr const char* kSource = "nivra_native_mel2ppg_conformer";
constexpr const char* kNetwork = "Mel2PPGConformerModule";

using Layers = std::vector<std::shared_ptr<nn::Layer>>;

// The bias of the projections that have none: an empty tensor adds nothing.
const BLAS::Tensor* noBias() {
    static const BLAS::Tensor empty;
    return &empty;
}

void requireVector(const BLAS::Tensor* t, std::size_t size, const std::string& what) {
    requireExtent(t, 1, 0, size, kNetwork, what);
}

// Ties a block to the model width, which the sums in its forward need. For attention and
// feed-forward the input extent is enough here, since their constructors check that the output
// extent equals it.
void checkBlock(const Mel2PPGConformerBlockParams& b, std::size_t width, const std::string& block) {
    requireExtent(b.attention.queryWeights, 2, 1, width, kNetwork, block + "_attn_queryWeights");
    for (const auto* ff : {&b.ff1, &b.ff2}) {
        requireExtent(ff->weight0, 2, 1, width, kNetwork, block + " feed-forward weight0");
    }
    for (const auto* norm : {&b.ff1Norm, &b.attentionNorm, &b.ff2Norm, &b.postNorm}) {
        requireVector(norm->weight, width, block + " layer norm");
    }
    const Mel2PPGConformerConvParams& c = b.conv;
    requireVector(c.layerNormWeights, width, block + "_conv_layerNormWeights");
    // The GLU after this convolution halves the channels, so it must deliver twice the width: for
    // a width of 256, 512 channels go in and 256 come out.
    requireExtent(c.conv1dWeightsFirst, 3, 0, 2 * width, kNetwork, block + "_conv_conv1dWeightsFirst");
    requireExtent(c.conv1dWeightsFirst, 3, 1, width, kNetwork, block + "_conv_conv1dWeightsFirst");
    requireExtent(c.depthwiseConv1dWeights, 3, 0, width, kNetwork, block + "_conv_depthwiseConv1dWeights");
    requireVector(c.bnormWeights, width, block + "_conv_bnormWeights");
    requireExtent(c.conv1dWeightsSecond, 3, 0, width, kNetwork, block + "_conv_conv1dWeightsSecond");
    requireExtent(c.conv1dWeightsSecond, 3, 1, width, kNetwork, block + "_conv_conv1dWeightsSecond");
}

void checkShapes(const Mel2PPGConformerParams& p) {
    // These sizes are tested first because the lines below, and the constructor's loop, index both
    // convolutions.
    if (p.conv2d.size() != 2 || p.conv2d[0].strides.size() != 2 || p.conv2d[1].strides.size() != 2 ||
        p.conv2d[0].paddings.size() != 2 || p.conv2d[1].paddings.size() != 2) {
        throw COMMON::VmsInvalidParameterException(std::string(kNetwork) + ": inconsistent weight shapes (front end).");
    }
    requireExtent(p.conv2d[0].weight, 4, 1, 1, kNetwork, "lDensesConv_weight0");
    // The second convolution must accept as many channels as the first one puts out, which is
    // extent 0 of the first weight.
    requireExtent(p.conv2d[1].weight, 4, 1, p.conv2d[0].weight->getShape()[0], kNetwork, "lDensesConv_weight1");
    const std::size_t width = extentOf(p.denseWeight, 2, 0, kNetwork, "lDenses_weight0");
    for (std::size_t i = 0; i < p.blocks.size(); ++i) {
        checkBlock(p.blocks[i], width, std::to_string(i));
    }
}

}  // namespace

Mel2PPGFeedForwardModule::Mel2PPGFeedForwardModule(const BLAS::Tensor* weight0, const BLAS::Tensor* bias0,
                                                   const BLAS::Tensor* weight1, const BLAS::Tensor* bias1) {
    // The crossed extents make the output as wide as the input: {1024, 256} with {256, 1024} takes
    // 256 values to 1024 and back. The block relies on this when it adds the result to its own
    // input.
    if (weight0 == nullptr || weight1 == nullptr || weight0->getShape().size() != 2 ||
        weight1->getShape().size() != 2 || weight1->getShape()[1] != weight0->getShape()[0] ||
        weight1->getShape()[0] != weight0->getShape()[1]) {
        throw COMMON::VmsException(
            "Mel2PPGFeedForwardModule: Inconsistency between weight shapes of the linear layers.", kSource, __LINE__,
            "Mel2PPGFeedForwardModule");
    }
    layers = std::make_shared<nn::Sequential>(Layers{std::make_shared<nn::Linear>(weight0, bias0),
                                                     std::make_shared<nn::Swish>(),
                                                     std::make_shared<nn::Linear>(weight1, bias1)});
}

BLAS::Tensor Mel2PPGFeedForwardModule::forward(const BLAS::Tensor& input) {
    return layers->forward(input);
}

BLAS::Tensor Mel2PPGFeedForwardModule::forward(BLAS::Tensor&& input) {
    return layers->forward(std::move(input));
}

Mel2PPGConformerConvModule::Mel2PPGConformerConvModule(Mel2PPGConformerConvParams p) {
    const auto squeeze0 = std::make_shared<nn::Squeeze>(0);
    const auto squeeze1 = std::make_shared<nn::Squeeze>(1);
    const auto unsqueeze0 = std::make_shared<nn::Unsqueeze>(0);
    const auto unsqueeze1 = std::make_shared<nn::Unsqueeze>(1);
    constexpr std::size_t kNoPadding[2] = {0, 0};
    // Convolutions want channels first and the norms want a row, hence the reshaping between them.
    // One frame {1, D} becomes {D} and then {D, 1}, grows to {2D, 1}, and is back at {D, 1} after
    // the GLU. It is turned to {1, D} for the batch norm, to {D, 1} again for the second
    // point-wise convolution, and leaves as {1, D}. The squeeze and unsqueeze objects are used at
    // several places in the chain, which would not do for a layer that keeps history.
    layers = std::make_shared<nn::Sequential>(Layers{
        std::make_shared<nn::LayerNorm>(p.layerNormWeights, p.layerNormBias),
        squeeze0,
        unsqueeze1,
        std::make_shared<Conv1D>(p.conv1dWeightsFirst, p.conv1dBiasFirst, 1, 0, 0.0f, 1),
        std::make_shared<nn::Glu>(),
        std::make_shared<DepthWiseConv1D>(p.depthwiseConv1dWeights, p.depthwiseConv1dBias, 1, kNoPadding, 0.0f),
        squeeze1,
        unsqueeze0,
        std::make_shared<nn::BatchNorm1D>(p.bnormWeights, p.bnormBias, p.bnormRunningMean, p.bnormRunningVar),
        squeeze0,
        unsqueeze1,
        std::make_shared<nn::Swish>(),
        std::make_shared<Conv1D>(p.conv1dWeightsSecond, p.conv1dBiasSecond, 1, 0, 0.0f, 1),
        squeeze1,
        unsqueeze0,
    });
}

BLAS::Tensor Mel2PPGConformerConvModule::forward(const BLAS::Tensor& input) {
    return layers->forward(input);
}

BLAS::Tensor Mel2PPGConformerConvModule::forward(BLAS::Tensor&& input) {
    return layers->forward(std::move(input));
}

Mel2PPGAttentionModule::Mel2PPGAttentionModule(Mel2PPGAttentionParams p)
    : heads(p.heads),
      maxRelativePosition(p.maxRelativePosition),
      leftContext(p.leftContext),
      blas(BLAS::NivraBlas::create()) {
    const auto is2d = [](const BLAS::Tensor* t) { return t != nullptr && t->getShape().size() == 2; };
    // Rank and head count are settled before the block below, which indexes two extents and
    // divides by heads.
    bool consistent =
        is2d(p.queryWeights) && is2d(p.keyValueWeights) && is2d(p.outWeights) && is2d(p.relPosEmbWeights) && heads != 0;
    if (consistent) {
        const std::size_t a = p.queryWeights->getShape()[0];
        const std::size_t in = p.queryWeights->getShape()[1];
        // A width that the heads do not divide would leave columns of every frame
        // outside all heads.
        consistent = a % heads == 0 && a / heads != 0 &&
                     p.keyValueWeights->getShape() == BLAS::Tensor::ShapeType{2 * a, in} &&
                     p.outWeights->getShape() == BLAS::Tensor::ShapeType{in, a} &&
                     p.relPosEmbWeights->getShape() == BLAS::Tensor::ShapeType{2 * maxRelativePosition + 1, a / heads};
    }
    if (!consistent) {
        throw COMMON::VmsException("Attention: inconsistency between weight shapes.", kSource, __LINE__,
                                   "Mel2PPGAttentionModule");
    }
    inputSize = p.queryWeights->getShape()[1];
    modelSize = p.queryWeights->getShape()[0];
    // Scores are divided by the square root of the width of one head: a model size of 256 with 4
    // heads gives 64 per head and a scale of 0.125.
    scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(modelSize / heads)));
    query = std::make_shared<nn::Linear>(p.queryWeights, noBias());
    keyValue = std::make_shared<nn::Linear>(p.keyValueWeights, noBias());
    output = std::make_shared<nn::Linear>(p.outWeights, p.outBias);
    BLAS::Tensor indices(BLAS::Tensor::ShapeType{leftContext + 1});
    // Slot j holds the frame that is leftContext - j steps old, and row maxRelativePosition of the
    // table stands for age zero. With a context of 10 and a maximum of 512, slot 0 takes row 522
    // and slot 10 takes row 512. The min keeps the index at or below 2 * maxRelativePosition, the
    // last row, so all greater ages share that row.
    for (std::size_t j = 0; j <= leftContext; ++j) {
        indices.getData()[j] = static_cast<float>(maxRelativePosition + std::min(leftContext - j, maxRelativePosition));
    }
    // The query is always the newest frame, so the ages of the slots do not change and the lookup
    // is done once. Swapping the axes gives {d, slots}, the layout that forward multiplies by.
    relPosEmb = nn::rearrange(nn::Embedding(p.relPosEmbWeights).forward(indices), {1, 0});
}

BLAS::Tensor Mel2PPGAttentionModule::forward(const BLAS::Tensor& input) {
    // Exactly one frame is accepted, because the reshapes below spread a single row of modelSize
    // values over the heads.
    if (input.getShape() != BLAS::Tensor::ShapeType{1, inputSize}) {
        throw COMMON::VmsException("Attention: invalid input.", kSource, __LINE__, "validateInputShape");
    }
    const std::size_t d = modelSize / heads;
    const std::size_t slots = leftContext + 1;
    BLAS::Tensor q = query->forward(input);
    std::vector<BLAS::Tensor> kv = BLAS::chunk(keyValue->forward(input), 2, 1);
    q.reshape({heads, d});
    kv[0].reshape({heads, 1, d});
    kv[1].reshape({heads, 1, d});
    // The first frame fills every slot, so the matrices have their full size from the start and no
    // mask is needed. Later frames enter at the end, in the slot order that the position rows were
    // laid out for. The caches are updated before scoring, so the newest frame also attends to
    // itself.
    if (keyCache.isEmpty()) {
        keyCache = BLAS::repeat(kv[0], {1, slots, 1});
        valueCache = BLAS::repeat(kv[1], {1, slots, 1});
    } else {
        BLAS::shiftAppend(keyCache, kv[0], 1);
        BLAS::shiftAppend(valueCache, kv[1], 1);
    }
    BLAS::Tensor scores(BLAS::Tensor::ShapeType{heads, slots});
    for (std::size_t h = 0; h < heads; ++h) {
        // The keys {slots, d} times the query taken as a column {d, 1} give one score per slot,
        // written as row h without transposing the keys.
        blas->matMul(keyCache.begin({h}), slots, d, false, q.begin({h}), d, 1, false, nullptr, 0, 0, scores.begin({h}),
                     slots, 1);
    }
    BLAS::Tensor positions(BLAS::Tensor::ShapeType{heads, slots});
    // All heads share one position table, so a single product {heads, d} by {d, slots} covers
    // them.
    blas->matMul(q.begin(), heads, d, false, relPosEmb.begin(), d, slots, false, nullptr, 0, 0, positions.begin(),
                 heads, slots);
    blas->vectorMultScalar(scores, scale);
    blas->vectorMultScalar(positions, scale);
    blas->tensorPlusTensor(scores, positions, scores);
    // Normalising along axis 1 makes the slot weights of each head sum to 1.
    nn::softmax(scores, 1);
    BLAS::Tensor context(BLAS::Tensor::ShapeType{1, modelSize});
    for (std::size_t h = 0; h < heads; ++h) {
        // Each head writes its own stretch of the row: with d = 64, head 2 fills columns 128 to
        // 191. The output projection then mixes the heads.
        blas->matMul(scores.begin({h}), 1, slots, false, valueCache.begin({h}), slots, d, false, nullptr, 0, 0,
                     context.begin() + h * d, 1, d);
    }
    return output->forward(context);
}

BLAS::Tensor Mel2PPGAttentionModule::forward(BLAS::Tensor&& input) {
    // The named reference selects the const overload; passing std::move(input) would call this one
    // again without end.
    const BLAS::Tensor& x = input;
    return forward(x);
}

Mel2PPGConformerBlockModule::Mel2PPGConformerBlockModule(Mel2PPGConformerBlockParams p)
    : blas(BLAS::NivraBlas::create()),
      ff1(std::make_shared<Mel2PPGFeedForwardModule>(p.ff1.weight0, p.ff1.bias0, p.ff1.weight1, p.ff1.bias1)),
      ff1Norm(std::make_shared<nn::LayerNorm>(p.ff1Norm.weight, p.ff1Norm.bias)),
      attention(std::make_shared<Mel2PPGAttentionModule>(p.attention)),
      attentionNorm(std::make_shared<nn::LayerNorm>(p.attentionNorm.weight, p.attentionNorm.bias)),
      conv(std::make_shared<Mel2PPGConformerConvModule>(p.conv)),
      ff2(std::make_shared<Mel2PPGFeedForwardModule>(p.ff2.weight0, p.ff2.bias0, p.ff2.weight1, p.ff2.bias1)),
      ff2Norm(std::make_shared<nn::LayerNorm>(p.ff2Norm.weight, p.ff2Norm.bias)),
      postNorm(std::make_shared<nn::LayerNorm>(p.postNorm.weight, p.postNorm.bias)) {}

BLAS::Tensor Mel2PPGConformerBlockModule::forward(const BLAS::Tensor& input) {
    // The other overload works in place, so it is given a copy and the caller's tensor keeps its
    // values.
    return forward(BLAS::Tensor(input));
}

BLAS::Tensor Mel2PPGConformerBlockModule::forward(BLAS::Tensor&& input) {
    BLAS::Tensor x = std::move(input);
    BLAS::Tensor t = ff1->forward(ff1Norm->forward(x));
    // Both feed-forward steps count half, so the two together weigh as much as one full residual
    // step.
    blas->vectorMultScalar(t, 0.5f);
    blas->tensorPlusTensor(x, t, x);
    t = attention->forward(attentionNorm->forward(x));
    blas->tensorPlusTensor(x, t, x);
    // No norm is applied here because the convolution module starts with its own. The sub-modules
    // get x as an lvalue, since the sum after each call still needs it.
    t = conv->forward(x);
    blas->tensorPlusTensor(x, t, x);
    t = ff2->forward(ff2Norm->forward(x));
    blas->vectorMultScalar(t, 0.5f);
    blas->tensorPlusTensor(x, t, x);
    return postNorm->forward(std::move(x));
}

Mel2PPGConformerModule::Mel2PPGConformerModule(Mel2PPGConformerParams p) {
    // This has to come before the layers are built, as the loop below takes two convolutions for
    // granted.
    checkShapes(p);
    const auto relu = std::make_shared<nn::Relu>();
    Layers front;
    for (std::size_t i = 0; i < 2; ++i) {
        front.push_back(std::make_shared<Conv2D>(p.conv2d[i].weight, p.conv2d[i].bias, p.conv2d[i].strides.data(),
                                                 p.conv2d[i].paddings.data(), 0.0f));
        front.push_back(relu);
    }
    frontEnd = std::make_shared<nn::Sequential>(std::move(front));
    dense = std::make_shared<nn::Linear>(p.denseWeight, p.denseBias);
    Layers chain;
    for (Mel2PPGConformerBlockParams& block : p.blocks) {
        chain.push_back(std::make_shared<Mel2PPGConformerBlockModule>(std::move(block)));
    }
    blocks = std::make_shared<nn::Sequential>(std::move(chain));
}

BLAS::Tensor Mel2PPGConformerModule::forward(const BLAS::Tensor& input) {
    return forward(BLAS::Tensor(input));
}

BLAS::Tensor Mel2PPGConformerModule::forward(BLAS::Tensor&& input) {
    BLAS::Tensor x = std::move(input);
    // Turns {2, F} into {1, 2, F}: one channel, then time, then frequency.
    x.unsqueeze(0);
    x = frontEnd->forward(std::move(x));
    const BLAS::Tensor::ShapeType& shape = x.getShape();
    if (shape.size() == 3) {
        // Channels and frequency are merged into one row, for example {32, 1, 20} into {1, 640}.
        // The time extent is left out of the product, so the element count is kept only if it is
        // 1. The product is computed before reshape runs, so reading it through a reference to x's
        // own shape is fine.
        x.reshape({1, shape[0] * shape[2]});
    }
    x = dense->forward(x);
    return blocks->forward(std::move(x));
}

}  // namespace NIVRA::INFER::Mel2PPG
