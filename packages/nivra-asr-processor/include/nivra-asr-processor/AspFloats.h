#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace NIVRA::ASR {

// A float block and its shape, as one of the speller's networks hands it to the next.
struct AspFloats {
    const float* data = nullptr;
    std::size_t count = 0;
    std::vector<std::int64_t> shape;
};

}  // namespace NIVRA::ASR
