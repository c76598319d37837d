#pragma once
// A network that records what it is given: every reshape and the input of every
// run. Its one output holds the score of the last run, by default the number of
// runs so far, so that a score names the window that produced it. Its input is
// dynamic until it is reshaped and again after every run, like the recurrent
// networks'. Tests change the records to imitate networks of other shapes.
#include <cstdint>
#include <functional>
#include <vector>

#include "nivra-inference-engine/IExecutableNetwork.h"

namespace NIVRA::Audio::RingtoneDetection::Testing {

class FakeNetwork : public INFER::IExecutableNetwork {
public:
    FakeNetwork() {
        inputs.resize(1);
        inputs[0].name = "input";
        inputs[0].shape = {1, -1};
        inputs[0].elementType = INFER::InferElementType::FP32;
        outputs.resize(1);
        outputs[0].name = "output";
        outputs[0].shape = {1, 1};
        outputs[0].elementType = INFER::InferElementType::FP32;
        outputs[0].data = &m_score;
    }

    std::vector<INFER::Tensor>& getInputTensors() override { return inputs; }
    std::vector<INFER::Tensor>& getOutputTensors() override { return outputs; }

    void reshapeTensor(const INFER::Tensor& tensor, const std::vector<std::int64_t>& shape) override {
        reshapes.push_back(shape);
        if (!bindOnReshape || &tensor != &inputs[0]) {
            return;
        }
        std::int64_t count = 1;
        for (const std::int64_t extent : shape) {
            count *= extent;
        }
        m_buffer.assign(static_cast<std::size_t>(count), 0.0f);
        inputs[0].shape = shape;
        inputs[0].data = m_buffer.data();
    }

    void infer() override {
        runs.emplace_back(m_buffer);
        m_score = score ? score(runs.back()) : static_cast<float>(runs.size());
        // As the recurrent networks do, the input is dynamic again after every run.
        if (dynamicAfterRun) {
            inputs[0].shape = {1, -1};
        }
    }

    void reset() override {}

    std::vector<INFER::Tensor> inputs;
    std::vector<INFER::Tensor> outputs;
    std::vector<std::vector<std::int64_t>> reshapes;
    std::vector<std::vector<float>> runs;
    // Empty: the run count.
    std::function<float(const std::vector<float>&)> score;
    bool bindOnReshape = true;
    bool dynamicAfterRun = true;

private:
    std::vector<float> m_buffer;
    float m_score = 0.0f;
};

}  // namespace NIVRA::Audio::RingtoneDetection::Testing
