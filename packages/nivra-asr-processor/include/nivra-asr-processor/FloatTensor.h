#pragma once
// The tensor record of the speech stages: audio windows, mel features and
// embedding matrices. A plain value.
#include <cstdint>
#include <vector>

namespace NIVRA::ASR {

// Row-major floats with their dimensions; data holds the product of the
// dimensions' values (nothing, when there are none).
struct FloatTensor {
    std::vector<float> data;
    std::vector<std::uint64_t> dimensions;
};

}  // namespace NIVRA::ASR
