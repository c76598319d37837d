#pragma once
// Type codes of the entries of a native weight blob. The layout of each value:
//   FLOAT                float32
//   INT                  int32
//   STRING               int32 length n, n bytes
//   FLOAT_VECTOR         int32 count n, n float32
//   MATRIX               int32 rows r, int32 columns c, r * c float32 row by row
//   FLOAT_VECTOR_VECTOR  int32 count n, n FLOAT_VECTOR values
//   MATRIX_VECTOR        int32 count n, n MATRIX values
//   TENSOR               int32 rank k, k uint64 extents, their product in float32
//   TENSOR_VECTOR        int32 count n, n TENSOR values
// An entry is int32 name length (0: an empty entry, nothing follows), the name's
// bytes, int32 type code, the value. Everything is little-endian; there is no header
// and no entry count.
#include <cstdint>

namespace NIVRA::INFER {

enum class WeightValueType : std::int32_t {
    FLOAT = 0,
    INT = 1,
    STRING = 2,
    FLOAT_VECTOR = 3,
    MATRIX = 4,
    FLOAT_VECTOR_VECTOR = 5,
    MATRIX_VECTOR = 6,
    TENSOR = 7,
    TENSOR_VECTOR = 8,
};

}  // namespace NIVRA::INFER
