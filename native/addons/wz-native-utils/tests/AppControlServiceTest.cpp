// Application control: the installer's named event, one signal giving one
// callback, stopping while waiting, and the event's security.
#include "win/AppControlService.h"
#include "win/AppSignalMonitor.h"

#include "EventRecorder.h"
#include "LogCapture.h"

#include <sim/Audio.h>
#include <sim/Faults.h>
#include <sim/System.h>
#include <synchapi.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using namespace Nivra::NativeUtils;
using Nivra::Testing::LogCapture;

using Calls = Nivra::Testing::EventRecorder<AppControlEvent>;

// The installer's side: opens the event by name and signals it.
void SignalInstallerEvent() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, AppSignalMonitor::kEventName);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    SetEvent(event);
    CloseHandle(event);
}

// The installer signalling when no instance holds the event: it makes a new one.
void SignalInstallerEventAfterAll() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, AppSignalMonitor::kEventName);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    SetEvent(event);
    CloseHandle(event);
}

class AppControlServiceTest : public ::testing::Test {
protected:
    void TearDown() override { sim::ClearApiFailures(); }
};

TEST_F(AppControlServiceTest, OneSignalGivesOneCallback) {
    Calls calls;
    LogCapture log;
    {
        AppControlService service;
        ASSERT_EQ(service.Start(calls.Callback()), NativeUtilsErr::NoError);
        SignalInstallerEvent();
        ASSERT_TRUE(calls.WaitFor(1));
        EXPECT_TRUE(log.WaitFor("AppSignalMonitor::SignalMonitorWorker: Installer signaled, Shutdown"));
        EXPECT_EQ(service.Dispose(), NativeUtilsErr::NoError);
    }
    EXPECT_EQ(calls.Events(), std::vector<AppControlEvent>{AppControlEvent::InstallerShutdown});
    EXPECT_EQ(sim::LiveSecurityDescriptors(), 0u);
}

TEST_F(AppControlServiceTest, DisposeWhileWaitingEndsWithoutACallback) {
    Calls calls;
    LogCapture log;
    AppControlService service;
    EXPECT_EQ(service.Dispose(), NativeUtilsErr::NoError);  // before any Start
    ASSERT_EQ(service.Start(calls.Callback()), NativeUtilsErr::NoError);
    EXPECT_EQ(service.Dispose(), NativeUtilsErr::NoError);
    // The worker is joined: a signal now reaches nobody.
    SignalInstallerEventAfterAll();
    EXPECT_TRUE(calls.Events().empty());
    EXPECT_FALSE(log.Has("AppSignalMonitor::SignalMonitorWorker: Installer signaled, Shutdown"));
}

TEST_F(AppControlServiceTest, ASecondStartReplacesTheFirstMonitor) {
    Calls calls;
    LogCapture log;
    AppControlService service;
    ASSERT_EQ(service.Start(calls.Callback()), NativeUtilsErr::NoError);
    ASSERT_EQ(service.Start(calls.Callback()), NativeUtilsErr::NoError);
    SignalInstallerEvent();
    ASSERT_TRUE(calls.WaitFor(1));
    service.Dispose();
    // One worker heard the signal.
    EXPECT_EQ(calls.Events().size(), 1u);
    EXPECT_EQ(log.Count("AppSignalMonitor::SignalMonitorWorker: Installer signaled, Shutdown"), 1u);
}

TEST_F(AppControlServiceTest, TwoInstancesHearOneSignal) {
    Calls first;
    Calls second;
    AppControlService one;
    AppControlService two;
    ASSERT_EQ(one.Start(first.Callback()), NativeUtilsErr::NoError);
    ASSERT_EQ(two.Start(second.Callback()), NativeUtilsErr::NoError);
    SignalInstallerEvent();
    EXPECT_TRUE(first.WaitFor(1));
    EXPECT_TRUE(second.WaitFor(1));
}

TEST_F(AppControlServiceTest, TheEventAllowsBuiltInUsersToWaitAndSignal) {
    AppSignalMonitor monitor;
    ASSERT_TRUE(monitor.Initialize());
    EXPECT_EQ(sim::NamedEventAccess(AppSignalMonitor::kEventName, L"BU"), 0x00100002u);
    // The converted descriptor was freed once the event had it.
    EXPECT_EQ(sim::LiveSecurityDescriptors(), 0u);
}

TEST_F(AppControlServiceTest, AFailedConversionFallsBackToTheDefaultSecurity) {
    sim::FailApi("ConvertStringSecurityDescriptorToSecurityDescriptorW", ERROR_INVALID_PARAMETER);
    Calls calls;
    LogCapture log;
    AppControlService service;
    ASSERT_EQ(service.Start(calls.Callback()), NativeUtilsErr::NoError);
    EXPECT_EQ(sim::NamedEventAccess(AppSignalMonitor::kEventName, L"BU"), std::nullopt);
    EXPECT_TRUE(log.Has("AppSignalMonitor::CreateAppEvent: Failed to convert the security descriptor, error: 87"));
    SignalInstallerEvent();
    EXPECT_TRUE(calls.WaitFor(1));
}

TEST_F(AppControlServiceTest, WithoutTheEventStartAnswersNotStarted) {
    sim::FailApi("CreateEventW", ERROR_ACCESS_DENIED);
    LogCapture log;
    AppControlService service;
    Calls calls;
    EXPECT_EQ(service.Start(calls.Callback()), NativeUtilsErr::NotStarted);
    EXPECT_TRUE(log.Has("AppSignalMonitor::Initialize: Failed to create named event for installer"));
    EXPECT_TRUE(log.Has("AppControlService::Start: Failed to start monitoring"));
}

}  // namespace
