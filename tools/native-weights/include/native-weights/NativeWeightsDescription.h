#pragma once
// The JSON description from which the native-weights tool writes a blob: an array of
// entries, written in order.
//
//   [
//     { "key": "Version", "type": "STRING",        "values": "0.0.5" },
//     { "key": "gain",    "type": "FLOAT",         "values": 0.5 },
//     { "key": "frames",  "type": "INT",           "values": 3 },
//     { "key": "bias",    "type": "FLOAT_VECTOR",  "values": [0.1, 0.2] },
//     { "key": "W",       "type": "MATRIX",        "rows": 2, "cols": 2, "values": [1, 2, 3, 4] },
//     { "key": "biases",  "type": "FLOAT_VECTOR_VECTOR", "values": [[1], [2, 3]] },
//     { "key": "Ws",      "type": "MATRIX_VECTOR", "values": [{ "rows": 1, "cols": 2, "values": [1, 2] }] },
//     { "key": "T",       "type": "TENSOR",        "shape": [2, 1], "values": [1, 2] },
//     { "key": "Ts",      "type": "TENSOR_VECTOR", "values": [{ "shape": [2], "values": [1, 2] }] }
//   ]
//
// Types are the weight value type names. Matrices are given row by row, tensors in
// row-major order. Fields other than the ones shown for a type are refused, so that
// a misspelt field is not silently left out.
#include <nlohmann/json.hpp>

#include "native-weights/NativeWeightsWriter.h"

namespace NIVRA::INFER {

class NativeWeightsDescription {
public:
    // Throws std::invalid_argument naming the entry (by position and key) and the
    // reason when the description is not as above or a value cannot be written.
    static NativeWeightsWriter toWriter(const nlohmann::json& description);
};

}  // namespace NIVRA::INFER
