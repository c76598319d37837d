// Suspend and resume notifications through the repeat filter to the callback.
#include "win/HostTroubleshootingService.h"

#include "EventRecorder.h"
#include "LogCapture.h"

#include <sim/Faults.h>
#include <sim/System.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace {

using namespace Nivra::NativeUtils;
using Nivra::Testing::LogCapture;
using Event = HostTroubleshootingEvent;

using Received = Nivra::Testing::EventRecorder<Event>;

class HostTroubleshootingServiceTest : public ::testing::Test {
protected:
    void TearDown() override { sim::ClearApiFailures(); }
};

constexpr char kPassedSleep[] = "HighFrequencyEventFilter::emitEvent: Event triggered, Value: 0";
constexpr char kPassedWakeup[] = "HighFrequencyEventFilter::emitEvent: Event triggered, Value: 1";
constexpr char kSkippedSleep[] = "HighFrequencyEventFilter::emitEvent: Value is not changed, event skiped, Value: 0";
constexpr char kSkippedWakeup[] = "HighFrequencyEventFilter::emitEvent: Value is not changed, event skiped, Value: 1";

TEST_F(HostTroubleshootingServiceTest, SuspendThenResumeGivesSleepThenWakeup) {
    Received received;
    HostTroubleshootingService service;
    ASSERT_FALSE(service.StartMonitor(received.Callback()));
    sim::BroadcastPowerEvent(PBT_APMSUSPEND);
    ASSERT_TRUE(received.WaitFor(1));
    sim::BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
    ASSERT_TRUE(received.WaitFor(2));
    EXPECT_EQ(received.Events(), (std::vector<Event>{Event::Sleep, Event::Wakeup}));
}

TEST_F(HostTroubleshootingServiceTest, RepeatsAndUnmappedTypesGiveNoEvent) {
    struct Step {
        ULONG type;
        // The filter's line for it; none for a type that maps to no event.
        const char* filtered;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"first resume after creation", {{PBT_APMRESUMESUSPEND, kSkippedWakeup}}, {}},
        {"automatic resume alone", {{PBT_APMRESUMEAUTOMATIC, nullptr}}, {}},
        {"two suspend codes", {{PBT_APMSUSPEND, kPassedSleep}, {PBT_APMSTANDBY, kSkippedSleep}}, {Event::Sleep}},
        {"resume codes of one wake-up",
         {{PBT_APMSUSPEND, kPassedSleep},
          {PBT_APMRESUMECRITICAL, kPassedWakeup},
          {PBT_APMRESUMESUSPEND, kSkippedWakeup},
          {PBT_APMRESUMESTANDBY, kSkippedWakeup}},
         {Event::Sleep, Event::Wakeup}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Received received;
        LogCapture log;
        HostTroubleshootingService service;
        ASSERT_FALSE(service.StartMonitor(received.Callback()));
        std::map<std::string, std::size_t> seen;
        for (const auto& step : c.steps) {
            sim::BroadcastPowerEvent(step.type);
            // Each notification is filtered before the next arrives, as a machine's
            // suspend and resume are apart.
            if (step.filtered != nullptr) {
                ASSERT_TRUE(log.WaitFor(step.filtered, spdlog::level::info, ++seen[step.filtered]));
            }
        }
        EXPECT_EQ(received.Events(), c.events);
    }
}

TEST_F(HostTroubleshootingServiceTest, AnEventDuringRegistrationReachesTheCallback) {
    Received received;
    HostTroubleshootingService service;
    sim::BroadcastOnNextRegistration(PBT_APMSUSPEND);
    ASSERT_FALSE(service.StartMonitor(received.Callback()));
    ASSERT_TRUE(received.WaitFor(1));
    EXPECT_EQ(received.Events(), std::vector<Event>{Event::Sleep});
}

TEST_F(HostTroubleshootingServiceTest, ARegistrationHeldAtDestructionIsEnded) {
    Received received;
    {
        HostTroubleshootingService service;
        ASSERT_FALSE(service.StartMonitor(received.Callback()));
        EXPECT_EQ(sim::SuspendResumeRegistrations(), 1u);
    }
    EXPECT_EQ(sim::SuspendResumeRegistrations(), 0u);
    sim::BroadcastPowerEvent(PBT_APMSUSPEND);
    EXPECT_TRUE(received.Events().empty());
}

TEST_F(HostTroubleshootingServiceTest, StopAndRegistrationFailures) {
    HostTroubleshootingService service;
    LogCapture log;
    EXPECT_FALSE(service.StopMonitor());
    EXPECT_TRUE(log.Has("HostTroubleshootingService::StopMonitor(): UnregisterSuspendResumeNotification succeeded"));
    sim::FailApi("RegisterSuspendResumeNotification", ERROR_ACCESS_DENIED);
    Received received;
    EXPECT_TRUE(service.StartMonitor(received.Callback()));
    EXPECT_TRUE(log.Has("HostTroubleshootingService::StartMonitor(): RegisterSuspendResumeNotification failed: "
                        "LastError: 5"));
    sim::ClearApiFailures();
    ASSERT_FALSE(service.StartMonitor(received.Callback()));
    EXPECT_FALSE(service.StopMonitor());
    EXPECT_EQ(sim::SuspendResumeRegistrations(), 0u);
    // Unregistered once: a second stop does not hand the old handle to the system.
    EXPECT_FALSE(service.StopMonitor());
}

TEST_F(HostTroubleshootingServiceTest, AFilterWithoutNoSnoozeValuesDelaysEveryValue) {
    Nivra::Utils::HighFrequencyEventFilter<int> filter({}, 0, 20);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> values;
    auto connection = filter.Connect([&](const int& value) {
        std::lock_guard lock(mutex);
        values.push_back(value);
        changed.notify_all();
    });
    LogCapture log;
    filter.emitEvent(1);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !values.empty(); }));
    EXPECT_TRUE(log.Has("HighFrequencyEventFilter::emitEvent: snooze event: Value: 1"));
    EXPECT_TRUE(log.Has("HighFrequencyEventFilter::emitEvent: Event triggered, Value: 1"));
}

}  // namespace
