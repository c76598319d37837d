#pragma once
// An embedding network that records what it is given. Inputs "audio_signal"
// (dynamic {1, bands, frames}) and "length"; outputs "output" and the embeddings
// under a chosen name, {1, width}. Each run's embedding is (run number, valid
// frames, 0, ...), so a row names the run that produced it; tests change the
// records or the result shape to imitate other networks.
#include <cstdint>
#include <string>
#include <vector>

#include "nivra-inference-engine/IExecutableNetwork.h"

namespace NIVRA::ASR::Testing {

class FakeEmbeddingNetwork : public INFER::IExecutableNetwork {
public:
    explicit FakeEmbeddingNetwork(const std::string& embeddingsName = "1264", std::int64_t width = 4)
        : resultShape{1, width} {
        inputs.resize(2);
        inputs[0] = record("audio_signal", {1, -1, -1}, INFER::InferElementType::FP32);
        inputs[1] = record("length", {-1}, INFER::InferElementType::I64);
        outputs.resize(2);
        outputs[0] = record("output", {1, 1}, INFER::InferElementType::FP32);
        outputs[1] = record(embeddingsName, {1, width}, INFER::InferElementType::FP32);
    }

    std::vector<INFER::Tensor>& getInputTensors() override { return inputs; }
    std::vector<INFER::Tensor>& getOutputTensors() override { return outputs; }

    void reshapeTensor(const INFER::Tensor& tensor, const std::vector<std::int64_t>& shape) override {
        std::int64_t count = 1;
        for (const std::int64_t extent : shape)
            count *= extent;
        INFER::Tensor& target = &tensor == &inputs[0] ? inputs[0] : inputs[1];
        if (&target == &inputs[0]) {
            m_features.assign(static_cast<std::size_t>(count), 0.0f);
            target.data = m_features.data();
        } else {
            m_length.assign(static_cast<std::size_t>(count), 0);
            target.data = m_length.data();
        }
        target.shape = shape;
    }

    void infer() override {
        featureShapes.push_back(inputs[0].shape);
        lengths.push_back(m_length.at(0));
        std::int64_t count = 1;
        for (const std::int64_t extent : resultShape)
            count *= extent;
        m_embedding.assign(static_cast<std::size_t>(count), 0.0f);
        if (!m_embedding.empty())
            m_embedding[0] = static_cast<float>(lengths.size());
        if (m_embedding.size() > 1)
            m_embedding[1] = static_cast<float>(m_length[0]);
        outputs[1].shape = resultShape;
        outputs[1].data = m_embedding.data();
        outputs[0].data = &m_output;
    }

    void reset() override {}

    std::vector<INFER::Tensor> inputs;
    std::vector<INFER::Tensor> outputs;
    std::vector<std::vector<std::int64_t>> featureShapes;
    std::vector<std::int64_t> lengths;
    // The embeddings shape of the next runs.
    std::vector<std::int64_t> resultShape;

private:
    static INFER::Tensor record(const std::string& name, std::vector<std::int64_t> shape,
                                INFER::InferElementType type) {
        INFER::Tensor t;
        t.name = name;
        t.shape = std::move(shape);
        t.elementType = type;
        return t;
    }

    std::vector<float> m_features;
    std::vector<std::int64_t> m_length;
    std::vector<float> m_embedding;
    float m_output = 0.0f;
};

}  // namespace NIVRA::ASR::Testing
