#include "onnxruntime/OnnxElementType.h"

#include <map>

namespace NIVRA::INFER::ONNX {

namespace {

const std::map<ONNXTensorElementDataType, InferElementType>& fromOnnx() {
    static const std::map<ONNXTensorElementDataType, InferElementType> table{
        {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16, InferElementType::FP16},
        {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, InferElementType::FP32},
        {ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE, InferElementType::FP64},
        {ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8, InferElementType::I8},
        {ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16, InferElementType::I16},
        {ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32, InferElementType::I32},
        {ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, InferElementType::I64},
        {ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8, InferElementType::U8},
        {ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16, InferElementType::U16},
        {ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32, InferElementType::U32},
        {ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64, InferElementType::U64},
    };
    return table;
}

const std::map<InferElementType, ONNXTensorElementDataType>& toOnnx() {
    static const std::map<InferElementType, ONNXTensorElementDataType> table = [] {
        std::map<InferElementType, ONNXTensorElementDataType> inverse;
        for (const auto& [onnx, infer] : fromOnnx()) {
            inverse.emplace(infer, onnx);
        }
        return inverse;
    }();
    return table;
}

}  // namespace

InferElementType toInferElementType(ONNXTensorElementDataType type) {
    return fromOnnx().at(type);
}

ONNXTensorElementDataType toOnnxElementType(InferElementType type) {
    return toOnnx().at(type);
}

}  // namespace NIVRA::INFER::ONNX
