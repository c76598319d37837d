// The render sink over the simulated machine: which endpoint it picks, what it
// plays after converting the graph's frames, its counters, and how the endpoint's
// faults reach the graph.
#include "LogCapture.h"
#include "win/AudioSinkDevice.h"
#include "win/SimWorld.h"

#include <sim/Faults.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace Nivra::MediaSP::Win {
namespace {

using Nivra::Testing::LogCapture;
using Testing::kSpeakers;

const std::wstring kHeadset = L"{0.0.0.00000000}.{test-headset}";
// Create takes narrow strings while the simulation uses wide ones. Copying character by character
// is enough because the ids are plain ASCII; it would garble other characters.
const std::string kSpeakersId(kSpeakers.begin(), kSpeakers.end());
const std::string kHeadsetId(kHeadset.begin(), kHeadset.end());

// Gathers the error codes a sink raises, together with the thread that raised the latest one. The
// mutex is needed because the signal fires on a thread other than the test's. The connected slot
// points back to this object, so it must live as long as the signal can fire.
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
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting, so errors that came before the call count too
        // and return at once.
        return raised.wait_for(lock, std::chrono::seconds(5), [&] { return errors.size() >= count; });
    }
};

// One 10 ms graph frame of float mono 32 kHz: a 1 kHz tone of peak 0.5.
std::vector<float> GraphFrame() {
    // 32000 samples a second for 10 ms is 320 samples, or 1280 bytes.
    std::vector<float> frame(320);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // A cycle takes 32 samples, so the frame holds exactly 10 of them and the same frame
        // pushed repeatedly gives an unbroken tone. Sample 8 sits right on the first crest, at
        // 0.5.
        frame[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 32000.0));
    }
    return frame;
}

// The result only points into the vector, so the vector must stay alive and unresized while the
// buffer is in use.
MediaFrameBuffer Buffer(std::vector<float>& samples) {
    return MediaFrameBuffer{samples.size() * sizeof(float), reinterpret_cast<std::uint8_t*>(samples.data())};
}

class AudioSinkDeviceTest : public Testing::SimWorld {
protected:
    void SetUp() override {
        SimWorld::SetUp();
        auto headset = sim::MakeEndpoint(kHeadset, L"Headset (USB)", eRender, sim::Format{false, 16, 16, 48000, 1});
        // With the headset as default, playing on the speakers proves that an id or name was
        // matched, not that the sink fell back to the default.
        headset.isDefault = true;
        sim::AddEndpoint(headset);
        // Audio then moves only when a test calls StepClock, which makes the number of played
        // frames predictable.
        sim::PauseClock();
    }

    // For tests in which creation has to succeed. It uses EXPECT because ASSERT can't be used in a
    // function that returns a value; on failure the test goes on with whatever sink came back.
    std::shared_ptr<AudioSinkDevice> Make(const std::string& id, const std::string& name = {}) {
        auto [status, sink] = AudioSinkDevice::Create(id, name, frameSpec);
        EXPECT_EQ(status, MediaSPErr::NoError);
        return sink;
    }

    AudioFrameSpecPtr frameSpec = std::make_shared<AudioFrameSpec>();
};

TEST_F(AudioSinkDeviceTest, FindsTheEndpointByIdThenByNameElseTheDefault) {
    struct Case {
        std::string id;
        std::string name;
        std::wstring played;  // empty: creation fails
    };
    // The id is tried first, so the first row ignores the headset's name, and an unknown id moves
    // on to the name. The default is used only when both are empty: in the last row the name
    // differs in case, matches nothing, and creation fails.
    const Case cases[] = {
        {kSpeakersId, "Headset (USB)", kSpeakers},
        {"{no-such-id}", "Headset (USB)", kHeadset},
        {"", "Speakers (Realtek Audio)", kSpeakers},
        {"", "", kHeadset},
        {"{no-such-id}", "headset (usb)", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " / " + c.name);
        LogCapture log;
        auto [status, sink] = AudioSinkDevice::Create(c.id, c.name, frameSpec);
        if (c.played.empty()) {
            EXPECT_EQ(status, MediaSPErr::InvalidArgument);
            EXPECT_FALSE(sink);
            EXPECT_TRUE(log.Has("AudioSinkDevice::FindWorkingDevice(): The rendering device not found, Id: " + c.id +
                                ", Name: " + c.name));
            continue;
        }
        ASSERT_EQ(status, MediaSPErr::NoError);
        ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
        // The choice is observed from outside: the endpoint that now has a stream is the one
        // picked.
        EXPECT_EQ(sim::EndpointStreams(c.played).size(), 1u);
        ASSERT_EQ(sink->Stop(), MediaSPErr::NoError);
    }
    // The very id that succeeded in the first row must now fail.
    sim::SetEndpointState(kSpeakers, DEVICE_STATE_UNPLUGGED);
    EXPECT_EQ(AudioSinkDevice::Create(kSpeakersId, "", frameSpec).first, MediaSPErr::InvalidArgument)
        << "only active endpoints are searched";
    EXPECT_EQ(AudioSinkDevice::Create("", "", nullptr).first, MediaSPErr::InvalidArgument);
}

TEST_F(AudioSinkDeviceTest, PlaysGraphFramesInTheEndpointsFormatAndCountsThem) {
    auto sink = Make(kSpeakersId);
    ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
    EXPECT_TRUE(sink->IsPushMode());
    auto frame = GraphFrame();
    // Drops whatever was rendered up to now, so that the captured bytes start with the frames
    // pushed below.
    sim::ClearRenderedAudio(kSpeakers);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NoError);
    }
    // The speaker's own clock plays about 480 frames a period: four periods play
    // the three frames whole.
    sim::StepClock(4);
    const auto played = sim::RenderedAudio(kSpeakers);
    ASSERT_GE(played.bytes.size(), 3u * 480u * 8u) << "48 kHz stereo float";
    std::vector<float> samples(3u * 480u * 2u);
    std::memcpy(samples.data(), played.bytes.data(), samples.size() * 4);
    float peak = 0.0f;
    // Checking starts at index 480, which is 240 stereo frames or 5 ms in, and so skips the start
    // of the converted tone. Steps of two visit the left samples, each compared with its right
    // neighbour.
    for (std::size_t i = 480; i < samples.size(); i += 2) {
        EXPECT_FLOAT_EQ(samples[i], samples[i + 1]) << "both channels carry the mono frame";
        peak = std::max(peak, std::abs(samples[i]));
    }
    // The tolerance leaves room for the resampling from 32 to 48 kHz, which doesn't keep the
    // crests exactly.
    EXPECT_NEAR(peak, 0.5f, 0.02f);
    std::ostringstream printed;
    sink->Print(printed);
    // Three frames of 1280 bytes go in, 3840 in total. Each becomes 480 stereo float frames of 8
    // bytes, so 3 x 3840 = 11520 bytes come out.
    EXPECT_EQ(printed.str(),
              "\nAudioSinkDevice: \n  NumberOfReadAttempts: 3\n  PreProcessingBytesCount: 3840\n  "
              "PostProcessingBytesCount: 11520\n  UnableToChangeFormatBytes: 0\n  UnableToWriteBytes: 0");
    ASSERT_EQ(sink->Stop(), MediaSPErr::NoError);
}

TEST_F(AudioSinkDeviceTest, AnswersFramesAndStopsOutsideARun) {
    auto sink = Make("");
    auto frame = GraphFrame();
    LogCapture log;
    // The processing chain and the renderer exist only between Start and Stop, so a frame outside
    // a run is refused with a warning.
    EXPECT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NotStarted);
    EXPECT_TRUE(log.Has("AudioSinkDevice::ProcessFrame(): m_frameProcessingChain or m_mediaRenderer is nullptr.",
                        spdlog::level::warn));
    EXPECT_EQ(sink->Stop(), MediaSPErr::NotStarted);
    ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
    ASSERT_EQ(sink->Stop(), MediaSPErr::NoError);
    EXPECT_EQ(sink->Stop(), MediaSPErr::NotStarted);
    // Only the two refused Stops log this warning; the successful one between them must not.
    EXPECT_EQ(log.Count("AudioSinkDevice::Stop(): AudioSinkDevice is not stopped.", spdlog::level::warn), 2u);
    EXPECT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NotStarted);
}

TEST_F(AudioSinkDeviceTest, EqualFormatsPassThroughAndFailedWritesCountOverTheWholeLife) {
    // The endpoint has the graph's own format, 32 kHz mono in 32-bit samples, so converting leaves
    // the byte count unchanged.
    sim::AddEndpoint(sim::MakeEndpoint(L"{same}", L"Same", eRender, sim::Format{true, 32, 32, 32000, 1, false}));
    auto sink = Make("{same}");
    ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
    auto frame = GraphFrame();
    // Makes the write to the endpoint fail after the frame has been through the chain.
    sim::FailComCall("IAudioClient::GetCurrentPadding", E_FAIL);
    EXPECT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::InternalError);
    sim::ClearApiFailures();
    EXPECT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NoError) << "the next frame is tried afresh";
    std::ostringstream first;
    sink->Print(first);
    // Both frames count as processed, 2 x 1280 = 2560 bytes before and after, though the first was
    // never written. Its 1280 bytes appear as unable to write.
    EXPECT_EQ(first.str(),
              "\nAudioSinkDevice: \n  NumberOfReadAttempts: 2\n  PreProcessingBytesCount: 2560\n  "
              "PostProcessingBytesCount: 2560\n  UnableToChangeFormatBytes: 0\n  UnableToWriteBytes: 1280");
    ASSERT_EQ(sink->Stop(), MediaSPErr::NoError);
    ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
    std::ostringstream second;
    sink->Print(second);
    // A new Start sets the attempts and both processing counts back to zero, while the bytes that
    // could not be written stay at 1280 from the earlier run.
    EXPECT_EQ(second.str(),
              "\nAudioSinkDevice: \n  NumberOfReadAttempts: 0\n  PreProcessingBytesCount: 0\n  "
              "PostProcessingBytesCount: 0\n  UnableToChangeFormatBytes: 0\n  UnableToWriteBytes: 1280");
    ASSERT_EQ(sink->Stop(), MediaSPErr::NoError);
}

TEST_F(AudioSinkDeviceTest, StartFaultsAreReturnedAndLeaveNoRenderer) {
    struct Case {
        const char* name;
        // Called with true to set up the fault and with false to undo it, so that the next case
        // meets a working endpoint.
        std::function<void(bool)> inject;
        MediaSPErr expected;
    };
    const Case cases[] = {
        {"exclusive", [](bool on) { sim::SetExclusiveMode(kSpeakers, on); },
         MediaSPErr::SystemSinkDeviceInExclusiveMode},
        {"access denied",
         [](bool on) { on ? sim::FailComCall("IAudioClient::Initialize", E_ACCESSDENIED) : sim::ClearApiFailures(); },
         MediaSPErr::AccessDenied},
        {"invalidated", [](bool on) { sim::InvalidateEndpoint(kSpeakers, on); }, MediaSPErr::SystemAudioConnectFailed},
        {"unknown mix format",
         [](bool on) {
             // The endpoint comes back under the same id with a 24-bit format the sink can't
             // convert to. Nothing is undone when called with false, so this case has to stay
             // last.
             if (on) {
                 sim::RemoveEndpoint(kSpeakers);
                 sim::AddEndpoint(sim::MakeEndpoint(kSpeakers, L"Speakers (Realtek Audio)", eRender,
                                                    sim::Format{false, 24, 24, 48000, 2}));
             }
         },
         MediaSPErr::InvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = Make(kSpeakersId);
        // The fault is set after creation, so the endpoint has been found and Start alone meets
        // the problem.
        c.inject(true);
        EXPECT_EQ(sink->Start({}), c.expected);
        auto frame = GraphFrame();
        // A failed Start must leave the sink as if it had never been started, for frames and for
        // Stop alike.
        EXPECT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NotStarted);
        EXPECT_EQ(sink->Stop(), MediaSPErr::NotStarted);
        c.inject(false);
    }
}

TEST_F(AudioSinkDeviceTest, ADeviceRemovedWhileRenderingReachesTheGraphAndTheNextStartBuildsAnew) {
    auto sink = Make(kSpeakersId);
    ErrorSink errors;
    auto connection = errors.Attach(sink->errorSignal);
    ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
    // The returned count shows that exactly one session was open on the speakers and has been cut
    // off.
    ASSERT_EQ(sim::DisconnectSessions(kSpeakers, DisconnectReasonDeviceRemoval), 1u);
    // The code is raised on another thread, so the test must wait before looking at the list.
    ASSERT_TRUE(errors.WaitFor(1));
    EXPECT_EQ(errors.errors, std::vector<MediaSPErr>{MediaSPErr::GraphInvalidatedReasonDeviceRemoved});
    auto frame = GraphFrame();
    EXPECT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NotStarted);
    // This differs from the NotStarted of a sink that never ran: the renderer object is still held
    // at this point, though it can't play.
    EXPECT_EQ(sink->Stop(), MediaSPErr::NotInitialized) << "the renderer has no client any more";
    // The same sink object can be started again after that answer, with no need to create a new
    // one.
    ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
    EXPECT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NoError);
    ASSERT_EQ(sink->Stop(), MediaSPErr::NoError);
}

TEST_F(AudioSinkDeviceTest, AnEndpointInvalidatedWhileRenderingIsReportedOnceOnTheSinksThread) {
    auto sink = Make(kSpeakersId);
    ErrorSink errors;
    auto connection = errors.Attach(sink->errorSignal);
    ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
    auto frame = GraphFrame();
    ASSERT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NoError);
    // Unlike a session disconnect, this sends no event; only failing calls reveal it.
    sim::InvalidateEndpoint(kSpeakers);
    // No notice comes: after a while the frames report the loss themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (errors.errors.empty() && std::chrono::steady_clock::now() < deadline) {
        // A single failure is not taken as a lost device: frames keep answering InternalError
        // until the sink decides to report.
        EXPECT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::InternalError);
        std::this_thread::yield();
    }
    EXPECT_EQ(errors.errors, std::vector<MediaSPErr>{MediaSPErr::GraphInvalidatedReasonDeviceRemoved});
    // The signal must not fire inside ProcessFrame on the pushing thread, where a handler that
    // stops the sink would re-enter it.
    EXPECT_NE(errors.thread, std::this_thread::get_id());
    EXPECT_EQ(sink->ProcessFrame(Buffer(frame)), MediaSPErr::NotStarted);
}

// A processing thread pushes frames while the clock plays, the endpoint is removed
// on the notification thread and the graph's owner then stops and restarts.
TEST_F(AudioSinkDeviceTest, FramesFromTheProcessingThreadRaceARemovalSafely) {
    // The fixture paused the clock; this test needs it running by itself, at four times the normal
    // speed.
    sim::ResumeClock();
    sim::SetClockRate(4.0);
    auto sink = Make(kHeadsetId);
    ErrorSink errors;
    auto connection = errors.Attach(sink->errorSignal);
    ASSERT_EQ(sink->Start({}), MediaSPErr::NoError);
    std::atomic<bool> done{false};
    std::thread processing([&] {
        auto frame = GraphFrame();
        while (!done) {
            // The answer is ignored because it depends on timing: the removal may fall before,
            // during or after any given frame.
            sink->ProcessFrame(Buffer(frame));
            std::this_thread::yield();
        }
    });
    sim::RemoveEndpoint(kHeadset);
    ASSERT_TRUE(errors.WaitFor(1));
    done = true;
    // The thread uses the sink and the flag by reference, so it has to end before either goes out
    // of scope.
    processing.join();
    EXPECT_EQ(errors.errors.front(), MediaSPErr::GraphInvalidatedReasonDeviceRemoved);
    // The result is left unchecked, since it depends on how far the removal has gone.
    sink->Stop();
    sim::SetClockRate(1.0);
}

}  // namespace
}  // namespace Nivra::MediaSP::Win
