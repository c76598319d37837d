#pragma once
// The speller's decoder: target vectors ("tgt"), the encoder memory ("memory") and
// the causal mask ("tgt_mask", {T, T}) to logits ("dec_out", {1, T, V}).
//
// Threading: one caller at a time; every run overwrites the bound buffers.
#include <cstdint>
#include <memory>
#include <vector>

#include "nivra-asr-processor/AspFloats.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/IExecutableNetwork.h"

namespace NIVRA::ASR {

class AspDecoderNetwork {
public:
    explicit AspDecoderNetwork(const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration);

    // The output record stays valid until the next run.
    const INFER::Tensor& run(const AspFloats& target, const AspFloats& memory, const AspFloats& mask);

private:
    std::shared_ptr<INFER::IExecutableNetwork> m_network;
    const INFER::Tensor& m_tgt;
    const INFER::Tensor& m_memory;
    const INFER::Tensor& m_mask;
    const INFER::Tensor& m_logits;
};

}  // namespace NIVRA::ASR
