#pragma once
// OpenVINO element types as tensor-record codes. Types without a code (boolean,
// bf16, u1, ...) make the lookup throw std::out_of_range.
#include <openvino/openvino.hpp>

#include "nivra-inference-engine/InferElementType.h"

namespace NIVRA::INFER::OPENVINO {

InferElementType toInferElementType(const ov::element::Type& type);

}  // namespace NIVRA::INFER::OPENVINO
