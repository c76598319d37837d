// The virtual-device source and sink on a machine whose world installs the driver
// package: they find the virtual audio device on the installed bus's child and move
// audio through it.
#include "win/NivraSinkDevice.h"
#include "win/NivraSourceDevice.h"

#include <objbase.h>
#include <sim/Audio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace Nivra::MediaSP::Win {
namespace {

// Each test gets its own COM initialisation and simulated world, both undone in TearDown, which
// runs after the devices local to the test body are destroyed.
class NivraDriverPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // S_FALSE, the answer when the thread already has COM initialised, fails here too, so
        // earlier tests on this thread must balance their initialisation.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // The path enters the JSON unescaped, so it must hold no backslash or quote.
        const std::string world = R"w({"driverPackage": {"inf": ")w" + std::string(NIVRA_DRIVER_PACKAGE_INF) +
                                  R"w("}, "virtualDevice": {"writeLatencyUs": 0}})w";
        std::string error;
        ASSERT_TRUE(sim::LoadWorldJson(world, &error)) << error;
    }
    void TearDown() override {
        sim::ResetWorld();
        CoUninitialize();
    }
    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>();
};

TEST_F(NivraDriverPackageTest, SourceAndSinkReachTheVirtualDeviceThroughTheInstalledDriver) {
    auto sink = std::make_unique<NivraSinkDevice>(std::make_unique<NivraRenderDevice>(), frameSpec);
    ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
    std::vector<float> frame(320, 0.5f);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(sink->ProcessFrame(MediaFrameBuffer{frame.size() * sizeof(float),
                                                      reinterpret_cast<std::uint8_t*>(frame.data())}),
                  MediaSPErr::NoError);
    }
    ASSERT_EQ(sink->Stop(), MediaSPErr::NoError);
    EXPECT_GT(sim::VirtualMicrophoneAudio().bytes.size(), 0u);

    // Declared before the source, so they outlive it: the callback holds references to them even
    // if a failed assertion leaves the test early.
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t received = 0;
    auto source = std::make_unique<NivraSourceDevice>(std::make_unique<NivraCaptureDevice>(), frameSpec);
    ASSERT_EQ(source->Start([&](const MediaFrameBuffer& buffer) {
        std::lock_guard lock(mutex);
        received += buffer.size;
        changed.notify_all();
    }),
              MediaSPErr::NoError);
    // 19200 bytes are played and the wait below needs 8000, so it can pass before everything has
    // arrived.
    std::vector<std::uint8_t> played(4800 * 4, 0x10);
    sim::PlayIntoVirtualSpeaker(played.data(), played.size());
    {
        // The predicate also counts buffers that came before the wait. The lock ends with this
        // block, so a callback needing the mutex is not held up while Stop runs.
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return received >= 2000 * 4; }));
    }
    EXPECT_EQ(source->Stop(), MediaSPErr::NoError);
}

}  // namespace
}  // namespace Nivra::MediaSP::Win
