/*
 * Turns a batch of integer ids into embeddings by one pass through a loaded network with a single
 * input and a single output.
 */
#include "nivra-asr-processor/AspEmbeddingNetwork.h"

#include "AspNetworkIo.h"

namespace NIVRA::ASR {

AspEmbeddingNetwork::AspEmbeddingNetwork(const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration)
    : m_network(AspNetworkIo::load(configuration)),
      m_input(*INFER::findTensorByName("input", m_network->getInputTensors())),
      m_output(*INFER::findTensorByName("output", m_network->getOutputTensors())) {}

// The reference is not const, so a caller can change the embeddings in place, as
// PositionalEncoding::addTo does.
INFER::Tensor& AspEmbeddingNetwork::run(const std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& shape) {
    AspNetworkIo::write(*m_network, m_input, shape, ids.data(), ids.size());
    m_network->infer();
    return AspNetworkIo::floatOutput(m_output);
}

}  // namespace NIVRA::ASR
