#pragma once
// Element type codes of a network input or output buffer. 0 is the value of a record
// that no back end has filled.
#include <cstdint>

namespace NIVRA::INFER {

enum class InferElementType : std::int32_t {
    FP16 = 1,
    FP32 = 2,
    FP64 = 3,
    I4 = 4,
    I8 = 5,
    I16 = 6,
    I32 = 7,
    I64 = 8,
    U4 = 9,
    U8 = 10,
    U16 = 11,
    U32 = 12,
    U64 = 13,
};

}  // namespace NIVRA::INFER
