#pragma once
// An owned ONNX Runtime tensor value; empty for a dynamic record not reshaped yet.
#include <memory>

#include "onnxruntime/OnnxApi.h"

namespace NIVRA::INFER::ONNX {

struct ValueReleaser {
    void operator()(OrtValue* value) const { api().ReleaseValue(value); }
};

using OnnxValue = std::unique_ptr<OrtValue, ValueReleaser>;

}  // namespace NIVRA::INFER::ONNX
