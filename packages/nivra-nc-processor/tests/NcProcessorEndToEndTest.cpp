// The real factory over a container with a tiny recurrent mask network, loaded and
// run by the inference engine.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "NcTestSupport.h"
#include "native-weights/NativeWeightsWriter.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-audio-stream/InheritedLambdaForSupplier.h"
#include "nivra-nc-processor/NoiseCancellationProcessor.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
using NIVRA::INFER::NativeWeightsWriter;
using Result = NC::ResultHandlerWithStats<float>::value_type;
using Options = NC::PerFrameConfigurationSupplier::value_type;

constexpr std::size_t kBands = 16;
constexpr std::size_t kState = 4;
constexpr std::size_t kHidden = 5;

NativeWeightsWriter::MatrixValue randomMatrix(std::mt19937& engine, std::size_t rows, std::size_t cols) {
    std::uniform_real_distribution<float> values(-0.5f, 0.5f);
    NativeWeightsWriter::MatrixValue matrix{static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols), {}};
    matrix.values.resize(rows * cols);
    for (float& v : matrix.values) {
        v = values(engine);
    }
    return matrix;
}

std::vector<float> randomVector(std::mt19937& engine, std::size_t n) {
    return randomMatrix(engine, 1, n).values;
}

// A recurrent mask network of the modified family: the features of one window in,
// one sigmoid mask value per band out.
std::vector<unsigned char> tinyMaskNetwork() {
    std::mt19937 engine(11);
    const std::size_t in = kState + kBands;
    NativeWeightsWriter writer;
    writer.addString("Version", "0.0.5");
    writer.addMatrixVector("WeightLinear", {randomMatrix(engine, in, kState), randomMatrix(engine, kState, kHidden)});
    writer.addFloatVectorVector("BaesLinear", {randomVector(engine, kState), randomVector(engine, kHidden)});
    writer.addMatrixVector("WeightNonLinear", {randomMatrix(engine, in, kState), randomMatrix(engine, kState, kHidden),
                                               randomMatrix(engine, kHidden, kBands)});
    writer.addFloatVectorVector(
        "BaesNonLinear", {randomVector(engine, kState), randomVector(engine, kHidden), randomVector(engine, kBands)});
    writer.addMatrix("WeightGRU", randomMatrix(engine, in, kState));
    writer.addFloatVector("BaesGRU", randomVector(engine, kState));
    return writer.bytes();
}

// Only the lowest 16 bins (up to 500 Hz at 16 kHz) are analysed; the rest is removed.
NC::NcFpConfig tinyConfig() {
    NC::NcFpConfig config = NcTest::baseConfig();
    config.rescaleRange.filterRangeEnd = kBands;
    config.normalizationParams.weight_MU.assign(kBands, -5.0f);
    config.normalizationParams.weight_SD.assign(kBands, 4.0f);
    return config;
}

struct Recording {
    std::vector<float> in;
    std::vector<float> out;
    std::vector<Result> results;
};

Recording run(const std::vector<unsigned char>& blob, double frequency, int frames) {
    Recording r;
    auto keep = [&r](Result& result) { r.results.push_back(result); };
    auto handler =
        std::make_shared<NIVRA::InheritedLambdaForHandler<NC::ResultHandlerWithStats<float>, Result&, decltype(keep)>>(
            keep);
    auto options = [] { return Options{false, false, false, true, 100.0f}; };
    auto supplier =
        std::make_shared<NIVRA::InheritedLambdaForSupplier<NC::PerFrameConfigurationSupplier, decltype(options)>>(
            options);
    const NIVRA::Audio::StreamDescriptor descriptor{10, 16000};
    auto processor = NC::createProcessor({}, &descriptor, {16000, L"", blob.data(), blob.size()}, supplier, handler);
    NcTest::SineSource source({frequency}, 0.3, 16000.0);
    for (int i = 0; i < frames; ++i) {
        std::vector<float> frame = source.next(160);
        r.in.insert(r.in.end(), frame.begin(), frame.end());
        processor->process(frame);
        r.out.insert(r.out.end(), r.results.back().frame.begin(), r.results.back().frame.end());
    }
    return r;
}

double rms(const std::vector<float>& x, std::size_t from) {
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return std::sqrt(sum / static_cast<double>(x.size() - from));
}

TEST(NcProcessorEndToEndTest, CleansWithARealNetworkInsideTheAnalysedBand) {
    NcTest::ContainerContents contents;
    contents.fpJson = NcTest::fpConfigJson(tinyConfig());
    contents.models["nc-model"] = tinyMaskNetwork();
    const std::vector<unsigned char> blob = NcTest::buildContainer(contents);

    // 250 Hz lies inside the analysed bins: the sigmoid mask, squared, keeps part of it.
    const Recording inside = run(blob, 250.0, 100);
    const double gain = rms(inside.out, 1600) / rms(inside.in, 1600);
    EXPECT_GT(gain, 0.01);
    EXPECT_LT(gain, 1.0);
    for (float x : inside.out) {
        ASSERT_TRUE(std::isfinite(x));
    }
    // The statistics were published: 100 frames of 10 ms without a secondary-speech
    // classifier, and five windows of 20 frames in the noise classes.
    const Result& last = inside.results.back();
    EXPECT_EQ(last.undefinedSecondarySpeechMs, 1000);
    EXPECT_EQ(last.noNoiseMs + last.lowNoiseMs + last.mediumNoiseMs + last.highNoiseMs, 1000);
    EXPECT_GT(last.voiceLevel, 0);

    // 4000 Hz lies above them and is removed.
    const Recording above = run(blob, 4000.0, 100);
    EXPECT_LT(rms(above.out, 1600) / rms(above.in, 1600), 1e-3);
}

}  // namespace
