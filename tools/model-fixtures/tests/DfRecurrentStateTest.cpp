// The deep-filtering engine on real ONNX Runtime sessions of the fixture networks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DfTestSupport.h"
#include "nivra-common/VmsException.h"
#include "nivra-nc-processor/DfProcessor.h"

namespace {

namespace NC = NIVRA::Audio::NoiseCancellation;

std::vector<unsigned char> fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(NIVRA_MODEL_FIXTURES_DIR) / name, std::ios::binary);
    // Recorded without stopping, since the function returns a value. A missing file then gives an
    // empty network.
    EXPECT_TRUE(in) << name;
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Packs the configuration and the network file into one blob in memory. The two are chosen
// independently, which lets a test pair a network with a configuration it does not fit.
std::vector<unsigned char> container(const std::string& network, const NC::DfConfig& config = DfTest::smallConfig()) {
    DfTest::DfContainer contents;
    contents.fpJson = DfTest::fpConfigJson(config);
    contents.network = fixture(network);
    return DfTest::buildContainer(contents);
}

// The network answers mask = s1 and coefficients = s2 and returns s1 + 1 and 2 s2 + 1,
// so the run count shows in s1 and a crossed pairing would break the s2 sequence.
TEST(DfRecurrentStateTest, EachOutputStateIsTheNextHopsInputStartingFromZeros) {
    const std::vector<unsigned char> blob = container("df-recurrent.onnx");
    const NIVRA::Audio::StreamDescriptor stream{10, 16000};
    const std::vector<float> spec(161, 3.0f);
    const std::vector<float> features(16, 2.0f);
    for (int instance = 0; instance < 2; ++instance) {
        // A second engine over the same shared runtime starts from zeros again.
        SCOPED_TRACE(instance);
        // The processor gets a pointer and a size into the blob, which is declared outside the
        // loop and so outlives both instances.
        NC::DfProcessor processor(&stream, {16000, L"", blob.data(), blob.size()});
        const std::vector<float> s1 = {0, 1, 2, 3};
        // Follows 2 s2 + 1 from zero: 0, then 1, then 3, then 7. These small integers are exact in
        // float, so the checks can ask for equality.
        const std::vector<float> s2 = {0, 1, 3, 7};
        for (std::size_t hop = 0; hop < s1.size(); ++hop) {
            SCOPED_TRACE(hop);
            const NC::DfNetworkOutput output = processor.infer(spec, features);
            // The sizes are asserted first because front() and back() are undefined on an empty
            // vector.
            ASSERT_EQ(output.mask.size(), 161u);
            ASSERT_EQ(output.coefficients.size(), 16u);
            EXPECT_EQ(output.mask.front(), s1[hop]);
            EXPECT_EQ(output.mask.back(), s1[hop]);
            EXPECT_EQ(output.coefficients.front(), std::complex<float>(s2[hop], s2[hop]));
            EXPECT_EQ(output.coefficients.back(), std::complex<float>(s2[hop], s2[hop]));
        }
    }
}

TEST(DfRecurrentStateTest, ANetworkThatDoesNotFitTheConfigurationIsRefusedWhenItLoads) {
    NC::DfConfig config = DfTest::smallConfig();
    config.preprocessing.ndDf = 4;  // the network reads 8 complex bins
    const std::vector<unsigned char> blob = container("df-recurrent.onnx", config);
    const NIVRA::Audio::StreamDescriptor stream{10, 16000};
    // A try block is used so that the message can be compared as well as the type. An exception of
    // another type leaves the test body and GoogleTest reports it as a failure.
    try {
        NC::DfProcessor processor(&stream, {16000, L"", blob.data(), blob.size()});
        ADD_FAILURE() << "built";
    } catch (const NIVRA::COMMON::VmsModelLoadingException& e) {
        // A complex value counts as two floats: the network's 8 bins make 16 values, and the
        // configured 4 make 8.
        EXPECT_STREQ(e.what(),
                     "DfProcessor::initInferEngine(): Network does not match the configuration: input 1 (complex "
                     "features) holds 16 values, expected 8");
    }
}

TEST(DfRecurrentStateTest, ThePassThroughNetworkReturnsTheInputAfterThePrefill) {
    const std::vector<unsigned char> blob = container("df-passthrough.onnx");
    // Two frame lengths show that the delay checked below is a fixed number of samples and does
    // not grow with the frame.
    for (int duration : {10, 20}) {
        SCOPED_TRACE(duration);
        const NIVRA::Audio::StreamDescriptor stream{duration, 16000};
        NC::DfProcessor processor(&stream, {16000, L"", blob.data(), blob.size()});
        const std::size_t frameSize = processor.inputFrameSize();
        std::vector<float> input(frameSize * 10), output;
        std::uint32_t seed = 3;
        for (float& x : input) {
            // The 32-bit seed wraps by definition, so the input is the same on each run.
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^24 and scaling
            // spreads the samples between -10000 and 10000.
            x = static_cast<float>(seed >> 8) / 16777216.0f * 20000.0f - 10000.0f;
        }
        // The input is ten frames long, so the last slice ends exactly at its end.
        for (std::size_t start = 0; start < input.size(); start += frameSize) {
            const std::vector<float> frame(input.begin() + static_cast<std::ptrdiff_t>(start),
                                           input.begin() + static_cast<std::ptrdiff_t>(start + frameSize));
            const std::vector<float> out = processor.process(frame, {false, false, false, true, 100.0f});
            output.insert(output.end(), out.begin(), out.end());
        }
        for (std::size_t n = 0; n < output.size(); ++n) {
            // The first 160 samples, 10 ms at 16 kHz, must be silence. From there the output is
            // the input shifted: output 160 is compared with input 0. The tolerance leaves room
            // for float rounding.
            ASSERT_NEAR(output[n], n < 160 ? 0.0f : input[n - 160], 0.05f) << n;
        }
    }
}

}  // namespace
