// Call detection on one endpoint: which applications are in a call, and when the
// starts and ends are released, on a clock that the test moves.
#include "win/AudioSessionEventsHandlerFactory.h"
#include "win/AudioSessionNotificationHandler.h"
#include "win/MMApiHelper.h"

#include "EventQueue.h"
#include "LogCapture.h"
#include "SimulatedMachine.h"

#include <sim/Audio.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using namespace Nivra::AudioDM;
using Nivra::AudioDM::Testing::SimulatedMachine;
using Nivra::Testing::LogCapture;
using StreamEvent = IAudioSessionNotificationHandler::StreamEvent;

constexpr const char* kWorld = R"json({
  "endpoints": [
    { "id": "mic", "name": "Microphone (USB)", "flow": "capture", "sessions": [
      { "instanceId": "talk-1", "pid": 1000, "state": "inactive" },
      { "instanceId": "talk-2", "pid": 1000, "state": "inactive" },
      { "instanceId": "talk-helper", "pid": 1001, "state": "inactive" },
      { "instanceId": "meet", "pid": 2000, "state": "inactive" }
    ] }
  ],
  "processes": [
    { "pid": 1000, "image": "C:\\Apps\\Talk.exe" },
    { "pid": 1001, "image": "C:\\Apps\\Talk.exe" },
    { "pid": 2000, "image": "C:\\Apps\\Meet.exe" }
  ]
})json";

constexpr std::int64_t kMs = 1000000;

AudioDMConfig Thresholds(std::uint32_t start, std::uint32_t end) {
    AudioDMConfig config;
    config.startStreamEventsDelayThreshold = start;
    config.endStreamEventsDelayThreshold = end;
    return config;
}

class CallDetection : public SimulatedMachine {
protected:
    void SetUp() override { LoadWorld(kWorld); }

    std::shared_ptr<AudioSessionNotificationHandler> Make(const AudioDMConfig& config) {
        auto handler = AudioSessionNotificationHandler::Create(AudioDeviceType::Microphone, "mic", helper,
                                                               std::make_shared<AudioSessionEventsHandlerFactory>(),
                                                               {}, config, [this] { return now.load(); });
        handler->SetStreamEventCallback([this](AudioDeviceType type, StreamEvent event) {
            EXPECT_EQ(type, AudioDeviceType::Microphone);
            EXPECT_EQ(event, StreamEvent::Changed);
            ++changes;
        });
        return handler;
    }

    // The session's state changes, and the handler hears of it at time t.
    void At(std::int64_t ms, const wchar_t* session, AudioSessionState state) {
        now = ms * kMs;
        ASSERT_TRUE(sim::SetSessionState(L"mic", session, state));
        handler->ProcessStreamEvent();
    }

    void TickAt(std::int64_t ms) {
        now = ms * kMs;
        handler->StreamEventControlTimerTick();
    }

    std::vector<std::string> Listed() {
        std::vector<std::string> apps;
        for (const auto& client : handler->GetActiveClients()) {
            apps.push_back(client->clientAppId);
        }
        return apps;
    }

    std::shared_ptr<MMApiHelper> helper = MMApiHelper::Create();
    std::atomic<std::int64_t> now{0};
    int changes = 0;
    std::shared_ptr<AudioSessionNotificationHandler> handler;
};

TEST_F(CallDetection, ThresholdsAboveTheLimitAreReplacedBeforeTheyAreNarrowed) {
    const struct {
        std::uint32_t start, end;
        const char* used;
        int warnings;
    } cases[] = {
        {250, 1000, "250, End call events delay threshold: 1000", 0},
        {5000, 5000, "5000, End call events delay threshold: 5000", 0},
        {0, 0, "0, End call events delay threshold: 0", 0},
        {5001, 70000, "250, End call events delay threshold: 1000", 2},
        // 65636 and 66536 would pass the limit as the 16-bit values 100 and 1000.
        {65636, 66536, "250, End call events delay threshold: 1000", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.used);
        LogCapture log;
        Make(Thresholds(c.start, c.end));
        EXPECT_TRUE(log.Has(std::string("AudioSessionNotificationHandler::SetupConfiguration: Start call events delay "
                                        "threshold: ") + c.used,
                            spdlog::level::info));
        const auto warnings = log.Count(
            "AudioSessionNotificationHandler::SetupConfiguration: Start call events cache threshold should not exceed "
            "5000 value", spdlog::level::warn) +
            log.Count("AudioSessionNotificationHandler::SetupConfiguration: End call events cache threshold should not "
                      "exceed 5000 value", spdlog::level::warn);
        EXPECT_EQ(warnings, static_cast<std::size_t>(c.warnings));
    }
}

TEST_F(CallDetection, AStartIsReleasedOnceStrictlyOlderThanItsThreshold) {
    handler = Make(Thresholds(250, 1000));
    At(0, L"meet", AudioSessionStateActive);
    TickAt(100);
    TickAt(250);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(Listed().empty());
    TickAt(251);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Meet"});
    TickAt(400);
    EXPECT_EQ(changes, 1);

    At(1000, L"meet", AudioSessionStateInactive);
    TickAt(2000);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Meet"});
    TickAt(2001);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(CallDetection, AShortSessionNeverBecomesACall) {
    handler = Make(Thresholds(250, 1000));
    LogCapture log;
    At(0, L"meet", AudioSessionStateActive);
    At(200, L"meet", AudioSessionStateInactive);
    EXPECT_TRUE(log.Has("AudioSessionNotificationHandler::CacheStreamEvent: Discarded short mic event pid: 2000, app: "
                        "Meet(Meet), state: false",
                        spdlog::level::info));
    TickAt(5000);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(CallDetection, ACallThatDropsAndReturnsWithinTheEndThresholdNeverEnds) {
    handler = Make(Thresholds(250, 1000));
    At(0, L"meet", AudioSessionStateActive);
    TickAt(300);
    ASSERT_EQ(changes, 1);
    At(1000, L"meet", AudioSessionStateInactive);
    At(1600, L"meet", AudioSessionStateActive);
    TickAt(5000);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Meet"});
}

TEST_F(CallDetection, ASecondStartOfAProcessKeepsTheTimeOfTheFirst) {
    handler = Make(Thresholds(250, 1000));
    At(0, L"talk-1", AudioSessionStateActive);
    At(100, L"talk-2", AudioSessionStateActive);
    TickAt(251);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Talk"});
}

// A process is in a call while at least one of its sessions is active.
TEST_F(CallDetection, TwoSessionsOfOneProcessAreOneCall) {
    handler = Make(Thresholds(250, 1000));
    At(0, L"talk-1", AudioSessionStateActive);
    At(100, L"talk-2", AudioSessionStateActive);
    TickAt(251);
    ASSERT_EQ(Listed(), std::vector<std::string>{"Talk"});

    // One of the two ends: the other keeps the call.
    At(1000, L"talk-2", AudioSessionStateInactive);
    TickAt(2001);
    TickAt(5000);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Talk"});
    // The remaining one drops and returns within the end threshold: no end.
    At(6000, L"talk-1", AudioSessionStateInactive);
    At(6600, L"talk-1", AudioSessionStateActive);
    TickAt(9000);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Talk"});
    // The last one ends: so does the call, once.
    At(10000, L"talk-1", AudioSessionStateInactive);
    TickAt(11001);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(Listed().empty());
    At(12000, L"talk-2", AudioSessionStateActive);
    TickAt(12251);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Talk"});
}

TEST_F(CallDetection, TwoProcessesOfOneApplicationAreOneClient) {
    handler = Make(Thresholds(0, 0));
    At(0, L"talk-1", AudioSessionStateActive);
    At(0, L"talk-helper", AudioSessionStateActive);
    TickAt(0);
    EXPECT_EQ(changes, 0);
    TickAt(1);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Talk"});
    At(10, L"talk-1", AudioSessionStateInactive);
    TickAt(20);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Talk"});
    At(30, L"talk-helper", AudioSessionStateInactive);
    TickAt(40);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(CallDetection, AFailedEnumerationEndsCallsThatTheNextOneRestores) {
    handler = Make(Thresholds(250, 1000));
    At(0, L"meet", AudioSessionStateActive);
    TickAt(300);
    LogCapture log;
    sim::FailComCall("IAudioSessionManager2::GetSessionEnumerator", E_FAIL);
    now = 500 * kMs;
    handler->ProcessStreamEvent();
    EXPECT_TRUE(log.Has("AudioSessionNotificationHandler::GetActiveCalls: FetchDeviceStreamsById failed. m_deviceType: 0",
                        spdlog::level::err));
    sim::ClearComFailure("IAudioSessionManager2::GetSessionEnumerator");
    now = 900 * kMs;
    handler->ProcessStreamEvent();
    TickAt(5000);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Meet"});
}

// The release timer on its own thread and the steady clock: a call start is
// released without the test moving time.
TEST_F(CallDetection, TheReleaseTimerReportsOnItsOwnThread) {
    auto queue = std::make_shared<Nivra::AudioDM::Testing::TestEventQueue>();
    auto released = AudioSessionNotificationHandler::Create(AudioDeviceType::Microphone, "mic", helper,
                                                            std::make_shared<AudioSessionEventsHandlerFactory>(),
                                                            queue, Thresholds(0, 0));
    std::mutex mutex;
    std::condition_variable changed;
    int events = 0;
    released->SetStreamEventCallback([&](AudioDeviceType, StreamEvent) {
        std::lock_guard lock(mutex);
        ++events;
        changed.notify_all();
    });
    ASSERT_TRUE(sim::SetSessionState(L"mic", L"meet", AudioSessionStateActive));
    ASSERT_TRUE(released->RegisterForAudioStreamNotifications());
    ASSERT_TRUE(released->ProcessingAudioStreamEvents());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return events == 1; }));
    }
    EXPECT_EQ(released->GetActiveClients().size(), 1u);
    EXPECT_TRUE(released->UnregisterFromAudioStreamNotifications());
    queue->Stop();
}

}  // namespace
