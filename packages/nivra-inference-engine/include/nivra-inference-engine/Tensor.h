#pragma once
// The record of one network input or output: where its buffer is, and what it holds.
// Every caller of IExecutableNetwork writes inputs and reads outputs through these
// records. The buffer belongs to the network (or to the back end's own tensor
// object); a record never owns it.
#include <cstdint>
#include <string>
#include <vector>

#include "nivra-inference-engine/InferElementType.h"

namespace NIVRA::INFER {

// What a back end knows of a tensor before any buffer exists.
struct TensorDescriptor {
    // The model's input or output name; empty in the records of the voice-conversion
    // networks, which are addressed by position.
    std::string name;
    // Extents, outermost first; an extent below 1 (-1, or 0) marks a dynamic dimension.
    std::vector<std::int64_t> shape;
    InferElementType elementType = InferElementType{};
    // Carried with the record for the callers; the engine never interprets it.
    std::int32_t layout = 0;
};

struct Tensor : TensorDescriptor {
    // Start of the bound buffer, or null while none is bound (a dynamic shape that
    // was not reshaped yet).
    void* data = nullptr;
};

// The first record carrying the name; throws VmsRuntimeErrorException "Tensor not
// found." when none does. The pointer stays valid as long as the vector keeps its
// records, which the networks guarantee for their whole life.
const Tensor* findTensorByName(const std::string& name, const std::vector<Tensor>& tensors);

// Product of the extents in wrapping 64-bit arithmetic: an empty shape gives 1, and
// dynamic extents are multiplied as they stand.
std::int64_t getTensorElementCount(const TensorDescriptor& descriptor);

// True when any extent is below 1.
bool isDynamicTensor(const TensorDescriptor& tensor);

}  // namespace NIVRA::INFER
