#pragma once
// The element types that cross between ONNX Runtime and the tensor records. The
// 4-bit types, strings and booleans have no pair: their lookup throws
// std::out_of_range.
#include "nivra-inference-engine/InferElementType.h"
#include "onnxruntime/OnnxApi.h"

namespace NIVRA::INFER::ONNX {

InferElementType toInferElementType(ONNXTensorElementDataType type);
ONNXTensorElementDataType toOnnxElementType(InferElementType type);

}  // namespace NIVRA::INFER::ONNX
