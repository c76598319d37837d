#pragma once
// The speller's embedding network: piece ids {1, L} ("input", 64-bit integers) to
// vectors {1, L, dModel} ("output"). Used for the source word and every target prefix.
//
// Threading: one caller at a time; every run overwrites the bound buffers.
#include <cstdint>
#include <memory>
#include <vector>

#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/IExecutableNetwork.h"

namespace NIVRA::ASR {

class AspEmbeddingNetwork {
public:
    // Throws what loading throws, and "Tensor not found." for a missing name.
    explicit AspEmbeddingNetwork(const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration);

    // The output record, valid until the next run; its buffer may be changed in place.
    INFER::Tensor& run(const std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& shape);

private:
    std::shared_ptr<INFER::IExecutableNetwork> m_network;
    const INFER::Tensor& m_input;
    const INFER::Tensor& m_output;
};

}  // namespace NIVRA::ASR
