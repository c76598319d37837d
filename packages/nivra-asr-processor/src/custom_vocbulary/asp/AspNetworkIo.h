#pragma once
// What the speller's three network wrappers share: loading, and writing one input.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nivra-common/VmsException.h"
#include "nivra-inference-engine/InferenceEngine.h"
#include "nivra-inference-engine/Tensor.h"

namespace NIVRA::ASR::AspNetworkIo {

inline std::shared_ptr<INFER::IExecutableNetwork> load(
    const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration) {
    return INFER::InferenceEngine::getInstance().loadNetwork(configuration, {});
}

// Gives the input the shape and copies in as many elements as the shape holds; the
// source must hold exactly that many.
template <typename T>
void write(INFER::IExecutableNetwork& network, const INFER::Tensor& input, const std::vector<std::int64_t>& shape,
           const T* data, std::size_t count) {
    std::uint64_t elements = 1;
    for (const std::int64_t extent : shape)
        elements *= extent > 0 ? static_cast<std::uint64_t>(extent) : 0;
    if (elements != count) {
        throw COMMON::VmsInvalidParameterException("ASP network input \"" + input.name +
                                                   "\": " + std::to_string(count) + " values for a shape of " +
                                                   std::to_string(elements));
    }
    network.reshapeTensor(input, shape);
    if (count > 0)
        std::memcpy(input.data, data, count * sizeof(T));
}

// The output after a run, checked to be float data.
inline INFER::Tensor& floatOutput(const INFER::Tensor& output) {
    if (output.elementType != INFER::InferElementType::FP32 || output.data == nullptr) {
        throw COMMON::VmsInvalidParameterException("ASP network output \"" + output.name + "\" is not float data");
    }
    return const_cast<INFER::Tensor&>(output);
}

}  // namespace NIVRA::ASR::AspNetworkIo
