/*
 * Runs the speller's encoder network: one float source goes in and one float tensor, the memory,
 * comes out.
 */
#include "nivra-asr-processor/AspEncoderNetwork.h"

#include "AspNetworkIo.h"

namespace NIVRA::ASR {

AspEncoderNetwork::AspEncoderNetwork(const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration)
    : m_network(AspNetworkIo::load(configuration)),
      m_src(*INFER::findTensorByName("src", m_network->getInputTensors())),
      m_memory(*INFER::findTensorByName("memory", m_network->getOutputTensors())) {}

// Every run returns the same m_memory object, so use its contents before running again.
const INFER::Tensor& AspEncoderNetwork::run(const AspFloats& source) {
    AspNetworkIo::write(*m_network, m_src, source.shape, source.data, source.count);
    m_network->infer();
    return AspNetworkIo::floatOutput(m_memory);
}

}  // namespace NIVRA::ASR
