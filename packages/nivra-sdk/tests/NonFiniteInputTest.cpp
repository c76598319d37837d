// A stream of the SDK core replaces input samples that are NaN or infinite by 0
// before any processor sees them: the noise canceller's recurrent state stays sound,
// and the stream cleans on exactly as if those samples had been 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nc-models/SampleModels.h"
#include "nivra-audio-stream/InheritedLambdaForHandler.h"
#include "nivra-nc-processor/NoiseCancellationProcessor.h"
#include "nivra-sdk/StandardProcessorMakers.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;
using NIVRA::SDK;
using NcResult = NC::ResultHandlerWithStats<float>::value_type;

// Must agree with the {10, 16000} stream made in clean(): 10 ms at 16000 Hz are 160 samples.
constexpr std::size_t kFrame = 160;
// 300 frames are 48000 samples or 3 s, which gives nine syllables at three a second.
constexpr std::size_t kFrames = 300;

// Syllables of a tone over a little noise, 10 ms frames at 16 kHz.
std::vector<float> speech() {
    // The fixed seed repeats the same noise on each run with one standard library.
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<float> signal(kFrame * kFrames);
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const double t = static_cast<double>(n) / 16000.0;
        // Only the positive half of a 3 Hz sine is kept: about 167 ms of tone, then as long with
        // noise alone.
        const double syllable = std::max(0.0, std::sin(2.0 * 3.14159265358979 * 3.0 * t));
        signal[n] = noise(rng) + static_cast<float>(0.3 * syllable * std::sin(2.0 * 3.14159265358979 * 180.0 * t));
    }
    return signal;
}

struct Cleaned {
    std::vector<float> samples;
    std::uint64_t replaced = 0;
    std::vector<std::string> warnings;
};

// Each call builds an SDK of its own, so no recurrent state or count carries over and two results
// can be compared sample by sample. The signal must hold at least kFrames * kFrame samples.
Cleaned clean(const std::vector<float>& signal) {
    Cleaned cleaned;
    SDK sdk(NIVRA::standardProcessorMakers());
    sdk.initialize(SDK::InitParams{L"", 1, 3, [&cleaned](const std::string& message, NIVRA::COMMON::Logger::Level) {
                                       cleaned.warnings.push_back(message);
                                   }});
    // The model config holds this vector's address and size, so the vector needs a name and must
    // not be resized while in use.
    const std::vector<unsigned char> model = NIVRA::NcModels::SampleModels::noiseCancellation();
    NIVRA::StreamFrameProcessorsBase* stream = sdk.createStream({10, 16000});
    const auto collect = [&cleaned](NcResult& result) {
        cleaned.samples.insert(cleaned.samples.end(), result.frame.begin(), result.frame.end());
    };
    auto handler = std::make_shared<
        NIVRA::InheritedLambdaForHandler<NC::ResultHandlerWithStats<float>, NcResult&, decltype(collect)>>(collect);
    sdk.enableProcessor(
        stream, sdk.createNcProcessor(stream, NC::NcModelConfig{16000, L"", model.data(), model.size()}, nullptr,
                                      handler));
    for (std::size_t f = 0; f < kFrames; ++f) {
        std::vector<float> frame(signal.begin() + static_cast<std::ptrdiff_t>(f * kFrame),
                                 signal.begin() + static_cast<std::ptrdiff_t>((f + 1) * kFrame));
        SDK::processFrame(stream, frame);
    }
    cleaned.replaced = stream->replacedSampleCount();
    sdk.finalize();
    // The logger is one shared instance and its callback refers to the local result, so it is
    // taken out before that local goes away.
    NIVRA::COMMON::Logger::getInstance().setCallback(nullptr);
    return cleaned;
}

TEST(NonFiniteInputTest, NaNAndInfiniteSamplesAreCleanedAs0AndTheSpeechAfterThemStays) {
    std::vector<float> signal = speech();
    // These are samples 24037 and 27203, in frames 150 and 170, so two separate frames are hit.
    const std::size_t nan = kFrames / 2 * kFrame + 37, infinite = (kFrames / 2 + 20) * kFrame + 3;
    // The reference run gets a real 0 at both places, the value the stream is expected to put
    // there.
    signal[nan] = signal[infinite] = 0.0f;
    const Cleaned reference = clean(signal);
    signal[nan] = std::numeric_limits<float>::quiet_NaN();
    signal[infinite] = -std::numeric_limits<float>::infinity();
    const Cleaned cleaned = clean(signal);

    EXPECT_EQ(reference.replaced, 0u);
    EXPECT_TRUE(reference.warnings.empty());
    EXPECT_EQ(cleaned.replaced, 2u);
    EXPECT_EQ(cleaned.warnings.size(), 1u) << "one line per stream";
    for (const std::string& warning : cleaned.warnings) {
        EXPECT_NE(warning.find("NaN or infinite"), std::string::npos) << warning;
    }

    ASSERT_EQ(cleaned.samples.size(), signal.size());
    EXPECT_EQ(cleaned.samples, reference.samples);
    double after = 0.0;
    // The sum starts 1600 samples, or 100 ms, after the second bad sample. The limit of 0.02 is
    // twice the noise's deviation of 0.01, so noise passed through unchanged would not reach it.
    for (std::size_t n = infinite + 1600; n < cleaned.samples.size(); ++n) {
        after += static_cast<double>(cleaned.samples[n]) * cleaned.samples[n];
    }
    EXPECT_GT(std::sqrt(after / static_cast<double>(cleaned.samples.size() - infinite - 1600)), 0.02)
        << "the speech after them is not silenced";
}

}  // namespace
