#pragma once
#include <vector>

#include "nivra-audio-stream/CompositeFrame.h"
#include "nivra-audio-stream/FrameProcessorBase.h"

namespace NIVRA {

// The frame that a processor over samples of type F works on: a vector of samples,
// or for composite frames the composite frame itself.
template <typename F>
struct FrameTraits {
    using Frame = std::vector<F>;
};

template <typename T>
struct FrameTraits<Audio::CompositeFrame<T>> {
    using Frame = Audio::CompositeFrame<T>;
};

template <typename F>
using FrameOf = typename FrameTraits<F>::Frame;

template <typename F>
class FrameProcessor : public FrameProcessorBase {
public:
    using Frame = FrameOf<F>;

    // Works on the frame in place; the processors after this one see what it changed.
    virtual void process(Frame& frame) = 0;
};

}  // namespace NIVRA
