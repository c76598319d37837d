// The push-mode renderer over the simulated machine: how it initialises the
// stream, what each mix format plays, the write's room, sleep and drop rules, the
// calling-order answers, and the faults of the endpoint.
#include "LogCapture.h"
#include "win/SimWorld.h"
#include "win/MediaRenderer.h"

#include <sim/Faults.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace Nivra::MediaSP::Win {
namespace {

using Nivra::Testing::LogCapture;
using Testing::kSpeakers;

const std::wstring kMonoFloat = L"{0.0.0.00000000}.{mono-float}";

// Collects what an error signal carries, and on which thread.
struct ErrorSink {
    std::mutex mutex;
    std::condition_variable raised;
    std::vector<MediaSPErr> errors;
    std::thread::id thread;

    Utils::Connection Attach(Utils::WzSignal<void(MediaSPErr)>& signal) {
        return signal.Connect([this](MediaSPErr error) {
            std::lock_guard lock(mutex);
            errors.push_back(error);
            thread = std::this_thread::get_id();
            raised.notify_all();
        });
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return errors.size();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return raised.wait_for(lock, std::chrono::seconds(5), [&] { return errors.size() >= count; });
    }
    // A renderer that waits inside the session's notification deadlocks with the
    // session's unregistering, which waits for that notification to return. No
    // test can undo that, so the process ends rather than hang.
    void WaitForOrEnd(std::size_t count) {
        if (!WaitFor(count)) {
            std::fprintf(stderr, "The disconnect was not reported: the renderer deadlocked in the notification.\n");
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }
};

class MediaRendererTest : public Testing::SimWorld {
protected:
    void SetUp() override {
        SimWorld::SetUp();
        sim::AddEndpoint(sim::MakeEndpoint(kMonoFloat, L"Mono (Float)", eRender, sim::Format{true, 32, 32, 48000, 1}));
        sim::PauseClock();
        factory = ComObjectFactory::Create(dispatcher);
        ASSERT_TRUE(factory);
    }

    std::shared_ptr<IMMDevice> Device(const std::wstring& id) {
        auto enumerator = factory->GetDeviceEnumerator();
        for (auto& [deviceId, name, device] : factory->CollectDeviceList(enumerator.get(), eRender)) {
            if (deviceId == std::string(id.begin(), id.end())) {
                return device;
            }
        }
        return nullptr;
    }
    std::unique_ptr<MediaRenderer> Started(const std::wstring& id) {
        auto renderer = std::make_unique<MediaRenderer>(Device(id), dispatcher, factory);
        EXPECT_EQ(renderer->Initialize(), MediaSPErr::NoError);
        EXPECT_EQ(renderer->Start(), MediaSPErr::NoError);
        return renderer;
    }

    std::thread::id DispatcherThread() {
        return dispatcher->AddTaskWithResult([] { return std::this_thread::get_id(); }).get();
    }

    std::shared_ptr<Utils::Dispatcher> dispatcher = std::make_shared<Utils::Dispatcher>();
    std::shared_ptr<ComObjectFactory> factory;
};

// A notification that waits for the renderer's dispatcher never returns while the
// test holds that dispatcher: the process ends rather than hang.
void WaitForNotificationsOrEnd() {
    auto delivered = std::async(std::launch::async, [] { sim::WaitForNotifications(); });
    if (delivered.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        std::fprintf(stderr, "The notification waited for the renderer's dispatcher.\n");
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

// Holds the dispatcher until released, so that tasks queue up behind it.
class DispatcherBlock {
public:
    explicit DispatcherBlock(Utils::Dispatcher& dispatcher) {
        dispatcher.AddTask([this] { opened.get_future().wait(); });
    }
    ~DispatcherBlock() { Release(); }
    void Release() {
        if (!released) {
            released = true;
            opened.set_value();
        }
    }

private:
    std::promise<void> opened;
    bool released = false;
};

MediaFrameBuffer Frames(std::vector<std::uint8_t>& bytes) { return MediaFrameBuffer{bytes.size(), bytes.data()}; }

TEST_F(MediaRendererTest, InitialisesASharedPushStreamOfFiftyMillisecondsAndPlaysEachMixFormat) {
    struct Case {
        sim::Format format;
        AudioSampleSpec spec;
        std::uint32_t bytesPerFrame;
    };
    const Case cases[] = {
        {sim::Format{true, 32, 32, 48000, 2}, {AudioSampleFormat::Float, 48000, 2}, 8},
        {sim::Format{false, 16, 16, 44100, 2}, {AudioSampleFormat::Short, 44100, 2}, 4},
        {sim::Format{false, 16, 16, 16000, 1, false}, {AudioSampleFormat::Short, 16000, 1}, 2},
        {sim::Format{true, 32, 32, 32000, 1, false}, {AudioSampleFormat::Float, 32000, 1}, 4},
    };
    const std::wstring id = L"{0.0.0.00000000}.{each-format}";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec.sampleRate);
        sim::RemoveEndpoint(id);
        sim::AddEndpoint(sim::MakeEndpoint(id, L"Each", eRender, c.format));
        MediaRenderer renderer(Device(id), dispatcher, factory);
        EXPECT_EQ(renderer.GetInputSampleSpec().second, MediaSPErr::NotInitialized);
        ASSERT_EQ(renderer.Initialize(), MediaSPErr::NoError);
        const auto streams = sim::EndpointStreams(id);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].flags, DWORD{AUDCLNT_STREAMFLAGS_NOPERSIST}) << "no event callback, no loopback";
        EXPECT_EQ(streams[0].bufferDuration, 500000);
        EXPECT_EQ(streams[0].periodicity, 0);
        EXPECT_EQ(streams[0].bufferFrames, c.format.sampleRate / 20);
        EXPECT_EQ(renderer.GetInputSampleSpec(), std::make_pair(c.spec, MediaSPErr::NoError));

        ASSERT_EQ(renderer.Start(), MediaSPErr::NoError);
        EXPECT_TRUE(sim::EndpointStreams(id)[0].running);
        const std::uint32_t periodFrames = c.format.sampleRate / 100;
        std::vector<std::uint8_t> frame(periodFrames * c.bytesPerFrame);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<std::uint8_t>(i * 13 + 5);
        }
        if (c.spec.format == AudioSampleFormat::Float) {
            // Floats the machine can mix back to the same bytes.
            for (std::size_t i = 0; i < frame.size() / 4; ++i) {
                const float sample = static_cast<float>(i % 100) / 200.0f;
                std::memcpy(frame.data() + i * 4, &sample, 4);
            }
        }
        sim::ClearRenderedAudio(id);
        ASSERT_EQ(renderer.Write(Frames(frame)), MediaSPErr::NoError);
        // The first write comes after the silence that fills half the buffer.
        const auto primed =
            static_cast<std::size_t>(streams[0].bufferFrames / 2.0 - periodFrames) * c.bytesPerFrame;
        sim::StepClock(3);
        const auto all = sim::RenderedAudio(id).bytes;
        ASSERT_EQ(all.size(), 3 * frame.size());
        EXPECT_TRUE(std::all_of(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(primed),
                                [](std::uint8_t b) { return b == 0; }));
        const std::vector<std::uint8_t> played(all.begin() + static_cast<std::ptrdiff_t>(primed),
                                               all.begin() + static_cast<std::ptrdiff_t>(primed + frame.size()));
        if (c.spec.format == AudioSampleFormat::Float) {
            EXPECT_EQ(played, frame);
        } else {
            // The machine mixes in float: 16-bit samples come back within one step.
            for (std::size_t i = 0; i < frame.size(); i += 2) {
                std::int16_t want = 0;
                std::int16_t got = 0;
                std::memcpy(&want, frame.data() + i, 2);
                std::memcpy(&got, played.data() + i, 2);
                ASSERT_NEAR(got, want, 1) << i;
            }
        }
        ASSERT_EQ(renderer.Stop(), MediaSPErr::NoError);
        EXPECT_FALSE(sim::EndpointStreams(id)[0].running);
    }
}

TEST_F(MediaRendererTest, AFrameThatDoesNotFitSleepsHalfWhatRemainsAtLeastTwoMillisecondsThenDropsTheRest) {
    struct Case {
        std::uint32_t prefilled;  // of 2400 frames
        std::uint32_t written;
        const char* repeatLine;   // frames, remaining, available, padding, sleep
        std::uint64_t pendingWrites;
    };
    const Case cases[] = {
        {1920, 960, "Media render device repeat write: 480, 480, 480, 1920, 5", 1},
        {2390, 110, "Media render device repeat write: 10, 100, 10, 2390, 2", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repeatLine);
        auto renderer = Started(kMonoFloat);
        std::vector<std::uint8_t> fill(std::size_t{c.prefilled} * 4, 0);
        ASSERT_EQ(renderer->Write(Frames(fill)), MediaSPErr::NoError);
        LogCapture log;
        std::vector<std::uint8_t> frame(std::size_t{c.written} * 4, 1);
        // The clock is paused, so the second attempt finds the buffer full and drops the rest.
        EXPECT_EQ(renderer->Write(Frames(frame)), MediaSPErr::NoError);
        EXPECT_TRUE(log.Has(c.repeatLine, spdlog::level::trace));
        EXPECT_TRUE(log.Has("No available buffer to render in media device. Frame count: " +
                                std::to_string(c.written - (2400 - c.prefilled)),
                            spdlog::level::trace));
        ASSERT_EQ(renderer->Stop(), MediaSPErr::NoError);
        EXPECT_TRUE(log.Has("MediaRenderer::Stop(): Statistics: \nMediaRenderer: \n  GetPaddingErrorCount: 0\n  "
                            "NoAvailableBufferErrorCount: 1\n  GetBufferErrorCount: 0\n  ReleaseBufferErrorCount: 0\n  "
                            "PendingBufferWriteCount: " +
                            std::to_string(c.pendingWrites)));
    }
}

TEST_F(MediaRendererTest, WholeFramesOnlyAndAFullBufferDropsTheFrame) {
    auto renderer = Started(kMonoFloat);
    std::vector<std::uint8_t> frame(1282, 0);
    ASSERT_EQ(renderer->Write(Frames(frame)), MediaSPErr::NoError);
    EXPECT_EQ(sim::EndpointStreams(kMonoFloat).size(), 1u);
    std::vector<std::uint8_t> rest((2400 - 320) * 4, 0);
    ASSERT_EQ(renderer->Write(Frames(rest)), MediaSPErr::NoError) << "exactly the room left: 320 frames were played";
    LogCapture log;
    ASSERT_EQ(renderer->Write(Frames(frame)), MediaSPErr::NoError);
    EXPECT_TRUE(log.Has("No available buffer to render in media device. Frame count: 320", spdlog::level::trace));
    EXPECT_FALSE(log.Has("Media render device repeat write: 0, 320, 0, 2400, 2"));
}

// The graph's frames come at its capture endpoint's pace, one 10 ms frame per
// period of the machine's clock here, and a speaker 300 ppm fast or slow plays
// them, with jittered periods, for a simulated hour. Once the first second has
// passed, the level after each write stays within 7.5 ms of half the 50 ms
// buffer: nothing is dropped for want of room, and the speaker never runs short.
TEST_F(MediaRendererTest, KeepsItsLevelOverAnHourOfDriftingClocks) {
    const std::wstring id = L"{0.0.0.00000000}.{drifting}";
    for (const double ppm : {300.0, -300.0}) {
        SCOPED_TRACE(ppm);
        sim::RemoveEndpoint(id);
        auto endpoint = sim::MakeEndpoint(id, L"Drifting", eRender, sim::Format{true, 32, 32, 48000, 1});
        endpoint.clock = sim::EndpointClock{ppm, 1.0, 0};
        sim::AddEndpoint(endpoint);
        auto renderer = Started(id);
        std::vector<std::uint8_t> frame(480 * 4, 0);
        // An hour of 10 ms periods; ten minutes under the sanitizers, which run it
        // many times slower (the drift then still moves the level by 8640 frames).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
        constexpr unsigned kHour = 60000;
#else
        constexpr unsigned kHour = 360000;
#endif
        constexpr unsigned kSettled = 100;
        UINT32 lowest = ~UINT32{0};
        UINT32 highest = 0;
        std::uint64_t settledUnderruns = 0;
        std::uint64_t underruns = 0;
        // On the dispatcher, where the writes run inline.
        dispatcher
            ->AddTaskWithResult([&] {
                for (unsigned period = 0; period < kHour; ++period) {
                    ASSERT_EQ(renderer->Write(Frames(frame)), MediaSPErr::NoError);
                    const auto stream = sim::EndpointStreams(id).at(0);
                    if (period == kSettled) {
                        settledUnderruns = stream.underrunFrames;
                    }
                    if (period >= kSettled) {
                        lowest = std::min(lowest, stream.paddingFrames);
                        highest = std::max(highest, stream.paddingFrames);
                    }
                    underruns = stream.underrunFrames;
                    sim::StepClock(1);
                }
            })
            .get();
        EXPECT_GE(lowest, 1200u - 360u);
        EXPECT_LE(highest, 1200u + 360u);
        EXPECT_EQ(underruns, settledUnderruns);
        ASSERT_EQ(renderer->Stop(), MediaSPErr::NoError);
    }
}

// Clocks that do not drift, and a level off half the buffer after the first write
// (a late graph thread that then caught up) or after a short write (one that fell
// behind). Too high, the level comes back in one step; too low, by repeats of no
// more than one frame in a thousand. Either way the path from the renderer's frames
// to the speaker never slides on every write, faster than an echo canceller follows.
TEST_F(MediaRendererTest, BringsItsLevelBackAtOnceOrBySlowRepeats) {
    struct Case {
        std::uint32_t firstWrite;
        std::uint32_t shortWrite;  // the second write, 480 frames when it is not short
        bool atOnce;
    };
    for (const Case c : {Case{1600, 480, true}, Case{2300, 480, true}, Case{480, 180, false}}) {
        SCOPED_TRACE(c.firstWrite);
        auto renderer = Started(kMonoFloat);
        std::vector<std::uint8_t> frame(480 * 4, 0);
        std::vector<std::uint8_t> first(std::size_t{c.firstWrite} * 4, 0);
        std::vector<std::uint8_t> second(std::size_t{c.shortWrite} * 4, 0);
        constexpr unsigned kPeriods = 400;
        // A first write below half the buffer is preceded by the silence that fills it.
        const std::uint64_t primed = c.firstWrite < 1200 ? 1200 - c.firstWrite : 0;
        std::uint64_t written = c.firstWrite;
        dispatcher
            ->AddTaskWithResult([&] {
                ASSERT_EQ(renderer->Write(Frames(first)), MediaSPErr::NoError);
                for (unsigned period = 0; period < kPeriods; ++period) {
                    sim::StepClock(1);
                    auto& bytes = period == 0 ? second : frame;
                    ASSERT_EQ(renderer->Write(Frames(bytes)), MediaSPErr::NoError);
                    written += bytes.size() / 4;
                }
            })
            .get();
        const auto stream = sim::EndpointStreams(kMonoFloat).at(0);
        const std::uint64_t accepted =
            std::uint64_t{kPeriods} * 480 - stream.underrunFrames + stream.paddingFrames - primed;
        EXPECT_EQ(stream.underrunFrames, 0u);
        if (c.atOnce) {
            EXPECT_NEAR(stream.paddingFrames, 1200.0, 240.0);
        } else {
            ASSERT_GT(accepted, written) << "the level is steered back";
            EXPECT_LE(accepted - written, written / 1000 + 1);
        }
        ASSERT_EQ(renderer->Stop(), MediaSPErr::NoError);
    }
}

TEST_F(MediaRendererTest, AnswersEachCallOutOfOrder) {
    MediaRenderer empty(nullptr, dispatcher, factory);
    EXPECT_EQ(empty.Initialize(), MediaSPErr::InvalidArgument);
    EXPECT_EQ(MediaRenderer(Device(kSpeakers), nullptr, factory).Initialize(), MediaSPErr::InvalidArgument);
    EXPECT_EQ(MediaRenderer(Device(kSpeakers), dispatcher, nullptr).Initialize(), MediaSPErr::InvalidArgument);

    MediaRenderer renderer(Device(kSpeakers), dispatcher, factory);
    std::vector<std::uint8_t> frame(3840, 0);
    EXPECT_EQ(renderer.Start(), MediaSPErr::NotInitialized);
    EXPECT_EQ(renderer.Stop(), MediaSPErr::NotInitialized);
    EXPECT_EQ(renderer.Write(Frames(frame)), MediaSPErr::NotStarted);
    ASSERT_EQ(renderer.Initialize(), MediaSPErr::NoError);
    EXPECT_EQ(renderer.Initialize(), MediaSPErr::AlreadyInitialized);
    EXPECT_EQ(sim::EndpointStreams(kSpeakers).size(), 1u);
    EXPECT_EQ(renderer.Stop(), MediaSPErr::NotStarted);
    EXPECT_EQ(renderer.Write(Frames(frame)), MediaSPErr::NotStarted);
    ASSERT_EQ(renderer.Start(), MediaSPErr::NoError);
    EXPECT_EQ(renderer.Start(), MediaSPErr::AlreadyStarted);
    ASSERT_EQ(renderer.Stop(), MediaSPErr::NoError);
    EXPECT_EQ(renderer.Start(), MediaSPErr::NoError) << "the same client starts again";
    {
        LogCapture log;
        auto started = Started(kMonoFloat);
        started.reset();
        EXPECT_TRUE(log.Has("~MediaRenderer() The MediaRenderer is not stopped.", spdlog::level::warn));
        EXPECT_TRUE(log.Has("MediaRenderer::Stop(): Statistics: \nMediaRenderer: \n  GetPaddingErrorCount: 0\n  "
                            "NoAvailableBufferErrorCount: 0\n  GetBufferErrorCount: 0\n  ReleaseBufferErrorCount: 0\n  "
                            "PendingBufferWriteCount: 0"));
    }
}

TEST_F(MediaRendererTest, InitialisationFaultsBecomeTheirCodesAndLeaveItUninitialised) {
    struct Case {
        const char* name;
        std::function<void()> inject;
        MediaSPErr expected;
    };
    const Case cases[] = {
        {"exclusive", [] { sim::SetExclusiveMode(kSpeakers, true); }, MediaSPErr::SystemSinkDeviceInExclusiveMode},
        {"access denied", [] { sim::FailComCall("IAudioClient::Initialize", E_ACCESSDENIED); },
         MediaSPErr::AccessDenied},
        {"other failure", [] { sim::FailComCall("IAudioClient::Initialize", E_FAIL); },
         MediaSPErr::SystemAudioConnectFailed},
        {"invalidated", [] { sim::InvalidateEndpoint(kSpeakers); }, MediaSPErr::SystemAudioConnectFailed},
        {"activation", [] { sim::FailActivation(kSpeakers, E_FAIL); }, MediaSPErr::SystemAudioConnectFailed},
        {"render client", [] { sim::FailComCall("IAudioClient::GetService", E_NOINTERFACE); },
         MediaSPErr::SystemAudioConnectFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaRenderer renderer(Device(kSpeakers), dispatcher, factory);
        c.inject();
        EXPECT_EQ(renderer.Initialize(), c.expected);
        EXPECT_EQ(renderer.Start(), MediaSPErr::NotInitialized);
        sim::ClearApiFailures();
        sim::SetExclusiveMode(kSpeakers, false);
        sim::InvalidateEndpoint(kSpeakers, false);
        sim::FailActivation(kSpeakers, S_OK);
        EXPECT_EQ(renderer.Initialize(), MediaSPErr::NoError) << "nothing was kept from the failed attempt";
    }
}

TEST_F(MediaRendererTest, ASessionDisconnectReleasesTheClientAndReportsItsReason) {
    auto renderer = Started(kSpeakers);
    ErrorSink errors;
    auto connection = errors.Attach(renderer->errorSignal);
    ASSERT_EQ(sim::DisconnectSessions(kSpeakers, DisconnectReasonFormatChanged), 1u);
    errors.WaitForOrEnd(1);
    EXPECT_EQ(errors.errors, std::vector<MediaSPErr>{MediaSPErr::GraphInvalidatedReasonFormatChanged});
    EXPECT_EQ(errors.thread, DispatcherThread()) << "after the teardown, which never overlaps a write";
    std::vector<std::uint8_t> frame(3840, 0);
    EXPECT_EQ(renderer->Write(Frames(frame)), MediaSPErr::NotStarted);
    EXPECT_EQ(renderer->Start(), MediaSPErr::NotInitialized);
    EXPECT_EQ(renderer->Stop(), MediaSPErr::NotInitialized);
    sim::WaitForNotifications();
    EXPECT_TRUE(sim::EndpointStreams(kSpeakers).empty()) << "the client was released";
}

// The notification returns before the teardown runs: the dispatcher is held, so
// the teardown can only be queued, and the notification thread is free again.
TEST_F(MediaRendererTest, TheDisconnectNotificationOnlyQueuesTheTeardown) {
    auto renderer = Started(kSpeakers);
    ErrorSink errors;
    auto connection = errors.Attach(renderer->errorSignal);
    {
        DispatcherBlock block(*dispatcher);
        ASSERT_EQ(sim::DisconnectSessions(kSpeakers, DisconnectReasonDeviceRemoval), 1u);
        WaitForNotificationsOrEnd();
        EXPECT_EQ(errors.Count(), 0u);
    }
    errors.WaitForOrEnd(1);
    EXPECT_EQ(errors.errors, std::vector<MediaSPErr>{MediaSPErr::GraphInvalidatedReasonDeviceRemoved});
}

// Start and Stop queued behind a disconnect's teardown find the client gone and
// say so, rather than use it.
TEST_F(MediaRendererTest, StartAndStopQueuedBehindADisconnectFindTheClientGone) {
    for (const bool started : {true, false}) {
        SCOPED_TRACE(started ? "Stop" : "Start");
        auto renderer = Started(kSpeakers);
        if (!started) {
            ASSERT_EQ(renderer->Stop(), MediaSPErr::NoError);
        }
        std::future<MediaSPErr> answer;
        {
            DispatcherBlock block(*dispatcher);
            ASSERT_EQ(sim::DisconnectSessions(kSpeakers, DisconnectReasonDeviceRemoval), 1u);
            WaitForNotificationsOrEnd();
            std::promise<void> calling;
            answer = std::async(std::launch::async, [&] {
                calling.set_value();
                return started ? renderer->Stop() : renderer->Start();
            });
            calling.get_future().wait();
            // Gives the call the time to reach the dispatcher's queue; a call that
            // checked the client before queueing would find it still there.
            answer.wait_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(answer.get(), MediaSPErr::NotInitialized);
    }
}

TEST_F(MediaRendererTest, AWriteThatMeetsTheLostStreamWaitsForTheNoticeAndReportsItsReason) {
    struct Case {
        const char* name;
        std::function<void()> lose;
        AudioSessionDisconnectReason reason;
        MediaSPErr expected;
    };
    const Case cases[] = {
        {"format changed", [] { sim::InvalidateEndpoint(kSpeakers); }, DisconnectReasonFormatChanged,
         MediaSPErr::GraphInvalidatedReasonFormatChanged},
        {"exclusive mode", [] { sim::InvalidateEndpoint(kSpeakers); }, DisconnectReasonExclusiveModeOverride,
         MediaSPErr::GraphInvalidatedReasonExclusiveModeOverridden},
        {"service stopped", [] { sim::SetAudioServiceRunning(false); }, DisconnectReasonServerShutdown,
         MediaSPErr::GraphInvalidatedReasonServerShutDown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SetAudioServiceRunning(true);
        sim::InvalidateEndpoint(kSpeakers, false);
        auto renderer = Started(kSpeakers);
        ErrorSink errors;
        auto connection = errors.Attach(renderer->errorSignal);
        // The stream fails before the session's notice is queued, as it does when
        // the notification thread is late.
        c.lose();
        std::vector<std::uint8_t> frame(3840, 0);
        EXPECT_EQ(renderer->Write(Frames(frame)), MediaSPErr::InternalError);
        EXPECT_EQ(errors.Count(), 0u) << "the reason is not known yet";
        ASSERT_EQ(sim::DisconnectSessions(kSpeakers, c.reason), 1u);
        errors.WaitForOrEnd(1);
        EXPECT_EQ(errors.errors, std::vector<MediaSPErr>{c.expected});
        EXPECT_EQ(renderer->Write(Frames(frame)), MediaSPErr::NotStarted);
        EXPECT_EQ(renderer->Stop(), MediaSPErr::NotInitialized);
    }
    sim::SetAudioServiceRunning(true);
}

// Without a notice the writes report the loss themselves, once, on the dispatcher.
TEST_F(MediaRendererTest, ALostStreamWithoutANoticeIsReportedOnceByTheWrites) {
    struct Case {
        const char* name;
        bool serviceStopped;
        MediaSPErr expected;
    };
    const Case cases[] = {
        {"invalidated", false, MediaSPErr::GraphInvalidatedReasonDeviceRemoved},
        {"service stopped", true, MediaSPErr::GraphInvalidatedReasonServerShutDown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto renderer = Started(kSpeakers);
        ErrorSink errors;
        auto connection = errors.Attach(renderer->errorSignal);
        if (c.serviceStopped) {
            sim::SetAudioServiceRunning(false);
        } else {
            sim::InvalidateEndpoint(kSpeakers);
        }
        std::vector<std::uint8_t> frame(3840, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        MediaSPErr written = MediaSPErr::NoError;
        while (errors.Count() == 0 && std::chrono::steady_clock::now() < deadline) {
            written = renderer->Write(Frames(frame));
            std::this_thread::yield();
        }
        EXPECT_EQ(written, MediaSPErr::InternalError);
        EXPECT_EQ(errors.errors, std::vector<MediaSPErr>{c.expected});
        EXPECT_EQ(errors.thread, DispatcherThread());
        EXPECT_EQ(renderer->Write(Frames(frame)), MediaSPErr::NotStarted);
        EXPECT_EQ(renderer->Stop(), MediaSPErr::NotInitialized);
        sim::SetAudioServiceRunning(true);
        sim::InvalidateEndpoint(kSpeakers, false);
    }
}

// Writes from the dispatcher while the clock plays and a disconnect arrives from
// the notification thread: the teardown never overlaps a write.
TEST_F(MediaRendererTest, WritesRaceADisconnectSafely) {
    sim::ResumeClock();
    sim::SetClockRate(4.0);
    auto renderer = Started(kSpeakers);
    ErrorSink errors;
    auto connection = errors.Attach(renderer->errorSignal);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<std::uint8_t> frame(3840, 0);
        while (!done) {
            renderer->Write(Frames(frame));
            std::this_thread::yield();
        }
    });
    sim::DisconnectSessions(kSpeakers, DisconnectReasonDeviceRemoval);
    errors.WaitForOrEnd(1);
    done = true;
    writer.join();
    EXPECT_EQ(errors.errors, std::vector<MediaSPErr>{MediaSPErr::GraphInvalidatedReasonDeviceRemoved});
    sim::SetClockRate(1.0);
}

}  // namespace
}  // namespace Nivra::MediaSP::Win
