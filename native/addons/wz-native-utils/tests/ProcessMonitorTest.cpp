// Process starts through the WMI subscription: the query built from the patterns,
// events with full command lines, cancellation by stop and by destruction, and
// the sink's own hold on the services it queries.
#include "win/EventSink.h"
#include "win/ProcessMonitor.h"
#include "StringHelpers.h"

#include "Eventually.h"
#include "EventRecorder.h"
#include "LogCapture.h"

#include <objbase.h>
#include <sim/Audio.h>
#include <sim/Faults.h>
#include <sim/Processes.h>
#include <sim/Wmi.h>

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

namespace {

using namespace Nivra::NativeUtils;
using Nivra::Testing::Eventually;
using Nivra::Testing::LogCapture;

class Received {
public:
    ProcessMonitorEventCallback Callback() {
        return [this](ProcessMonitorEvent event) { recorder.Callback()(event.commandLine); };
    }
    std::vector<std::string> Lines() { return recorder.Events(); }
    Nivra::Testing::EventRecorder<std::string> recorder;
};

class ProcessMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetWorld();
        sim::ClearWmiQueries();
    }
    void TearDown() override {
        sim::ClearApiFailures();
        sim::ResetWorld();
    }

    // Starts monitoring and waits until the subscription is in place.
    static void Start(ProcessMonitor& monitor, const std::string& patterns, Received& received) {
        monitor.StartMonitoring(patterns, received.Callback());
        ASSERT_TRUE(Eventually([] { return sim::WmiSubscriptions() == 1; }));
    }

    std::atomic<DWORD> nextPid{1000};
    void StartProcess(const std::wstring& commandLine) {
        sim::AddProcess({nextPid++, L"C:\\Apps\\app.exe", false, commandLine});
    }
};

TEST_F(ProcessMonitorTest, TheQueryHasOneEscapedLikeTermPerPattern) {
    struct Case {
        const char* patterns;
        std::string query;
    };
    const std::string base =
        "SELECT * FROM __InstanceCreationEvent WITHIN 0.05 WHERE TargetInstance ISA 'Win32_Process'";
    const Case cases[] = {
        {"", base},
        {",,", base},
        {"talk.exe,,meet",
         base + " AND ( TargetInstance.CommandLine LIKE '%talk.exe%' OR TargetInstance.CommandLine LIKE '%meet%' )"},
        {"it's,C:\\Apps", base + " AND ( TargetInstance.CommandLine LIKE '%it\\'s%' OR TargetInstance.CommandLine "
                                 "LIKE '%C:\\\\Apps%' )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patterns);
        EXPECT_EQ(ProcessMonitor::BuildQuery(Nivra::Utils::SplitString(c.patterns, ',')), c.query);
    }
}

TEST_F(ProcessMonitorTest, MatchingStartsGiveTheirFullCommandLine) {
    const LogCapture log;
    Received received;
    ProcessMonitor monitor;
    Start(monitor, "talk,C:\\Meet\\", received);
    StartProcess(L"\"C:\\Apps\\Talk.exe\" --call 42");
    StartProcess(L"notepad.exe");
    StartProcess(L"C:\\Meet\\meet.exe");
    StartProcess(L"");
    sim::DrainWmiEvents();
    EXPECT_EQ(received.Lines(), (std::vector<std::string>{"\"C:\\Apps\\Talk.exe\" --call 42", "C:\\Meet\\meet.exe"}));
    monitor.StopMonitoring();
    ASSERT_TRUE(log.WaitFor("EventSink::SetStatus. Call complete. hResult: 0x80041032"));
    EXPECT_EQ(sim::WmiSubscriptions(), 0u);
}

TEST_F(ProcessMonitorTest, AnEmptyPatternListReportsEveryStart) {
    Received received;
    ProcessMonitor monitor;
    Start(monitor, "", received);
    StartProcess(L"a.exe");
    StartProcess(L"b.exe");
    ASSERT_TRUE(received.recorder.WaitFor(2));
    // A process without a command line gives no event.
    const LogCapture log;
    sim::AddProcess({77, L"C:\\x.exe", false, L""});
    sim::DrainWmiEvents();
    EXPECT_TRUE(log.Has("EventSink::GetCommandLineForProcess. Process ID: 77. Command line: (empty)"));
    EXPECT_EQ(received.Lines().size(), 2u);
}

TEST_F(ProcessMonitorTest, AQuoteInAPatternCannotWidenTheQuery) {
    Received received;
    ProcessMonitor monitor;
    Start(monitor, "x' OR TargetInstance.CommandLine LIKE '", received);
    StartProcess(L"unrelated.exe");
    StartProcess(L"run x' OR TargetInstance.CommandLine LIKE ' now");
    sim::DrainWmiEvents();
    EXPECT_EQ(received.Lines(), std::vector<std::string>{"run x' OR TargetInstance.CommandLine LIKE ' now"});
}

TEST_F(ProcessMonitorTest, StopRightAfterStartMakesThenCancelsTheSubscription) {
    const LogCapture log;
    Received received;
    ProcessMonitor monitor;
    monitor.StartMonitoring("talk", received.Callback());
    monitor.StopMonitoring();
    ASSERT_TRUE(log.WaitFor("EventSink::SetStatus. Call complete. hResult: 0x80041032"));
    EXPECT_EQ(sim::WmiSubscriptions(), 0u);
    EXPECT_EQ(sim::WmiQueries().size(), 1u);
}

TEST_F(ProcessMonitorTest, DestructionEndsTheSubscription) {
    Received received;
    const long objectsBefore = sim::LiveComObjects();
    {
        ProcessMonitor monitor;
        Start(monitor, "talk", received);
    }
    EXPECT_EQ(sim::WmiSubscriptions(), 0u);
    StartProcess(L"talk.exe");
    sim::DrainWmiEvents();
    EXPECT_TRUE(received.Lines().empty());
    EXPECT_EQ(sim::LiveComObjects(), objectsBefore);
}

TEST_F(ProcessMonitorTest, FailedStartStepsLeaveNothingSubscribed) {
    for (const char* method : {"IWbemLocator::ConnectServer", "IWbemServices::ExecNotificationQueryAsync"}) {
        SCOPED_TRACE(method);
        const LogCapture log;
        sim::FailComCall(method, WBEM_E_FAILED);
        const long objectsBefore = sim::LiveComObjects();
        Received received;
        {
            ProcessMonitor monitor;
            monitor.StartMonitoring("talk", received.Callback());
            monitor.StopMonitoring();
        }
        EXPECT_EQ(sim::WmiSubscriptions(), 0u);
        EXPECT_EQ(sim::LiveComObjects(), objectsBefore);
        const auto texts = log.Texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
            return text.find("Error code = 0x80041001") != std::string::npos;
        }));
        sim::ClearApiFailures();
    }
}

TEST_F(ProcessMonitorTest, TheSinkKeepsTheServicesItQueries) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IWbemLocator* locator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<void**>(&locator)),
              S_OK);
    BSTR root = SysAllocString(L"ROOT\\CIMV2");
    IWbemServices* services = nullptr;
    ASSERT_EQ(locator->ConnectServer(root, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
    SysFreeString(root);
    locator->Release();

    std::mutex mutex;
    std::multiset<std::string> released;
    sim::SetReleaseObserver([&](const char* name, DWORD) {
        std::lock_guard lock(mutex);
        released.insert(name);
    });
    Received received;
    auto* sink = new EventSink(services, [&](const ProcessMonitorEvent& event) { received.Callback()(event); });
    services->Release();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(released.count("IWbemServices"), 0u);
    }
    sim::AddProcess({501, L"C:\\a.exe", false, L"a.exe --x"});
    sink->GetCommandLineForProcess(501);
    EXPECT_EQ(received.Lines(), std::vector<std::string>{"a.exe --x"});
    sink->Release();
    sim::SetReleaseObserver(nullptr);
    EXPECT_EQ(released.count("IWbemServices"), 1u);
    CoUninitialize();
}

}  // namespace
