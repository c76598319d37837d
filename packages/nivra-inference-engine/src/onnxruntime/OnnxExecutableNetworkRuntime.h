#pragma once
// One ONNX Runtime session, made from the model bytes in memory and shared by every
// network of one model and device. The model bytes are not kept.
//
// Every library error leaves as Ort::Exception with the library's message and code.
//
// Threading: read-only once built; networks over it may run on different threads at
// once, each with its own values.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/IExecutableNetworkRuntime.h"
#include "nivra-inference-engine/Tensor.h"
#include "onnxruntime/OnnxApi.h"
#include "onnxruntime/OnnxValue.h"

namespace NIVRA::INFER {

class OnnxExecutableNetworkRuntime : public IExecutableNetworkRuntime {
public:
    // One intra-operation thread per threadCount (at least one), all graph
    // optimisations, sequential execution. Throws VmsRuntimeErrorException "Model
    // blob is nullptr" without a blob and "Failed to create ONNX session" when no
    // session results.
    explicit OnnxExecutableNetworkRuntime(const ExecutableNetworkConfiguration& configuration);
    ~OnnxExecutableNetworkRuntime() override;

    OnnxExecutableNetworkRuntime(const OnnxExecutableNetworkRuntime&) = delete;
    OnnxExecutableNetworkRuntime& operator=(const OnnxExecutableNetworkRuntime&) = delete;

    std::size_t getInputCount() const;
    std::size_t getOutputCount() const;
    // Name, element type and declared extents (-1 for a free dimension); layout 0.
    TensorDescriptor getTensorInfo(bool isInput, std::size_t index) const;
    // A new value of the element type the model declares for that input or output.
    ONNX::OnnxValue createTensor(bool isInput, std::size_t index, const std::vector<std::int64_t>& shape) const;
    ONNX::OnnxValue createTensor(const std::vector<std::int64_t>& shape, InferElementType elementType) const;
    static InferElementType getElementType(const OrtValue& value);
    static std::vector<std::int64_t> getShape(const OrtValue& value);
    static void* getData(OrtValue& value);
    // One run with default options; the library allocates every output.
    std::vector<ONNX::OnnxValue> run(const std::vector<const char*>& inputNames,
                                     const std::vector<ONNX::OnnxValue>& inputValues,
                                     const std::vector<const char*>& outputNames, std::size_t outputCount) const;

private:
    struct SessionReleaser {
        void operator()(OrtSession* session) const;
    };

    ONNXTensorElementDataType declaredElementType(bool isInput, std::size_t index) const;

    std::unique_ptr<OrtSession, SessionReleaser> session;
    OrtAllocator* allocator = nullptr;
};

}  // namespace NIVRA::INFER
