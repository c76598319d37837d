#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nivra-dsp/LevelAttenuator.h"

namespace {

using NIVRA::DSP::LevelAttenuator;

// Thresholds 0 and 10 dB, two frames of history (one at least), smoothing 1 - 1 / (0.01 *
// 2000 / 10) = 0.5, normalizer 6^2 + 8^2 = 100; one-sample frames, so a frame's energy
// is x^2 / 100.
LevelAttenuator makeAttenuator(bool adaptive) {
    return LevelAttenuator(0.0f, 10.0f, 2, 1, 0.01f, adaptive, 10, {6.0f, 8.0f});
}

TEST(LevelAttenuatorTest, AttenuationSequences) {
    const std::vector<float> input = {10.0f, 100.0f, 100.0f, 0.001f, 0.001f, 1.0f, 100.0f, 1.0f};
    struct Row {
        const char* name;
        bool adaptive;
        std::vector<double> output;
    };
    const Row rows[] = {
        // Loud frames pass unchanged and pull the reference up; quiet ones fall below
        // it. Above the high threshold the averaging shortens to one frame, and grows
        // back once the level drops.
        {"adaptive history",
         true,
         {10.0, 100.0, 100.0, 2.848085799739065e-4, 1.6185720540368877e-14, 1.7181467474709864e-11, 100.0,
          0.06035731516114157}},
        {"fixed history",
         false,
         {10.0, 100.0, 100.0, 2.848085799739065e-4, 1.6185720540368877e-14, 1.6677401915317644e-11, 28.497615533281728,
          0.2849761553328173}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LevelAttenuator attenuator = makeAttenuator(row.adaptive);
        for (std::size_t i = 0; i < input.size(); ++i) {
            std::vector<float> frame{input[i]};
            EXPECT_TRUE(attenuator.process(frame));
            EXPECT_NEAR(frame[0], row.output[i], 1e-4 * row.output[i]) << "frame " << i;
        }
    }
}

TEST(LevelAttenuatorTest, QuietLevelLeavesEveryFrameSampleAsItIs) {
    LevelAttenuator attenuator = makeAttenuator(true);
    std::vector<float> frame{3.0f, -4.0f, 0.5f, 7.0f};
    const std::vector<float> original = frame;
    attenuator.process(frame);
    EXPECT_EQ(frame, original);
}

}  // namespace
