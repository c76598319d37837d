// The device peak meter over a simulated microphone: the clipping threshold, one
// loop per start, stopping, and a device that goes away.
#include "SimWorld.h"
#include "win/ComObjectFactory.h"
#include "win/PeakMeter/DevicePeakMeter.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Nivra::MediaSP::Win {
namespace {

using Testing::kMicrophone;

class PeakMeterTest : public Testing::SimWorld {
protected:
    void SetUp() override {
        SimWorld::SetUp();
        auto factory = ComObjectFactory::Create();
        auto enumerator = factory->GetDeviceEnumerator();
        device = std::get<2>(factory->GetDefaultDevice(enumerator.get(), eCapture));
        ASSERT_TRUE(device);
    }
    void TearDown() override {
        device.reset();
        SimWorld::TearDown();
    }

    std::shared_ptr<IMMDevice> device;
};

struct Clips {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> peaks;
    std::vector<DWORD> threads;

    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return peaks.size() >= count; });
    }
};

TEST_F(PeakMeterTest, APeakAtTheThresholdClipsAndOneBelowDoesNot) {
    const DevicePeakMeterConfig config{0.98f, std::chrono::milliseconds(1)};
    for (const auto& [peak, clips] : {std::pair{0.98f, true}, std::pair{0.979f, false}, std::pair{1.0f, true}}) {
        SCOPED_TRACE(peak);
        sim::SetPeakValue(kMicrophone, peak);
        auto meter = DevicePeakMeter::Create(config, device);
        ASSERT_TRUE(meter);
        Clips seen;
        auto connection = meter->clippingSignal.Connect([&](float value) {
            std::lock_guard lock(seen.mutex);
            seen.peaks.push_back(value);
            seen.threads.push_back(GetCurrentThreadId());
            seen.changed.notify_all();
        });
        ASSERT_TRUE(meter->StartMonitoring());
        EXPECT_FALSE(meter->StartMonitoring()) << "one loop per meter";
        if (clips) {
            ASSERT_TRUE(seen.WaitFor(3)) << "every poll that clips raises the signal";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        meter->StopMonitoring();
        EXPECT_FALSE(meter->StartMonitoring()) << "stopped for good";
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.peaks.empty(), !clips);
        for (std::size_t i = 0; i < seen.peaks.size(); ++i) {
            EXPECT_FLOAT_EQ(seen.peaks[i], peak);
            EXPECT_NE(seen.threads[i], GetCurrentThreadId());
            EXPECT_EQ(seen.threads[i], seen.threads[0]) << "one meter thread";
        }
    }
}

TEST_F(PeakMeterTest, AFailingPollEndsTheLoopAndAllowsANewStart) {
    sim::SetPeakValue(kMicrophone, 1.0f);
    auto meter = DevicePeakMeter::Create(DevicePeakMeterConfig{0.98f, std::chrono::milliseconds(1)}, device);
    Clips seen;
    auto connection = meter->clippingSignal.Connect([&](float value) {
        std::lock_guard lock(seen.mutex);
        seen.peaks.push_back(value);
        seen.changed.notify_all();
    });
    sim::FailComCall("IAudioMeterInformation::GetPeakValue", AUDCLNT_E_DEVICE_INVALIDATED);
    ASSERT_TRUE(meter->StartMonitoring());
    // The loop ends by itself; a new start is refused only while one still runs.
    auto restart = [&] {
        for (int i = 0; i < 5000; ++i) {
            if (meter->StartMonitoring()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    EXPECT_TRUE(restart());
    sim::ClearApiFailures();
    meter->StopMonitoring();
}

TEST_F(PeakMeterTest, StopWhileTheLoopSleepsReturnsAfterTheSleep) {
    auto meter = DevicePeakMeter::Create(DevicePeakMeterConfig{0.98f, std::chrono::milliseconds(50)}, device);
    ASSERT_TRUE(meter->StartMonitoring());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = std::chrono::steady_clock::now();
    meter->StopMonitoring();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(DevicePeakMeter::Create(DevicePeakMeterConfig{}, nullptr));
}

// Starts from several threads at once start one loop; a clipping function that
// drops the last reference of its meter ends the loop without touching it again.
TEST_F(PeakMeterTest, ConcurrentStartsAndAMeterDestroyedFromItsOwnSignal) {
    sim::SetPeakValue(kMicrophone, 1.0f);
    auto meter = DevicePeakMeter::Create(DevicePeakMeterConfig{0.98f, std::chrono::milliseconds(1)}, device);
    std::atomic<int> started{0};
    std::vector<std::thread> starters;
    for (int i = 0; i < 4; ++i) {
        starters.emplace_back([&] { started += meter->StartMonitoring() ? 1 : 0; });
    }
    for (auto& starter : starters) {
        starter.join();
    }
    EXPECT_EQ(started.load(), 1);

    std::mutex mutex;
    std::condition_variable done;
    bool dropped = false;
    std::shared_ptr<IDevicePeakMeter> held = meter;
    meter.reset();
    Utils::Connection connection = held->clippingSignal.Connect([&](float) {
        std::lock_guard lock(mutex);
        if (held) {
            auto last = std::move(held);
            last.reset();
            dropped = true;
            done.notify_all();
        }
    });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(5), [&] { return dropped; }));
}

}  // namespace
}  // namespace Nivra::MediaSP::Win
