#pragma once
// A fixture over the simulated machine: a test loads its world, and at its end
// the faults are cleared, the machine is emptied and its notifications have been
// delivered, so none reaches the next test.
#include <sim/Audio.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

#include <string>

namespace Nivra::AudioDM::Testing {

class SimulatedMachine : public ::testing::Test {
protected:
    void LoadWorld(const char* world) {
        std::string error;
        ASSERT_TRUE(sim::LoadWorldJson(world, &error)) << error;
    }
    void TearDown() override {
        sim::ClearApiFailures();
        sim::ResetWorld();
        sim::WaitForNotifications();
    }
};

}  // namespace Nivra::AudioDM::Testing
