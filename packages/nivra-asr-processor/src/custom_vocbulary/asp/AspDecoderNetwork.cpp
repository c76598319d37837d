/*
 * Runs the speller's decoder network on three float arrays and hands back its output. The
 * constructor loads the network and looks up its tensors by name; a run fills all three inputs
 * before inferring.
 */
#include "nivra-asr-processor/AspDecoderNetwork.h"

#include "AspNetworkIo.h"

namespace NIVRA::ASR {

// The tensor initialisers read m_network, so it must stay declared ahead of them in the class.
AspDecoderNetwork::AspDecoderNetwork(const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration)
    : m_network(AspNetworkIo::load(configuration)),
      m_tgt(*INFER::findTensorByName("tgt", m_network->getInputTensors())),
      m_memory(*INFER::findTensorByName("memory", m_network->getInputTensors())),
      m_mask(*INFER::findTensorByName("tgt_mask", m_network->getInputTensors())),
      m_logits(*INFER::findTensorByName("dec_out", m_network->getOutputTensors())) {}

const INFER::Tensor& AspDecoderNetwork::run(const AspFloats& target, const AspFloats& memory, const AspFloats& mask) {
    // A count that differs from the shape's element count throws before the network runs.
    AspNetworkIo::write(*m_network, m_tgt, target.shape, target.data, target.count);
    AspNetworkIo::write(*m_network, m_memory, memory.shape, memory.data, memory.count);
    AspNetworkIo::write(*m_network, m_mask, mask.shape, mask.data, mask.count);
    m_network->infer();
    return AspNetworkIo::floatOutput(m_logits);
}

}  // namespace NIVRA::ASR
