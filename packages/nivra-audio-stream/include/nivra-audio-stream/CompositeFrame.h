#pragma once
#include <vector>

namespace NIVRA::Audio {

// One frame of each of two streams; an empty side has no samples in this frame.
template <typename T>
struct CompositeFrame {
    std::vector<T> stream0;
    std::vector<T> stream1;
};

}  // namespace NIVRA::Audio
