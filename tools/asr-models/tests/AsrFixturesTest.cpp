// The speech fixture networks on the inference engine: the acoustic network follows
// its tone-alphabet rule (make_fixtures.py) with and without "length", the broken
// variants show the faults they are made for, and the voice-activity classifier
// tells sound at speech level from near silence through Vad with the template's
// settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "nivra-asr-processor/ReadFrameProcessorConfig.h"
#include "nivra-asr-processor/Vad.h"
#include "nivra-inference-engine/InferenceEngine.h"

namespace {

using NIVRA::INFER::ExecutableNetworkConfiguration;
using NIVRA::INFER::IExecutableNetwork;
using NIVRA::INFER::InferElementType;
using NIVRA::INFER::Tensor;

// The constants of make_fixtures.py.
constexpr std::int64_t kMels = 80;
constexpr std::int64_t kStride = 4;
constexpr std::size_t kTokens = 8;
constexpr std::size_t kLabels = kTokens + 2;
constexpr float kGain = 4.0f;
constexpr float kBlank = 10.0f;
constexpr float kUnk = -10.0f;

std::size_t bandOf(std::size_t token) {
    return 4 + 8 * (token - 1);
}

std::shared_ptr<ExecutableNetworkConfiguration> onnxNetwork(const std::string& file) {
    std::ifstream in(std::string(NIVRA_ASR_FIXTURES_DIR) + "/networks/" + file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    auto config = std::make_shared<ExecutableNetworkConfiguration>();
    config->engineType = NIVRA::INFER::InferEngineType::ONNX;
    config->name = file;
    config->modelBlob = std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                                     std::istreambuf_iterator<char>());
    return config;
}

std::shared_ptr<IExecutableNetwork> load(const std::string& file) {
    return NIVRA::INFER::InferenceEngine::getInstance().loadNetwork(onnxNetwork(file), {});
}

// Runs features {kMels, frames} (band-major) and gives the "logprobs" rows.
std::vector<std::vector<float>> run(IExecutableNetwork& network, const std::vector<float>& features,
                                    std::int64_t frames) {
    std::vector<Tensor>& inputs = network.getInputTensors();
    const Tensor& signal = *NIVRA::INFER::findTensorByName("audio_signal", inputs);
    network.reshapeTensor(signal, {1, kMels, frames});
    std::memcpy(signal.data, features.data(), features.size() * sizeof(float));
    if (inputs.size() > 1) {
        const Tensor& length = *NIVRA::INFER::findTensorByName("length", inputs);
        network.reshapeTensor(length, {1});
        *static_cast<std::int64_t*>(length.data) = frames;
    }
    network.infer();
    const std::vector<Tensor>& outputs = network.getOutputTensors();
    EXPECT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs.front().name, "sound_events");
    const Tensor& logprobs = outputs.back();
    EXPECT_EQ(logprobs.name, "logprobs");
    EXPECT_EQ(logprobs.shape, (std::vector<std::int64_t>{1, (frames + kStride - 1) / kStride, kLabels}));
    std::vector<std::vector<float>> rows;
    const auto* data = static_cast<const float*>(logprobs.data);
    for (std::int64_t j = 0; j < logprobs.shape[1]; ++j) {
        rows.emplace_back(data + j * kLabels, data + (j + 1) * kLabels);
    }
    return rows;
}

// The rule's log-probabilities of one output frame whose band values are x.
std::vector<float> expected(const std::vector<float>& bandAverage) {
    std::vector<float> logits(kLabels, 0.0f);
    logits[0] = kUnk;
    for (std::size_t k = 1; k <= kTokens; ++k) {
        logits[k] = kGain * bandAverage[bandOf(k)];
    }
    logits[kLabels - 1] = kBlank;
    double sum = 0.0;
    for (const float z : logits) {
        sum += std::exp(z);
    }
    for (float& z : logits) {
        z -= static_cast<float>(std::log(sum));
    }
    return logits;
}

TEST(AsrFixtures, TheAcousticNetworkFollowsTheToneAlphabet) {
    for (const char* file : {"acoustic.onnx", "acoustic-length.onnx"}) {
        SCOPED_TRACE(file);
        auto network = load(file);
        // 9 frames: token 3 at 3 deviations in the first group of 4, token 8 at the
        // threshold's 2.5 in the second, silence in the third group of one frame.
        constexpr std::int64_t kFrames = 9;
        std::vector<float> features(kMels * kFrames, 0.0f);
        for (std::int64_t t = 0; t < 4; ++t) {
            features[bandOf(3) * kFrames + t] = 3.0f;
        }
        features[bandOf(8) * kFrames + 4] = 5.0f;
        features[bandOf(8) * kFrames + 5] = 5.0f;
        const auto rows = run(*network, features, kFrames);
        ASSERT_EQ(rows.size(), 3u);
        std::vector<float> average(kMels, 0.0f);
        average[bandOf(3)] = 3.0f;
        const std::vector<std::vector<float>> want = {expected(average), {}, expected(std::vector<float>(kMels))};
        average[bandOf(3)] = 0.0f;
        average[bandOf(8)] = 2.5f;
        const std::vector<float> second = expected(average);
        for (std::size_t label = 0; label < kLabels; ++label) {
            EXPECT_NEAR(rows[0][label], want[0][label], 1e-4f) << label;
            EXPECT_NEAR(rows[1][label], second[label], 1e-4f) << label;
            EXPECT_NEAR(rows[2][label], want[2][label], 1e-4f) << label;
        }
        // Token 3 wins the first frame; 2.5 deviations tie with the blank, and silence
        // is blank.
        EXPECT_GT(rows[0][3], rows[0][kLabels - 1]);
        EXPECT_NEAR(rows[1][8], rows[1][kLabels - 1], 1e-5f);
        EXPECT_GT(rows[2][kLabels - 1], rows[2][1]);
    }
}

TEST(AsrFixtures, TheBrokenVariantsShowTheirFaults) {
    const auto inputType = [](IExecutableNetwork& network, const char* name) {
        return NIVRA::INFER::findTensorByName(name, network.getInputTensors())->elementType;
    };
    auto plain = load("acoustic.onnx");
    EXPECT_EQ(plain->getInputTensors().size(), 1u);
    EXPECT_EQ(inputType(*plain, "audio_signal"), InferElementType::FP32);
    auto withLength = load("acoustic-length.onnx");
    EXPECT_EQ(inputType(*withLength, "length"), InferElementType::I64);
    EXPECT_EQ(load("acoustic-three-outputs.onnx")->getOutputTensors().size(), 3u);
    EXPECT_EQ(inputType(*load("acoustic-int32-input.onnx"), "audio_signal"), InferElementType::I32);
    EXPECT_EQ(inputType(*load("acoustic-int32-length.onnx"), "length"), InferElementType::I32);
}

TEST(AsrFixtures, TheVoiceClassifierTellsSpeechLevelFromNearSilence) {
    std::ifstream in(NIVRA_ASR_TEMPLATE);
    NIVRA::ASR::AsrParams params{};
    NIVRA::ASR::readFrameProcessorConfig(nlohmann::json::parse(in), params);
    // The working values the processor sets with voice gating on.
    params.vad.sampleRate = 16000;
    params.vad.frameDurationMs = 15;
    NIVRA::ASR::Vad vad(params.vad, onnxNetwork("vad.onnx"));

    // Calls of two decision frames: broadband sound at speech level in the 16-bit
    // scale (uniform in +-8000), then the same at +-1.
    std::vector<float> loud(480), faint(480);
    std::uint32_t state = 20240901;
    for (std::size_t i = 0; i < loud.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const float unit = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
        loud[i] = 8000.0f * unit;
        faint[i] = unit;
    }
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(vad.process(loud), (std::vector<std::int16_t>{1, 1}));
    }
    vad.process(faint);
    EXPECT_EQ(vad.process(faint), (std::vector<std::int16_t>{0, 0}));
}

}  // namespace
