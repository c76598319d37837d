// Virtual-device access over the simulated driver: opening, reads and writes with
// their sizes, waits and counters, the endpoint formats with their fallbacks, and a
// read that races Close.
#include "SimWorld.h"
#include "win/NivraCaptureDevice.h"
#include "win/NivraRenderDevice.h"
#include "win/Win32ConditionVariable.h"

#include "Asserts/Asserts.h"
#include "LogCapture.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace Nivra::MediaSP::Win {
namespace {

class NivraDeviceTest : public Testing::SimWorld {
protected:
    void SetUp() override {
        virtualDevice.interfaces = {L"\\\\?\\nivra#first", L"\\\\?\\nivra#second"};
        SimWorld::SetUp();
        sim::PauseClock();
    }
};

void WaitForBlockedRead() {
    while (sim::PendingVirtualDeviceReads() == 0) {
        std::this_thread::yield();
    }
}

TEST_F(NivraDeviceTest, OpensOnceClosesOnceAndTriesAgainAfterAFailure) {
    NivraCaptureDevice device;
    EXPECT_EQ(device.Close(), MediaSPErr::NotOpened);
    sim::RemoveVirtualDevice();
    EXPECT_EQ(device.Open(), MediaSPErr::NivraAudioConnectFailed);
    sim::InstallVirtualDevice(virtualDevice);
    ASSERT_EQ(device.Open(), MediaSPErr::NoError);
    EXPECT_EQ(device.Open(), MediaSPErr::AlreadyInitialized);
    {
        Nivra::Testing::LogCapture log;
        EXPECT_EQ(device.Close(), MediaSPErr::NoError) << "nothing outstanding";
        for (const auto& line : log.Lines()) {
            EXPECT_LT(line.level, spdlog::level::warn) << "nothing to cancel is no fault: " << line.text;
        }
    }
    EXPECT_EQ(device.Close(), MediaSPErr::NotOpened);
    auto [buffer, status] = device.Read();
    EXPECT_EQ(status, MediaSPErr::NotOpened);
    EXPECT_EQ(buffer.size, 0u);

    sim::FailApi("CreateFileW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(device.Open(), MediaSPErr::NivraAudioConnectFailed);
    sim::ClearApiFailures();
    EXPECT_EQ(device.Open(), MediaSPErr::NoError);
}

TEST_F(NivraDeviceTest, ReadsDeliverWhatTheSpeakerPlayedInTheBuffersSize) {
    NivraCaptureDevice device;
    ASSERT_EQ(device.Open(), MediaSPErr::NoError);
    std::vector<std::uint8_t> played(20000);
    for (std::size_t i = 0; i < played.size(); ++i) {
        played[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    sim::PlayIntoVirtualSpeaker(played.data(), played.size());
    auto [first, status] = device.Read();
    ASSERT_EQ(status, MediaSPErr::NoError);
    ASSERT_EQ(first.size, 16384u);
    EXPECT_TRUE(std::equal(first.data, first.data + first.size, played.begin()));
    auto [rest, status2] = device.Read();
    ASSERT_EQ(status2, MediaSPErr::NoError);
    ASSERT_EQ(rest.size, 20000u - 16384u);
    EXPECT_TRUE(std::equal(rest.data, rest.data + rest.size, played.begin() + 16384));
    EXPECT_TRUE(std::all_of(rest.data + rest.size, rest.data + 16384, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(NivraDeviceTest, CancelledReadIsAReadErrorAndAGoneDeviceADisconnect) {
    NivraCaptureDevice device;
    ASSERT_EQ(device.Open(), MediaSPErr::NoError);
    MediaSPErr cancelled = MediaSPErr::NoError;
    std::thread reader([&] { cancelled = device.Read().second; });
    WaitForBlockedRead();
    ASSERT_EQ(device.Close(), MediaSPErr::NoError);
    reader.join();
    EXPECT_EQ(cancelled, MediaSPErr::InternalError);
    EXPECT_EQ(device.ReadErrors(), 1u);
    EXPECT_EQ(device.DisconnectErrors(), 0u);

    ASSERT_EQ(device.Open(), MediaSPErr::NoError);
    EXPECT_EQ(device.ReadErrors(), 0u) << "Open zeroes the counters";
    MediaSPErr gone = MediaSPErr::NoError;
    std::thread orphan([&] { gone = device.Read().second; });
    WaitForBlockedRead();
    sim::RemoveVirtualDevice();
    orphan.join();
    EXPECT_EQ(gone, MediaSPErr::NivraAudioConnectFailed);
    EXPECT_EQ(device.DisconnectErrors(), 1u);
}

// A reader that keeps reading while its device is closed and the same handle value
// is handed to another device: no read may reach the other device's handle.
TEST_F(NivraDeviceTest, ReadRacingCloseNeverReachesAReusedHandle) {
    for (int round = 0; round < 20; ++round) {
        NivraCaptureDevice capture;
        ASSERT_EQ(capture.Open(), MediaSPErr::NoError);
        std::atomic<bool> closed{false};
        std::atomic<int> readsAfterClose{0};
        std::atomic<int> wrongHandleReads{0};
        std::thread reader([&] {
            for (;;) {
                const bool wasClosed = closed.load();
                auto [buffer, status] = capture.Read();
                if (status == MediaSPErr::NotOpened) {
                    return;
                }
                if (wasClosed) {
                    ++readsAfterClose;
                }
                // A read on the render device's overlapped handle would be refused
                // by the driver as an invalid request, not cancelled or served.
                if (status == MediaSPErr::InternalError && capture.ReadErrors() > 1) {
                    ++wrongHandleReads;
                }
            }
        });
        const std::uint8_t bytes[64] = {};
        sim::PlayIntoVirtualSpeaker(bytes, sizeof(bytes));
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
        ASSERT_EQ(capture.Close(), MediaSPErr::NoError);
        closed = true;
        NivraRenderDevice render;
        ASSERT_EQ(render.Open(), MediaSPErr::NoError);
        reader.join();
        EXPECT_EQ(readsAfterClose.load(), 0);
        EXPECT_EQ(wrongHandleReads.load(), 0);
        EXPECT_LE(capture.ReadErrors(), 1u);
    }
}

TEST_F(NivraDeviceTest, WritesCompleteAtOnceOrLaterAndAreDroppedOnlyWhenTheDriverHoldsTooMany) {
    NivraRenderDevice device;
    std::vector<std::uint8_t> frame(960, 0x11);
    MediaFrameBuffer buffer{frame.size(), frame.data()};
    EXPECT_EQ(device.Write(buffer), MediaSPErr::NotInitialized);
    ASSERT_EQ(device.Open(), MediaSPErr::NoError);

    sim::SetVirtualMicrophoneWriteLatency(std::chrono::microseconds(0));
    EXPECT_EQ(device.Write(buffer), MediaSPErr::NoError);
    EXPECT_EQ(device.BufferSizeErrors(), 0u);
    EXPECT_EQ(device.PendingOperationErrors(), 0u);

    sim::SetVirtualMicrophoneWriteLatency(sim::kWritePendsCompleted);
    EXPECT_EQ(device.Write(buffer), MediaSPErr::NoError);
    EXPECT_EQ(device.BufferSizeErrors(), 1u);
    EXPECT_EQ(device.PendingOperationErrors(), 1u);

    // A driver that holds every frame: the device keeps as many as it can in flight,
    // then gives up the oldest for each new one, after waiting 3 ms for it.
    sim::SetVirtualMicrophoneWriteLatency(sim::kWritePendsForever);
    for (std::size_t i = 0; i < NivraRenderDevice::kWritesInFlight; ++i) {
        EXPECT_EQ(device.Write(buffer), MediaSPErr::NoError) << "write " << i;
    }
    EXPECT_EQ(device.UnwrittenBytes(), 0u);
    EXPECT_EQ(device.Write(buffer), MediaSPErr::NivraAudioConnectFailed);
    EXPECT_EQ(device.UnwrittenBytes(), 960u);
    EXPECT_EQ(device.PendingOperationErrors(), 2u + NivraRenderDevice::kWritesInFlight);

    // A refused write: this frame and the oldest one held are not written.
    sim::FailApi("WriteFile", ERROR_GEN_FAILURE);
    EXPECT_EQ(device.Write(buffer), MediaSPErr::NivraAudioConnectFailed);
    EXPECT_EQ(device.UnwrittenBytes(), 3u * 960u);
    sim::ClearApiFailures();
    // Close gives the driver its time, then cancels the frames it still holds.
    ASSERT_EQ(device.Close(), MediaSPErr::NoError);
    EXPECT_EQ(device.UnwrittenBytes(), (3u + NivraRenderDevice::kWritesInFlight - 1) * 960u);
    EXPECT_EQ(device.Write(buffer), MediaSPErr::NotInitialized);
    // Only the two frames that completed reached the microphone.
    EXPECT_EQ(sim::VirtualMicrophoneAudio().bytes.size(), 2u * 960u);
}

// A driver that completes each write later than the capture thread could wait for
// it (5 ms, as an I/O thread on a loaded machine may): every frame arrives, in order,
// and a device closed or destroyed with writes in flight keeps them.
TEST_F(NivraDeviceTest, WritesThatCompleteLaterAllReachTheMicrophoneInOrder) {
    sim::SetVirtualMicrophoneWriteLatency(std::chrono::milliseconds(5));
    std::vector<std::uint8_t> expected;
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "closed");
        auto device = std::make_unique<NivraRenderDevice>();
        ASSERT_EQ(device->Open(), MediaSPErr::NoError);
        // As many as the driver may hold: written back to back, faster than frames come.
        for (std::uint8_t i = 0; i < NivraRenderDevice::kWritesInFlight; ++i) {
            std::vector<std::uint8_t> frame(960, i);
            ASSERT_EQ(device->Write(MediaFrameBuffer{frame.size(), frame.data()}), MediaSPErr::NoError) << int{i};
            expected.insert(expected.end(), frame.begin(), frame.end());
        }
        if (!destroy) {
            ASSERT_EQ(device->Close(), MediaSPErr::NoError);
            EXPECT_EQ(device->UnwrittenBytes(), 0u);
        }
        device.reset();
    }
    EXPECT_EQ(sim::VirtualMicrophoneAudio().bytes, expected);
}

TEST_F(NivraDeviceTest, FormatsComeFromTheNivraAudioEndpointsOrFallBack) {
    NivraCaptureDevice capture;
    NivraRenderDevice render;
    EXPECT_EQ(capture.AudioSampleSpec(), (AudioSampleSpec{AudioSampleFormat::Short, 48000, 2}));
    sim::RemoveVirtualDevice();
    auto speaker = virtualDevice.speaker;
    speaker.name = L"Lautsprecher (Nivra Audio)";
    speaker.format = sim::Format{true, 32, 32, 44100, 2, true};
    sim::AddEndpoint(speaker);
    auto lower = virtualDevice.microphone;
    lower.name = L"Microphone (nivra audio)";
    sim::AddEndpoint(lower);
    EXPECT_EQ(capture.AudioSampleSpec(), (AudioSampleSpec{AudioSampleFormat::Float, 44100, 2}));

    int asserts = 0;
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(std::make_unique<Utils::Asserts::Executor>(
        [&](std::string message, const char* condition, const char*, int, const char*) {
            EXPECT_EQ(message, "NivraRenderDevice::AudioSampleSpec(): Unable to get AudioSampleSpec.");
            EXPECT_STREQ(condition, "false");
            ++asserts;
        }));
    EXPECT_EQ(render.AudioSampleSpec(), (AudioSampleSpec{AudioSampleFormat::Short, 48000, 1})) << "case matters";
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(nullptr);
    EXPECT_EQ(asserts, 1);
    sim::SetEndpointState(speaker.id, DEVICE_STATE_DISABLED);
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(std::make_unique<Utils::Asserts::Executor>(
        [&](std::string, const char*, const char*, int, const char*) { ++asserts; }));
    EXPECT_EQ(capture.AudioSampleSpec(), (AudioSampleSpec{AudioSampleFormat::Short, 48000, 2}));
    Utils::Asserts::ExecutorHolder::Instance().SetExecutor(nullptr);
    EXPECT_EQ(asserts, 2);
}

TEST(Win32ConditionVariableTest, WaitsForOneNotifyOrTimesOut) {
    Win32ConditionVariable event;
    EXPECT_FALSE(event.Wait(1));
    std::thread notifier([&] { event.Notify(); });
    EXPECT_TRUE(event.Wait(0)) << "0 waits without limit";
    notifier.join();
    EXPECT_FALSE(event.Wait(1)) << "auto-reset";
}

}  // namespace
}  // namespace Nivra::MediaSP::Win
