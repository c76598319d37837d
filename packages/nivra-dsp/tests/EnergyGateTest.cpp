/*
 * Feeds the gate constant frames of chosen mean square and checks the gain that update returns and
 * applyGain then applies. The gate remembers earlier frames, so each expected gain depends on the
 * whole sequence before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nivra-dsp/EnergyGate.h"

namespace {

using NIVRA::DSP::EnergyGate;

// A frame of 4 equal samples whose mean square is `ms`.
std::vector<float> frameOf(double ms) {
    return std::vector<float>(4, static_cast<float>(std::sqrt(ms)));
}

TEST(EnergyGateTest, UntouchedBeforeAnyActiveFrame) {
    // The threshold of 10 lies above all three mean squares, so no frame counts as active and the
    // gain stays at 1.
    EnergyGate gate(2, 4, 10.0f);
    for (double ms : {0.0, 0.5, 2.0}) {
        EXPECT_EQ(gate.update(frameOf(ms)), 1.0f);
        std::vector<float> frame{0.25f, -0.5f};
        EXPECT_TRUE(gate.applyGain(frame));
        EXPECT_EQ(frame, (std::vector<float>{0.25f, -0.5f}));
    }
}

TEST(EnergyGateTest, GainSequences) {
    struct Row {
        const char* name;
        std::size_t shortLength, longLength;
        float threshold;
        std::vector<double> meanSquares;
        std::vector<float> gains;
    };
    // The gains of the first row fit a squared position between lo and hi: (0.04 - 0.0125) /
    // (0.0667 - 0.0125) is about 0.5077, and its square 0.2578. 0.01 lies below lo and gives 0;
    // 0.07 lies above hi and gives 1.
    const Row rows[] = {
        // longSum 1 over one active frame: lo = 0.0125, hi = 0.0666...
        {"the gain rule", 1, 1, 0.5f, {1.0, 0.04, 0.01, 0.07}, {1.0f, 0.2577515f, 0.0f, 1.0f}},
        // Short means over two frames; the active count stops at the long length.
        {"histories and the active cap",
         2,
         2,
         0.3f,
         {1.0, 0.5, 0.02, 0.02, 0.8, 0.8, 0.04, 0.04},
         {1.0f, 1.0f, 1.0f, 0.0191716f, 1.0f, 1.0f, 1.0f, 0.4792899f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EnergyGate gate(row.shortLength, row.longLength, row.threshold);
        for (std::size_t i = 0; i < row.meanSquares.size(); ++i) {
            EXPECT_NEAR(gate.update(frameOf(row.meanSquares[i])), row.gains[i], 2e-5f) << "frame " << i;
        }
    }
}

TEST(EnergyGateTest, ApplyGainScalesOrSilences) {
    EnergyGate gate(1, 1, 0.5f);
    // The active frame comes first to set the level that the quieter frames are measured against.
    gate.update(frameOf(1.0));
    ASSERT_NEAR(gate.update(frameOf(0.04)), 0.2577515f, 2e-5f);
    std::vector<float> frame{1.0f, -2.0f, 0.0f};
    gate.applyGain(frame);
    EXPECT_NEAR(frame[0], 0.2577515f, 2e-5f);
    // The tolerance is doubled because the sample of -2 doubles the error of the gain.
    EXPECT_NEAR(frame[1], -0.515503f, 4e-5f);

    ASSERT_EQ(gate.update(frameOf(0.01)), 0.0f);
    std::vector<float> silenced{1.0f, -2.0f, 3.0f};
    // Silencing a frame still returns true, so the result does not tell whether anything is left
    // to hear.
    EXPECT_TRUE(gate.applyGain(silenced));
    EXPECT_EQ(silenced, std::vector<float>(3, 0.0f));
}

}  // namespace
