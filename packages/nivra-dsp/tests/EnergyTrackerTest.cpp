/*
 * Checks the low-energy flag, which has separate limits for entering and leaving, and the running
 * mean over a ring of energies above a threshold. Both keep state between calls, so the steps of a
 * sequence cannot be reordered. One test covers how the two share a measured energy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nivra-dsp/EnergyTracker.h"

namespace {

using NIVRA::DSP::EnergyTracker;

std::vector<float> frameOf(double ms) {
    return std::vector<float>(8, static_cast<float>(std::sqrt(ms)));
}

TEST(EnergyTrackerTest, LowEnergyStateHasHysteresis) {
    EnergyTracker tracker(0, 4, 0.0f, 0.0f, 0.02f, 0.01f);
    struct Step {
        double energy;
        bool low;
    };
    // The flag turns on below 0.01 and off above 0.02; between them it keeps its state. So 0.015
    // is low after 0.005 but not after 0.025.
    const Step steps[] = {{0.05, false}, {0.005, true}, {0.015, true}, {0.025, false}, {0.015, false}, {0.009, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.energy);
        const std::vector<float> frame = frameOf(step.energy);
        EXPECT_EQ(tracker.isLowEnergy(frame.data(), frame.size()), step.low);
    }
}

TEST(EnergyTrackerTest, MeanOfActiveEnergies) {
    struct Row {
        const char* name;
        std::size_t capacity;
        std::vector<double> energies;
        std::vector<float> means;
    };
    // The ring starts with the initial value 1: (1 + 0.5) / 2 = 0.75, then (1 + 0.5 + 0.2) / 3 =
    // 0.5667, then 0.4 replaces the 1 and gives 0.3667. Without capacity the last energy above the
    // threshold is returned, so 0.05 leaves 0.2 standing.
    const Row rows[] = {
        // The 0.05 frame is below the threshold; 0.4 overwrites the initial entry, 0.3 the next.
        {"ring of three", 3, {0.5, 0.05, 0.2, 0.4, 0.3}, {0.75f, 0.75f, 0.5666667f, 0.3666667f, 0.3f}},
        {"ring of one", 1, {0.5, 0.2}, {0.5f, 0.2f}},
        {"no capacity", 0, {0.5, 0.2, 0.05}, {0.5f, 0.2f, 0.2f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EnergyTracker tracker(10, row.capacity, 0.1f, 1.0f, 0.0f, 0.0f);
        for (std::size_t i = 0; i < row.energies.size(); ++i) {
            const std::vector<float> frame = frameOf(row.energies[i]);
            EXPECT_NEAR(tracker.meanEnergy(frame.data(), frame.size()), row.means[i], 1e-6f) << "frame " << i;
        }
    }
}

TEST(EnergyTrackerTest, MeanUsesTheEnergyJustMeasuredWhenHysteresisIsOn) {
    EnergyTracker tracker(10, 2, 0.0f, 0.0f, 0.02f, 0.01f);
    const std::vector<float> measured = frameOf(0.5);
    const std::vector<float> other = frameOf(0.9);
    EXPECT_FALSE(tracker.isLowEnergy(measured.data(), measured.size()));
    // The mean takes the 0.5 that isLowEnergy measured, not the 0.9 of the frame passed in: (0 +
    // 0.5) / 2 = 0.25.
    EXPECT_NEAR(tracker.meanEnergy(other.data(), other.size()), 0.25f, 1e-6f);

    // With the upper limit at zero, meanEnergy measures its own frame even after updateEnergy: (0
    // + 0.9) / 2 = 0.45.
    EnergyTracker plain(10, 2, 0.0f, 0.0f, 0.0f, 0.01f);
    EXPECT_NEAR(plain.updateEnergy(measured.data(), measured.size()), 0.5, 1e-6);
    EXPECT_NEAR(plain.meanEnergy(other.data(), other.size()), 0.45f, 1e-6f);
}

}  // namespace
