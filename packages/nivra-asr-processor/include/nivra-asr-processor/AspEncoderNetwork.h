#pragma once
// The speller's encoder: the source vectors ("src") to the encoder memory ("memory").
//
// Threading: one caller at a time; every run overwrites the bound buffers.
#include <cstdint>
#include <memory>
#include <vector>

#include "nivra-asr-processor/AspFloats.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/IExecutableNetwork.h"

namespace NIVRA::ASR {

class AspEncoderNetwork {
public:
    explicit AspEncoderNetwork(const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration);

    // The output record stays valid until the next run.
    const INFER::Tensor& run(const AspFloats& source);

private:
    std::shared_ptr<INFER::IExecutableNetwork> m_network;
    const INFER::Tensor& m_src;
    const INFER::Tensor& m_memory;
};

}  // namespace NIVRA::ASR
