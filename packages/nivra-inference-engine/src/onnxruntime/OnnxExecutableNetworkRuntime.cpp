/*
 * Wraps the C interface of ONNX Runtime for one model: the constructor turns the model bytes into
 * a session, and the const methods then describe its inputs and outputs, create tensor values for
 * them and run it. The C calls hand results back through out pointers and return a status that
 * goes through check, so a raw handle is given to an owner before the next call that can throw.
 * One default allocator, fetched first in the constructor, serves both names and tensors. The
 * static methods read a value alone and need no session.
 */
#include "onnxruntime/OnnxExecutableNetworkRuntime.h"

#include <algorithm>
#include <string>

#include "nivra-common/VmsException.h"
#include "onnxruntime/OnnxElementType.h"

namespace NIVRA::INFER {

namespace {

using ONNX::api;
using ONNX::check;

// A library handle has to go back through its own release function, not delete. unique_ptr skips
// the call for a null pointer.
struct SessionOptionsReleaser {
    void operator()(OrtSessionOptions* options) const { api().ReleaseSessionOptions(options); }
};

struct TypeInfoReleaser {
    void operator()(OrtTypeInfo* info) const { api().ReleaseTypeInfo(info); }
};

// For the info that GetTensorTypeAndShape makes for a value. The info from
// CastTypeInfoToTensorInfo belongs to its OrtTypeInfo and must not be released this way.
struct ShapeInfoReleaser {
    void operator()(OrtTensorTypeAndShapeInfo* info) const { api().ReleaseTensorTypeAndShapeInfo(info); }
};

// Asks for the rank first, since GetDimensions fills a buffer the caller has sized. A 1x3x224x224
// tensor gives count 4 and those four extents; a scalar gives count 0 and an empty vector.
std::vector<std::int64_t> dimensionsOf(const OrtTensorTypeAndShapeInfo* info) {
    std::size_t count = 0;
    check(api().GetDimensionsCount(info, &count));
    std::vector<std::int64_t> dimensions(count);
    check(api().GetDimensions(info, dimensions.data(), count));
    return dimensions;
}

ONNXTensorElementDataType elementTypeOf(const OrtTensorTypeAndShapeInfo* info) {
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    check(api().GetTensorElementType(info, &type));
    return type;
}

}  // namespace

void OnnxExecutableNetworkRuntime::SessionReleaser::operator()(OrtSession* released) const {
    api().ReleaseSession(released);
}

OnnxExecutableNetworkRuntime::OnnxExecutableNetworkRuntime(const ExecutableNetworkConfiguration& configuration) {
    // The default allocator belongs to the library, so it is kept as a plain pointer and not
    // released.
    check(api().GetAllocatorWithDefaultOptions(&allocator));

    OrtSessionOptions* created = nullptr;
    check(api().CreateSessionOptions(&created));
    // Owned before the settings below, so that a check that throws still releases the options.
    const std::unique_ptr<OrtSessionOptions, SessionOptionsReleaser> options(created);
    // A count of 0 would let the library choose the number of threads itself; the lower bound
    // turns 0 or -2 into 1 and leaves 4 as 4.
    check(api().SetIntraOpNumThreads(options.get(), std::max(configuration.threadCount, 1)));
    check(api().SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_ALL));
    check(api().SetSessionExecutionMode(options.get(), ORT_SEQUENTIAL));

    if (!configuration.modelBlob) {
        throw COMMON::VmsRuntimeErrorException("Model blob is nullptr");
    }
    OrtSession* made = nullptr;
    // The options are needed only while the session is being made, so they may be released when
    // the constructor ends.
    check(api().CreateSessionFromArray(&ONNX::environment(), configuration.modelBlob->data(),
                                       configuration.modelBlob->size(), options.get(), &made));
    session.reset(made);
    if (!session) {
        throw COMMON::VmsRuntimeErrorException("Failed to create ONNX session");
    }
}

OnnxExecutableNetworkRuntime::~OnnxExecutableNetworkRuntime() = default;

std::size_t OnnxExecutableNetworkRuntime::getInputCount() const {
    std::size_t count = 0;
    check(api().SessionGetInputCount(session.get(), &count));
    return count;
}

std::size_t OnnxExecutableNetworkRuntime::getOutputCount() const {
    std::size_t count = 0;
    check(api().SessionGetOutputCount(session.get(), &count));
    return count;
}

TensorDescriptor OnnxExecutableNetworkRuntime::getTensorInfo(bool isInput, std::size_t index) const {
    char* name = nullptr;
    // The conditional makes just one of the two calls, so there is a single status to check.
    check(isInput ? api().SessionGetInputName(session.get(), index, allocator, &name)
                  : api().SessionGetOutputName(session.get(), index, allocator, &name));
    TensorDescriptor descriptor;
    descriptor.name = name;
    // The library allocated the name with the allocator passed in above, so the same allocator has
    // to take it back.
    check(api().AllocatorFree(allocator, name));

    OrtTypeInfo* created = nullptr;
    check(isInput ? api().SessionGetInputTypeInfo(session.get(), index, &created)
                  : api().SessionGetOutputTypeInfo(session.get(), index, &created));
    const std::unique_ptr<OrtTypeInfo, TypeInfoReleaser> typeInfo(created);
    const OrtTensorTypeAndShapeInfo* tensorInfo = nullptr;
    // tensorInfo points into typeInfo and is valid only while that lives, so it gets no owner of
    // its own.
    check(api().CastTypeInfoToTensorInfo(typeInfo.get(), &tensorInfo));
    // A sequence or map has no tensor information: its type is outside the table.
    descriptor.elementType = ONNX::toInferElementType(tensorInfo != nullptr ? elementTypeOf(tensorInfo)
                                                                            : ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED);
    descriptor.shape = dimensionsOf(tensorInfo);
    descriptor.layout = 0;
    return descriptor;
}

// Keeps the type in the library's own enumeration, so that createTensor can pass it straight back
// without going through the conversion used for descriptors.
ONNXTensorElementDataType OnnxExecutableNetworkRuntime::declaredElementType(bool isInput, std::size_t index) const {
    OrtTypeInfo* created = nullptr;
    check(isInput ? api().SessionGetInputTypeInfo(session.get(), index, &created)
                  : api().SessionGetOutputTypeInfo(session.get(), index, &created));
    const std::unique_ptr<OrtTypeInfo, TypeInfoReleaser> typeInfo(created);
    const OrtTensorTypeAndShapeInfo* tensorInfo = nullptr;
    check(api().CastTypeInfoToTensorInfo(typeInfo.get(), &tensorInfo));
    return tensorInfo != nullptr ? elementTypeOf(tensorInfo) : ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
}

// The shape must hold concrete extents: a -1 taken over from a descriptor has to be replaced
// first, because the library sizes the buffer from their product. For example, 1x3x4 floats need
// 12 elements, or 48 bytes. The buffer belongs to the returned value and goes when that is
// released.
ONNX::OnnxValue OnnxExecutableNetworkRuntime::createTensor(bool isInput, std::size_t index,
                                                           const std::vector<std::int64_t>& shape) const {
    OrtValue* value = nullptr;
    check(api().CreateTensorAsOrtValue(allocator, shape.data(), shape.size(), declaredElementType(isInput, index),
                                       &value));
    return ONNX::OnnxValue(value);
}

// Takes the element type from the caller's code instead of the model, so it needs no input or
// output index.
ONNX::OnnxValue OnnxExecutableNetworkRuntime::createTensor(const std::vector<std::int64_t>& shape,
                                                           InferElementType elementType) const {
    OrtValue* value = nullptr;
    check(api().CreateTensorAsOrtValue(allocator, shape.data(), shape.size(), ONNX::toOnnxElementType(elementType),
                                       &value));
    return ONNX::OnnxValue(value);
}

InferElementType OnnxExecutableNetworkRuntime::getElementType(const OrtValue& value) {
    OrtTensorTypeAndShapeInfo* created = nullptr;
    check(api().GetTensorTypeAndShape(&value, &created));
    const std::unique_ptr<OrtTensorTypeAndShapeInfo, ShapeInfoReleaser> info(created);
    return ONNX::toInferElementType(elementTypeOf(info.get()));
}

// Unlike the declared shape in getTensorInfo, this is the shape of an actual value, so it shows
// what a run really produced.
std::vector<std::int64_t> OnnxExecutableNetworkRuntime::getShape(const OrtValue& value) {
    OrtTensorTypeAndShapeInfo* created = nullptr;
    check(api().GetTensorTypeAndShape(&value, &created));
    const std::unique_ptr<OrtTensorTypeAndShapeInfo, ShapeInfoReleaser> info(created);
    return dimensionsOf(info.get());
}

// The pointer leads into the value's own buffer and is valid only as long as the value lives. It
// carries no type, so the caller has to read it according to getElementType.
void* OnnxExecutableNetworkRuntime::getData(OrtValue& value) {
    void* data = nullptr;
    check(api().GetTensorMutableData(&value, &data));
    return data;
}

// Names and values pair up by position. The number of inputs comes from inputValues, so inputNames
// needs at least that many entries, and outputNames at least outputCount.
std::vector<ONNX::OnnxValue> OnnxExecutableNetworkRuntime::run(const std::vector<const char*>& inputNames,
                                                               const std::vector<ONNX::OnnxValue>& inputValues,
                                                               const std::vector<const char*>& outputNames,
                                                               std::size_t outputCount) const {
    // The library wants an array of plain pointers; these only borrow the values, which stay with
    // the caller.
    std::vector<const OrtValue*> inputs;
    inputs.reserve(inputValues.size());
    for (const ONNX::OnnxValue& value : inputValues) {
        inputs.push_back(value.get());
    }
    // A null entry tells the library to allocate that output itself; a non-null one would be taken
    // as a value to write into.
    std::vector<OrtValue*> produced(outputCount, nullptr);
    OrtStatus* status = api().Run(session.get(), nullptr, inputNames.data(), inputs.data(), inputs.size(),
                                  outputNames.data(), outputCount, produced.data());
    // Whatever the library made is owned before an error is raised.
    std::vector<ONNX::OnnxValue> outputs;
    // With the room reserved, the loop below does not allocate, so it cannot stop halfway with
    // some values still unowned. Entries left null by a failed run become empty values.
    outputs.reserve(outputCount);
    for (OrtValue* value : produced) {
        outputs.emplace_back(value);
    }
    // Throwing here destroys outputs, which releases whatever a failed run had already produced.
    check(status);
    return outputs;
}

}  // namespace NIVRA::INFER
