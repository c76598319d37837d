// The WASAPI capturer over the simulated machine: how it opens the stream, what it
// delivers at each mix format, packets that wait together, gaps, and every device
// fault, each ending as a code and never as a hang.
#include "CaptureProbe.h"
#include "LogCapture.h"
#include "win/ComObjectFactory.h"
#include "win/MediaCapturer.h"
#include "MemoryUtils/StringConversions.h"
#include "win/SimWorld.h"

#include <sstream>
#include <thread>

namespace Nivra::MediaSP::Win {
namespace {

using MediaSP::Testing::Codes;
using Testing::kMicrophone;
using Testing::kSpeakers;
using MediaSP::Testing::Packets;

const std::wstring kStudioMic = L"{0.0.1.00000000}.{test-studio-microphone}";

class MediaCapturerTest : public Testing::SimWorld {
protected:
    void TearDown() override {
        factory.reset();
        SimWorld::TearDown();
    }

    std::shared_ptr<IMMDevice> Endpoint(const std::wstring& id, EDataFlow flow) {
        auto enumerator = factory->GetDeviceEnumerator();
        for (auto& [deviceId, name, device] : factory->CollectDeviceList(enumerator.get(), flow)) {
            if (deviceId == Utils::WideToUtf8(id)) {
                return device;
            }
        }
        return nullptr;
    }
    // A 48 kHz microphone: 480-frame packets and a 480-frame gap limit.
    void AddStudioMicrophone(sim::Format format = sim::Format{true, 32, 32, 48000, 1, true},
                             const std::wstring& id = kStudioMic) {
        auto microphone = sim::MakeEndpoint(id, L"Studio Microphone", eCapture, format);
        microphone.source.kind = sim::Generator::Kind::Sine;
        sim::AddEndpoint(microphone);
    }
    std::shared_ptr<MediaCapturer> MakeCapturer(const std::wstring& id, bool loopback = false) {
        auto capturer = std::make_shared<MediaCapturer>(
            Endpoint(id, loopback ? eRender : eCapture), loopback,
            [this](const MediaFrameBuffer& frame) { packets.Add(frame); }, dispatcher, factory);
        connection = capturer->errorSignal.Connect([this](MediaSPErr code) { codes.Add(code); });
        return capturer;
    }

    std::shared_ptr<Utils::Dispatcher> dispatcher = std::make_shared<Utils::Dispatcher>();
    std::shared_ptr<ComObjectFactory> factory = ComObjectFactory::Create();
    Packets packets;
    Codes codes;
    Utils::Connection connection;
};

TEST_F(MediaCapturerTest, OpensASharedEventStreamOfFiftyMilliseconds) {
    for (const auto& [id, loopback, flags] : {std::tuple{kMicrophone, false, DWORD{0x000C0000}},
                                              std::tuple{kSpeakers, true, DWORD{0x000E0000}}}) {
        SCOPED_TRACE(loopback);
        auto capturer = MakeCapturer(id, loopback);
        EXPECT_EQ(capturer->GetOutputSampleSpec().second, MediaSPErr::NotInitialized);
        ASSERT_EQ(capturer->Initialize(), MediaSPErr::NoError);
        EXPECT_EQ(capturer->Initialize(), MediaSPErr::AlreadyInitialized);
        const auto streams = sim::EndpointStreams(id);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].flags, flags);
        EXPECT_EQ(streams[0].bufferDuration, 500000);
        EXPECT_EQ(streams[0].periodicity, 0);
    }
}

TEST_F(MediaCapturerTest, DeliversEveryMixFormatUnconvertedOnItsOwnThread) {
    struct Case {
        sim::Format format;
        AudioSampleSpec spec;
    };
    const Case cases[] = {
        {{false, 16, 16, 16000, 1, true}, {AudioSampleFormat::Short, 16000, 1}},
        {{true, 32, 32, 32000, 1, true}, {AudioSampleFormat::Float, 32000, 1}},
        {{true, 32, 32, 48000, 2, true}, {AudioSampleFormat::Float, 48000, 2}},
        {{false, 16, 16, 44100, 2, false}, {AudioSampleFormat::Short, 44100, 2}},
        {{false, 24, 24, 48000, 2, true}, {AudioSampleFormat::Unknown, 48000, 2}},
    };
    for (const auto& [format, spec] : cases) {
        SCOPED_TRACE(testing::Message() << format.sampleRate << " Hz, " << format.channels << " ch, "
                                        << format.bitsPerSample << " bit");
        sim::ResetWorld();
        AddStudioMicrophone(format);
        Packets delivered;
        auto capturer = std::make_shared<MediaCapturer>(
            Endpoint(kStudioMic, eCapture), false, [&](const MediaFrameBuffer& frame) { delivered.Add(frame); },
            dispatcher, factory);
        ASSERT_EQ(capturer->Initialize(), MediaSPErr::NoError);
        const auto [outputSpec, status] = capturer->GetOutputSampleSpec();
        EXPECT_EQ(status, MediaSPErr::NoError);
        EXPECT_EQ(outputSpec, spec);
        ASSERT_EQ(capturer->Start(), MediaSPErr::NoError);
        if (spec.format == AudioSampleFormat::Unknown) {
            // No frame size: the worker ends at once and delivers nothing.
            EXPECT_EQ(capturer->Stop(), MediaSPErr::NoError);
            EXPECT_EQ(delivered.Count(), 0u);
            continue;
        }
        ASSERT_TRUE(delivered.WaitFor(3));
        ASSERT_EQ(capturer->Stop(), MediaSPErr::NoError);
        std::lock_guard lock(delivered.mutex);
        const std::size_t frameBytes = spec.channels * (spec.format == AudioSampleFormat::Short ? 2u : 4u);
        for (std::size_t i = 0; i < delivered.buffers.size(); ++i) {
            EXPECT_EQ(delivered.buffers[i].size(), spec.sampleRate / 100 * frameBytes);
            EXPECT_NE(delivered.threads[i], GetCurrentThreadId());
            EXPECT_NE(delivered.threads[i], sim::ClockThreadId());
        }
        EXPECT_NEAR(MediaSP::Testing::PeakOf(delivered.buffers[1], spec.format), 0.5f, 0.01f);
    }
}

// A consumer that holds one packet while k more periods pass. The 50 ms buffer
// holds five packets, the held one included: a fifth period loses one packet
// (filled with 10 ms of silence), a sixth two (more than 10 ms: not filled).
TEST_F(MediaCapturerTest, DrainsEveryWaitingPacketAndFillsShortGapsWithSilence) {
    struct Case {
        unsigned periods;
        bool silenceFirst;
    };
    for (const auto& [periods, silenceFirst] : {Case{4, false}, Case{5, true}, Case{6, false}}) {
        SCOPED_TRACE(periods);
        sim::ResetWorld();
        AddStudioMicrophone();
        sim::PauseClock();
        Packets delivered;
        auto capturer = std::make_shared<MediaCapturer>(
            Endpoint(kStudioMic, eCapture), false, [&](const MediaFrameBuffer& frame) { delivered.Add(frame); },
            dispatcher, factory);
        ASSERT_EQ(capturer->Initialize(), MediaSPErr::NoError);
        ASSERT_EQ(capturer->Start(), MediaSPErr::NoError);
        sim::StepClock(1);
        ASSERT_TRUE(delivered.WaitFor(1));
        {
            std::lock_guard lock(delivered.mutex);
            delivered.blockNext = true;
        }
        sim::StepClock(1);
        ASSERT_TRUE(delivered.WaitBlocked());
        sim::StepClock(periods);
        delivered.Unblock();
        // The event was signalled once for all of them; one read per wake-up would
        // deliver one packet and then wait for a period that never comes.
        const std::size_t expected = 2 + 4 + (silenceFirst ? 1 : 0);
        ASSERT_TRUE(delivered.WaitFor(expected)) << delivered.Count();
        ASSERT_EQ(capturer->Stop(), MediaSPErr::NoError);
        std::lock_guard lock(delivered.mutex);
        ASSERT_EQ(delivered.buffers.size(), expected);
        for (std::size_t i = 2; i < expected; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(delivered.buffers[i].size(), 480u * 4);
            EXPECT_EQ(MediaSP::Testing::AllZero(delivered.buffers[i]), silenceFirst && i == 2);
        }
        sim::ResumeClock();
    }
}

TEST_F(MediaCapturerTest, APacketMarkedSilentArrivesAsZerosOfItsSize) {
    auto capturer = MakeCapturer(kMicrophone);
    ASSERT_EQ(capturer->Initialize(), MediaSPErr::NoError);
    sim::PauseClock();
    ASSERT_EQ(capturer->Start(), MediaSPErr::NoError);
    sim::StepClock(1);
    ASSERT_TRUE(packets.WaitFor(1));
    sim::MarkPacketsSilent(kMicrophone, true);
    sim::StepClock(1);
    ASSERT_TRUE(packets.WaitFor(2));
    ASSERT_EQ(capturer->Stop(), MediaSPErr::NoError);
    std::lock_guard lock(packets.mutex);
    ASSERT_EQ(packets.buffers.size(), 2u);
    EXPECT_FALSE(MediaSP::Testing::AllZero(packets.buffers[0]));
    EXPECT_EQ(packets.buffers[1].size(), 160u * 2);
    EXPECT_TRUE(MediaSP::Testing::AllZero(packets.buffers[1])) << "the tone itself is not delivered";
}

TEST_F(MediaCapturerTest, StartsAndStopsOnceAndCapturesAgainAfterStop) {
    auto capturer = MakeCapturer(kMicrophone);
    EXPECT_EQ(capturer->Start(), MediaSPErr::NotInitialized);
    EXPECT_EQ(capturer->Stop(), MediaSPErr::NotStarted);
    ASSERT_EQ(capturer->Initialize(), MediaSPErr::NoError);
    ASSERT_EQ(capturer->Start(), MediaSPErr::NoError);
    EXPECT_EQ(capturer->Start(), MediaSPErr::AlreadyStarted);
    ASSERT_TRUE(packets.WaitFor(1));
    EXPECT_EQ(capturer->Stop(), MediaSPErr::NoError);
    EXPECT_EQ(capturer->Stop(), MediaSPErr::NotStarted);
    const std::size_t before = packets.Count();
    ASSERT_EQ(capturer->Start(), MediaSPErr::NoError);
    ASSERT_TRUE(packets.WaitFor(before + 2));
    EXPECT_EQ(capturer->Stop(), MediaSPErr::NoError);
    EXPECT_EQ(sim::EndpointStreams(kMicrophone).size(), 1u) << "the same audio client";
    std::ostringstream report;
    capturer->Print(report);
    EXPECT_EQ(report.str().rfind("\nMediaCapturer: \n  GetBufferErrorCount: ", 0), 0u) << report.str();
}

TEST_F(MediaCapturerTest, AnEmptyPacketIsNoBufferError) {
    Nivra::Testing::LogCapture log;
    sim::PauseClock();
    auto capturer = MakeCapturer(kMicrophone);
    ASSERT_EQ(capturer->Initialize(), MediaSPErr::NoError);
    // The first read, at once after Start, finds nothing while the clock stands.
    ASSERT_EQ(capturer->Start(), MediaSPErr::NoError);
    ASSERT_TRUE(log.WaitFor("MediaCapturer::MediaCapturingWorker(): No frames ready.", spdlog::level::trace));
    sim::StepClock(2);
    ASSERT_TRUE(packets.WaitFor(2));
    ASSERT_EQ(capturer->Stop(), MediaSPErr::NoError);
    std::ostringstream report;
    capturer->Print(report);
    EXPECT_EQ(report.str(), "\nMediaCapturer: \n  GetBufferErrorCount: 0");
    capturer.reset();
    for (const auto& line : log.Lines()) {
        EXPECT_LT(line.level, spdlog::level::warn) << line.text;
    }
}

TEST_F(MediaCapturerTest, RefusesMissingArguments) {
    auto noDevice = std::make_shared<MediaCapturer>(
        nullptr, false, [](const MediaFrameBuffer&) {}, dispatcher, factory);
    EXPECT_EQ(noDevice->Initialize(), MediaSPErr::InvalidArgument);
    auto noCallback =
        std::make_shared<MediaCapturer>(Endpoint(kMicrophone, eCapture), false, nullptr, dispatcher, factory);
    EXPECT_EQ(noCallback->Initialize(), MediaSPErr::InvalidArgument);
}

TEST_F(MediaCapturerTest, DeviceFaultsAtInitializeBecomeTheirCodes) {
    struct Case {
        const char* name;
        std::function<void()> inject;
        MediaSPErr code;
    };
    const Case cases[] = {
        {"exclusive", [] { sim::SetExclusiveMode(kMicrophone, true); }, MediaSPErr::SystemSourceDeviceInExclusiveMode},
        {"access denied", [] { sim::SetAccessDenied(kMicrophone, true); }, MediaSPErr::AccessDenied},
        {"other initialise failure", [] { sim::FailComCall("IAudioClient::Initialize", E_OUTOFMEMORY); },
         MediaSPErr::SystemAudioConnectFailed},
        {"invalidated", [] { sim::InvalidateEndpoint(kMicrophone); }, MediaSPErr::SystemAudioConnectFailed},
        {"no activation", [] { sim::FailActivation(kMicrophone, E_OUTOFMEMORY); },
         MediaSPErr::SystemAudioConnectFailed},
        {"no capture client", [] { sim::FailComCall("IAudioClient::GetService", E_NOINTERFACE); },
         MediaSPErr::SystemAudioConnectFailed},
        {"event refused", [] { sim::FailComCall("IAudioClient::SetEventHandle", E_INVALIDARG); },
         MediaSPErr::SystemAudioConnectFailed},
    };
    for (const auto& [name, inject, code] : cases) {
        SCOPED_TRACE(name);
        auto capturer = MakeCapturer(kMicrophone);
        inject();
        EXPECT_EQ(capturer->Initialize(), code);
        EXPECT_EQ(capturer->Start(), MediaSPErr::NotInitialized);
        sim::ClearApiFailures();
        sim::SetExclusiveMode(kMicrophone, false);
        sim::SetAccessDenied(kMicrophone, false);
        sim::InvalidateEndpoint(kMicrophone, false);
        sim::FailActivation(kMicrophone, S_OK);
    }
}

TEST_F(MediaCapturerTest, AClientThatDoesNotStartLeavesNoThread) {
    auto capturer = MakeCapturer(kMicrophone);
    ASSERT_EQ(capturer->Initialize(), MediaSPErr::NoError);
    sim::FailComCall("IAudioClient::Start", AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(capturer->Start(), MediaSPErr::SystemAudioConnectFailed);
    EXPECT_EQ(capturer->Stop(), MediaSPErr::NotStarted);
    sim::ClearApiFailures();
    EXPECT_EQ(capturer->Start(), MediaSPErr::NoError);
    EXPECT_TRUE(packets.WaitFor(1));
}

TEST_F(MediaCapturerTest, ADisconnectedSessionEndsTheCaptureWithItsCode) {
    const std::pair<AudioSessionDisconnectReason, MediaSPErr> cases[] = {
        {DisconnectReasonDeviceRemoval, MediaSPErr::GraphInvalidatedReasonDeviceRemoved},
        {DisconnectReasonServerShutdown, MediaSPErr::GraphInvalidatedReasonServerShutDown},
        {DisconnectReasonFormatChanged, MediaSPErr::GraphInvalidatedReasonFormatChanged},
        {DisconnectReasonSessionLogoff, MediaSPErr::GraphInvalidatedReasonSessionLogoff},
        {DisconnectReasonSessionDisconnected, MediaSPErr::GraphInvalidatedReasonSessionDisconnected},
        {DisconnectReasonExclusiveModeOverride, MediaSPErr::GraphInvalidatedReasonExclusiveModeOverridden},
    };
    for (const auto& [reason, code] : cases) {
        SCOPED_TRACE(reason);
        Codes seen;
        auto capturer = MakeCapturer(kMicrophone);
        auto watch = capturer->errorSignal.Connect([&](MediaSPErr raised) { seen.Add(raised); });
        ASSERT_EQ(capturer->Initialize(), MediaSPErr::NoError);
        ASSERT_EQ(capturer->Start(), MediaSPErr::NoError);
        ASSERT_TRUE(packets.WaitFor(1));
        ASSERT_EQ(sim::DisconnectSessions(kMicrophone, reason), 1u);
        sim::WaitForNotifications();
        ASSERT_TRUE(seen.WaitFor(1));
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.codes, std::vector<MediaSPErr>{code});
        EXPECT_EQ(seen.threads[0], sim::NotificationThreadId());
        EXPECT_EQ(capturer->Stop(), MediaSPErr::NotStarted) << "it stopped itself";
        EXPECT_EQ(capturer->Start(), MediaSPErr::NotInitialized);
        EXPECT_EQ(capturer->GetOutputSampleSpec().second, MediaSPErr::NotInitialized);
    }
}

// An invalidated endpoint signals nothing more: the bounded wait lets the capture
// thread find the lost stream itself and report it, once.
TEST_F(MediaCapturerTest, ALostEndpointIsReportedOnceFromTheCaptureThread) {
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "invalidated");
        const std::wstring id = kStudioMic + (removed ? L"-removed" : L"-invalidated");
        AddStudioMicrophone(sim::Format{true, 32, 32, 48000, 1, true}, id);
        Codes seen;
        auto capturer = MakeCapturer(id);
        auto watch = capturer->errorSignal.Connect([&](MediaSPErr raised) { seen.Add(raised); });
        ASSERT_EQ(capturer->Initialize(), MediaSPErr::NoError);
        ASSERT_EQ(capturer->Start(), MediaSPErr::NoError);
        ASSERT_TRUE(packets.WaitFor(1));
        if (removed) {
            sim::RemoveEndpoint(id);
        } else {
            sim::InvalidateEndpoint(id);
        }
        ASSERT_TRUE(seen.WaitFor(1));
        sim::WaitForNotifications();
        capturer.reset();
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.codes, std::vector<MediaSPErr>{MediaSPErr::GraphInvalidatedReasonDeviceRemoved});
        if (!removed) {
            EXPECT_NE(seen.threads[0], sim::NotificationThreadId());
            EXPECT_NE(seen.threads[0], GetCurrentThreadId());
        }
    }
}

// The owner's Stop and a session disconnect race: exactly one stops the capture,
// the code is raised once, and nothing is left running.
TEST_F(MediaCapturerTest, StopAndDisconnectRaceWithoutHarm) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        Codes seen;
        auto capturer = MakeCapturer(kMicrophone);
        auto watch = capturer->errorSignal.Connect([&](MediaSPErr raised) { seen.Add(raised); });
        ASSERT_EQ(capturer->Initialize(), MediaSPErr::NoError);
        ASSERT_EQ(capturer->Start(), MediaSPErr::NoError);
        std::thread disconnect([] { sim::DisconnectSessions(kMicrophone, DisconnectReasonFormatChanged); });
        const MediaSPErr stopped = capturer->Stop();
        disconnect.join();
        sim::WaitForNotifications();
        EXPECT_TRUE(stopped == MediaSPErr::NoError || stopped == MediaSPErr::NotStarted);
        EXPECT_EQ(capturer->Stop(), MediaSPErr::NotStarted);
        capturer.reset();
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.codes, std::vector<MediaSPErr>{MediaSPErr::GraphInvalidatedReasonFormatChanged});
    }
}

}  // namespace
}  // namespace Nivra::MediaSP::Win
