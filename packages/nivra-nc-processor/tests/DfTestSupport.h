/*
 * Provides what a deep-filtering test needs without a real model: a consistent parameter set, its
 * JSON form, a container in bytes and a network whose answers the test scripts. smallConfig feeds
 * fpConfigJson, whose result is the default text of a DfContainer, and buildContainer packs that
 * text together with the network bytes. The fake network stands at the other end: its tensors
 * point into buffers it owns, and infer saves the inputs before respond fills the outputs.
 */
#pragma once
// Shared fixtures of the deep-filtering tests: a small valid configuration, its JSON
// form and model containers around it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nivra-inference-engine/IExecutableNetwork.h"
#include "nivra-nc-processor/DfConfig.h"
#include "qef-pack/QefWriter.h"

namespace DfTest {

namespace NC = NIVRA::Audio::NoiseCancellation;

// 16 kHz, windows of 20 ms (320 samples, two hops of 160), 161 bins.
inline NC::DfConfig smallConfig() {
    NC::DfConfig config;
    config.preprocessing.trainVolume = 2000.0f;
    config.preprocessing.initialBufferSize = 0;
    config.preprocessing.maxBufferSize = 50;
    config.preprocessing.energyThreshold = 0.001f;
    config.preprocessing.nCalculateSum = 10;
    // Must agree with the general section: 16000 Hz times 20 ms is 320 samples, which is also two
    // steps of 160. The postprocessing length repeats it.
    config.preprocessing.frameLength = 320;
    config.preprocessing.ndDf = 8;
    config.postprocessing.frameLength = 320;
    config.postprocessing.numFreqs = 8;
    config.postprocessing.dfOrder = 2;
    config.general = {16000, 20, 160};
    return config;
}

// The postprocessing frameLength is not written, so a test that changes just that field gets the
// same JSON as before.
inline nlohmann::json fpConfigJson(const NC::DfConfig& config) {
    const NC::DfPreprocessingParams& pre = config.preprocessing;
    return {
        {"dfPreprocessingParams",
         {{"rescaledCoeffParams",
           {{"trainVolume", pre.trainVolume},
            {"initialBufferSize", pre.initialBufferSize},
            {"maxBufferSize", pre.maxBufferSize},
            {"energyThreshold", pre.energyThreshold},
            {"nCalculateSum", pre.nCalculateSum}}},
          {"frameLength", pre.frameLength},
          {"ndDf", pre.ndDf}}},
        {"dfPostprocessingParams",
         {{"numFreqs", config.postprocessing.numFreqs}, {"dfOrder", config.postprocessing.dfOrder}}},
        {"dfGeneralParams",
         {{"workingSampleRate", config.general.workingSampleRate},
          {"workingFrameDuration", config.general.workingFrameDuration},
          {"step", config.general.step}}},
    };
}

// A test overrides single fields and keeps the other defaults. The network bytes are arbitrary and
// hold no model, so they suit packing and reading, not inference.
struct DfContainer {
    nlohmann::json fpJson = fpConfigJson(smallConfig());
    std::string engType = "ONNX";
    std::string deviceToRun = "CPU";
    std::vector<unsigned char> network{1, 2, 3};
};

// The configuration names its files by uid, so "fp" and "df-net" in it must match the names passed
// to addFile.
inline std::vector<unsigned char> buildContainer(const DfContainer& contents) {
    nlohmann::json config = {
        {"frameProcessorConfig",
         {{"isDeepFilterNet", true}, {"files", nlohmann::json::array({{{"name", "fpConfig"}, {"fileUid", "fp"}}})}}},
        {"inferConfigs",
         nlohmann::json::array({{{"name", "inferConfig"},
                                 {"engType", contents.engType},
                                 {"deviceToRun", contents.deviceToRun},
                                 {"files", nlohmann::json::array({{{"name", "onnx"}, {"fileUid", "df-net"}}})}}})},
    };
    NIVRA::QefReader::QefWriter writer(config);
    const std::string text = contents.fpJson.dump();
    writer.addFile("fp", std::vector<unsigned char>(text.begin(), text.end()));
    writer.addFile("df-net", contents.network);
    return writer.build();
}

namespace INFER = NIVRA::INFER;

// A network of static float tensors whose answer the test decides: respond sees the
// inputs and writes the outputs. By default the mask is 1 everywhere and the
// coefficients take the current spectrum unchanged, so that the engine passes the
// signal through. Every run's inputs are recorded.
class FakeDfNetwork : public INFER::IExecutableNetwork {
public:
    using Buffers = std::vector<std::vector<float>>;

    // Both buffer lists get their final length before the loops, because each tensor keeps a raw
    // pointer into an inner vector; resizing a buffer later could leave that pointer dangling. A
    // negative count gives an empty buffer while the shape keeps the negative number; without the
    // max it would turn into a huge unsigned size.
    FakeDfNetwork(const std::vector<std::int64_t>& inputCounts, const std::vector<std::int64_t>& outputCounts)
        : m_inputData(inputCounts.size()), m_outputData(outputCounts.size()) {
        for (std::size_t i = 0; i < inputCounts.size(); ++i) {
            // Garbage that the engine must not pass on as state.
            m_inputData[i].assign(static_cast<std::size_t>(std::max<std::int64_t>(inputCounts[i], 0)), 7.0f);
            inputs.push_back(record(inputCounts[i], m_inputData[i]));
        }
        for (std::size_t i = 0; i < outputCounts.size(); ++i) {
            m_outputData[i].assign(static_cast<std::size_t>(std::max<std::int64_t>(outputCounts[i], 0)), 0.0f);
            outputs.push_back(record(outputCounts[i], m_outputData[i]));
        }
    }

    // The tensors of a configuration, with the given extra state sizes.
    static std::shared_ptr<FakeDfNetwork> forConfig(const NC::DfConfig& config,
                                                    const std::vector<std::int64_t>& states = {}) {
        // For 16000 Hz and 20 ms this is 320 / 2 + 1 = 161. With smallConfig the inputs then hold
        // 161 and 16 values, the outputs 161 and 32.
        const auto bins = static_cast<std::int64_t>(
            config.general.workingSampleRate * config.general.workingFrameDuration / 1000 / 2 + 1);
        std::vector<std::int64_t> in = {bins, static_cast<std::int64_t>(2 * config.preprocessing.ndDf)};
        std::vector<std::int64_t> out = {
            bins, static_cast<std::int64_t>(2 * config.postprocessing.dfOrder * config.postprocessing.numFreqs)};
        // States follow the two fixed tensors in the same order on both sides, so state i is input
        // 2 + i and output 2 + i. The respond below leaves them alone, so their outputs stay 0.
        in.insert(in.end(), states.begin(), states.end());
        out.insert(out.end(), states.begin(), states.end());
        auto network = std::make_shared<FakeDfNetwork>(in, out);
        const std::uint64_t numFreqs = config.postprocessing.numFreqs;
        // First complex coefficient of the last order, the one for the current spectrum; dfOrder
        // must be at least 1. With 2 orders of 8 frequencies it is pair 8, so floats 16, 18 and so
        // on up to 30 become 1 and the imaginary parts stay 0.
        const std::uint64_t current = (config.postprocessing.dfOrder - 1) * numFreqs;
        network->respond = [current, numFreqs](const Buffers&, Buffers& outputs) {
            std::fill(outputs[0].begin(), outputs[0].end(), 1.0f);
            std::fill(outputs[1].begin(), outputs[1].end(), 0.0f);
            for (std::uint64_t j = 0; j < numFreqs; ++j) {
                outputs[1][2 * (current + j)] = 1.0f;
            }
        };
        return network;
    }

    std::vector<INFER::Tensor>& getInputTensors() override { return inputs; }
    std::vector<INFER::Tensor>& getOutputTensors() override { return outputs; }
    void reshapeTensor(const INFER::Tensor&, const std::vector<std::int64_t>&) override {}
    void infer() override {
        // Copied before respond runs, so seen[n] keeps the inputs of run n even after the buffers
        // are overwritten.
        seen.push_back(m_inputData);
        if (respond) {
            respond(m_inputData, m_outputData);
        }
    }
    void reset() override {}

    std::vector<INFER::Tensor> inputs;
    std::vector<INFER::Tensor> outputs;
    // Empty after plain construction; infer then leaves the output buffers as they were.
    std::function<void(const Buffers&, Buffers&)> respond;
    std::vector<Buffers> seen;

private:
    // The tensor only borrows data, which must outlive it and keep its storage.
    static INFER::Tensor record(std::int64_t count, std::vector<float>& data) {
        INFER::Tensor tensor;
        tensor.shape = {1, count};
        tensor.elementType = INFER::InferElementType::FP32;
        tensor.data = data.data();
        return tensor;
    }

    Buffers m_inputData;
    Buffers m_outputData;
};

}  // namespace DfTest
