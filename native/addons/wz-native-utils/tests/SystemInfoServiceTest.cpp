// The system information service over simulated machines: installed and running
// applications with their audio defaults, the product's event-log entries, the
// crash report file byte for byte, displays, the taskbar, services and the shell's
// notification state.
#include "win/OSNotificationInfo.h"
#include "win/SystemInfoService.h"

#include "LogCapture.h"

#include <sim/Audio.h>
#include <sim/EventLog.h>
#include <sim/Faults.h>
#include <sim/Registry.h>
#include <sim/System.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Nivra::NativeUtils::ApplicationInfo;
using Nivra::NativeUtils::HardwareInfo;
using Nivra::NativeUtils::NativeUtilsErr;
using Nivra::NativeUtils::SystemInfoService;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Local time is UTC in these tests, so event times print the same everywhere.
const bool kUtc = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();

class SystemInfoServiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        sim::ClearApiFailures();
        sim::ResetWorld();
        std::filesystem::remove_all(folder);
    }

    void Load(const std::string& json) {
        std::string error;
        ASSERT_TRUE(sim::LoadWorldJson(json, &error)) << error;
    }

    std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    SystemInfoService service;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("nu-crash-" + std::to_string(::getpid()));
};

constexpr char kApps[] = R"json({
  "registry": {
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A": { "DisplayName": "Zed", "DisplayVersion": "1.2" },
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\B": { "DisplayName": "Alpha" },
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\C": { "DisplayName": { "type": "expand_sz", "value": "Expanded" } },
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\D": { "Publisher": "No name" },
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\E": { "DisplayName": "Alpha" },
    "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\U": { "DisplayName": "Mine", "DisplayVersion": "3" },
    "HKCU\\Software\\Microsoft\\Multimedia\\Audio\\DefaultEndpoint\\1": {
      "": "C:\\Program Files\\Chat\\chat.exe",
      "001_000": "\\\\?\\SWD#MMDEVAPI#{0.0.1.00000000}.{mic}#{2eef81be-33fa-4800-9670-1cd474972c3f}",
      "000_000": "short#value" },
    "HKCU\\Software\\Microsoft\\Multimedia\\Audio\\DefaultEndpoint\\2": { "": "bare.exe", "000_001": "" },
    "HKCU\\Software\\Microsoft\\Multimedia\\Audio\\DefaultEndpoint\\3": { "": "none.exe" }
  },
  "runningProcesses": [
    { "pid": 40, "image": "C:\\B\\b.exe" }, { "pid": 41, "image": "C:\\A\\b.exe" },
    { "pid": 42, "image": "C:\\A" }, { "pid": 43, "image": "C:\\A\\b.exe" },
    { "pid": 4, "image": "System", "protected": true } ]
})json";

TEST_F(SystemInfoServiceTest, ApplicationsAndTheirDefaultDevices) {
    Load(kApps);
    ApplicationInfo info;
    EXPECT_EQ(service.GetApplicationInfo(info), NativeUtilsErr::NoError);
    // The expandable name and the entry without a name are left out; equal names stay.
    EXPECT_THAT(info.installedAppsForAllUsers, ElementsAre("Zed - 1.2", "Alpha", "Alpha"));
    EXPECT_THAT(info.installedApps, ElementsAre("Mine - 3"));
    // Sorted, without duplicates, the protected process and the test itself.
    EXPECT_THAT(info.runnableApps, ElementsAre("C:\\A", "C:\\A\\b.exe", "C:\\B\\b.exe"));
    ASSERT_EQ(info.appsDefaultDevices.size(), 3u);
    EXPECT_EQ(info.appsDefaultDevices[0].name, "chat.exe");
    // Value order 000_000, ..., 001_000: a short value gives an empty id.
    EXPECT_THAT(info.appsDefaultDevices[0].deviceIDs, ElementsAre("", "{0.0.1.00000000}.{mic}"));
    EXPECT_EQ(info.appsDefaultDevices[1].name, "bare.exe");
    EXPECT_THAT(info.appsDefaultDevices[1].deviceIDs, ElementsAre(""));
    EXPECT_EQ(info.appsDefaultDevices[2].name, "none.exe");
    EXPECT_THAT(info.appsDefaultDevices[2].deviceIDs, IsEmpty());
}

TEST_F(SystemInfoServiceTest, WithoutTheMachineUninstallKeyNothingIsCollected) {
    Load(R"json({ "runningProcesses": [ { "pid": 40, "image": "C:\\x.exe" } ] })json");
    Nivra::Testing::LogCapture log;
    ApplicationInfo info;
    EXPECT_EQ(service.GetApplicationInfo(info), NativeUtilsErr::InternalError);
    EXPECT_TRUE(info.runnableApps.empty());
    EXPECT_TRUE(log.Has("SystemInfoService::GetAllInstalledApps: Failed to open system registry"));
    EXPECT_TRUE(log.Has("SystemInfoService::GetSystemInfo: Failed to get installed applications for all users"));
}

TEST_F(SystemInfoServiceTest, AMissingUserUninstallKeyKeepsTheMachineList) {
    Load(R"json({ "registry": {
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A": { "DisplayName": "Zed" } } })json");
    ApplicationInfo info;
    EXPECT_EQ(service.GetApplicationInfo(info), NativeUtilsErr::InternalError);
    EXPECT_THAT(info.installedAppsForAllUsers, ElementsAre("Zed"));
    EXPECT_TRUE(info.installedApps.empty());
}

TEST_F(SystemInfoServiceTest, NamesLongerThan255CharactersAreLeftOut) {
    const std::string longName(256, 'n');
    Load(R"json({ "registry": {
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A": { "DisplayName": ")json" + longName +
         R"json(" },
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\B": { "DisplayName": ")json" +
         longName.substr(1) + R"json(" },
      "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall": {} } })json");
    ApplicationInfo info;
    EXPECT_EQ(service.GetApplicationInfo(info), NativeUtilsErr::NoError);
    EXPECT_THAT(info.installedAppsForAllUsers, ElementsAre(longName.substr(1)));
}

// Eight product errors among other entries, oldest first; the strings hold the
// product's name in the cases that match and one that does not.
constexpr char kCrashes[] = R"json({ "eventLogs": { "Application": [
  { "source": "Nivra", "type": "error", "eventId": 1000, "time": 0, "strings": ["crash 1 in Nivra"] },
  { "source": "Nivra", "type": "error", "eventId": 1000, "time": 0, "strings": ["crash 2 in Nivra"] },
  { "source": "Nivra", "type": "error", "eventId": 1000, "time": 0, "strings": ["crash 3 in nivra.exe"] },
  { "source": "Other", "type": "error", "eventId": 7, "time": 0, "strings": ["NIVRA spelt otherwise"] },
  { "source": "Nivra", "type": "error", "eventId": 1000, "time": 0, "strings": ["crash 4 ", "in Nivra"] },
  { "source": "Nivra", "type": "information", "eventId": 1, "time": 0, "strings": ["started Nivra"] },
  { "source": "Nivra", "type": "error", "eventId": 1001, "time": 0, "strings": ["crash 5 \u00e9 Nivra"] },
  { "source": "App", "type": "error", "eventId": 1002, "time": 0, "strings": ["crash 6 Nivra"] },
  { "source": "Nivra", "type": "error", "eventId": 1000, "time": 0, "strings": ["crash 7 Nivra"] },
  { "source": "Nivra", "type": "error", "eventId": 1000, "category": 3, "time": 0, "strings": ["crash 8 Nivra"] } ] } })json";

TEST_F(SystemInfoServiceTest, CrashFileHoldsTheSixNewestProductErrors) {
    Load(kCrashes);
    std::filesystem::create_directories(folder);
    EXPECT_EQ(service.CollectCrashReportData(folder.wstring()), NativeUtilsErr::NoError);
    const std::string expected =
        "From: Application, EventId: 10, InstanceId: 1000, Source: Nivra, EntryType: Error, Category: 3, "
        "Message: crash 8 Nivra\r\n"
        "From: Application, EventId: 9, InstanceId: 1000, Source: Nivra, EntryType: Error, Category: 0, "
        "Message: crash 7 Nivra\r\n"
        "From: Application, EventId: 8, InstanceId: 1002, Source: App, EntryType: Error, Category: 0, "
        "Message: crash 6 Nivra\r\n"
        "From: Application, EventId: 7, InstanceId: 1001, Source: Nivra, EntryType: Error, Category: 0, "
        "Message: crash 5 \xe9 Nivra\r\n"
        "From: Application, EventId: 5, InstanceId: 1000, Source: Nivra, EntryType: Error, Category: 0, "
        "Message: crash 4 in Nivra\r\n"
        "From: Application, EventId: 3, InstanceId: 1000, Source: Nivra, EntryType: Error, Category: 0, "
        "Message: crash 3 in nivra.exe\r\n";
    EXPECT_EQ(ReadFile(folder / "nivra_error.txt"), expected);
}

TEST_F(SystemInfoServiceTest, CharactersBeyondOneByteDoNotEndTheCrashFile) {
    Load(R"json({ "eventLogs": { "Application": [
      { "source": "Nivra", "type": "error", "eventId": 1, "time": 0, "strings": ["older Nivra"] },
      { "source": "Nivra", "type": "error", "eventId": 2, "time": 0, "strings": ["\u03a9 Nivra"] } ] } })json");
    std::filesystem::create_directories(folder);
    service.CollectCrashReportData(folder.wstring());
    EXPECT_EQ(ReadFile(folder / "nivra_error.txt"),
              "From: Application, EventId: 2, InstanceId: 2, Source: Nivra, EntryType: Error, Category: 0, "
              "Message: \xce\xa9 Nivra\r\n"
              "From: Application, EventId: 1, InstanceId: 1, Source: Nivra, EntryType: Error, Category: 0, "
              "Message: older Nivra\r\n");
}

TEST_F(SystemInfoServiceTest, NoProductErrorsLeaveTheFileAlone) {
    Load(R"json({ "eventLogs": { "Application": [ { "source": "X", "type": "error", "strings": ["x"] } ] } })json");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "nivra_error.txt") << "earlier";
    EXPECT_EQ(service.CollectCrashReportData(folder.wstring()), NativeUtilsErr::NoError);
    EXPECT_EQ(ReadFile(folder / "nivra_error.txt"), "earlier");
}

TEST_F(SystemInfoServiceTest, AMissingFolderIsLoggedAndStillNoError) {
    Load(kCrashes);
    Nivra::Testing::LogCapture log;
    const auto missing = folder / "missing";
    EXPECT_EQ(service.CollectCrashReportData(missing.wstring()), NativeUtilsErr::NoError);
    EXPECT_TRUE(log.Has("SystemInfoService::SaveCrashInfo: Failed to open the file: " +
                        (missing / "nivra_error.txt").string()));
}

TEST_F(SystemInfoServiceTest, InsertionStringsStayInsideTheirRecord) {
    // The record claims five strings and holds one; the next record's strings must
    // not be read as its own.
    sim::ResetWorld();
    sim::EventLogEntry claimed{L"Nivra", EVENTLOG_ERROR_TYPE, 5, 0, 0, {L"only Nivra"}, WORD{5}};
    sim::EventLogEntry after{L"Nivra", EVENTLOG_ERROR_TYPE, 6, 0, 0, {L"next Nivra"}, std::nullopt};
    sim::WriteEventLogEntry(L"Application", after);
    sim::WriteEventLogEntry(L"Application", claimed);
    std::vector<std::string> entries;
    ASSERT_TRUE(SystemInfoService::FetchCrashInfoFromSystemInfo(L"Nivra", entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0],
              "From: Application, EventId: 2, InstanceId: 5, Source: Nivra, EntryType: Error, Category: 0, "
              "Message: only Nivra");
}

TEST_F(SystemInfoServiceTest, AnEmptyStringEndsTheMessage) {
    sim::ResetWorld();
    sim::WriteEventLogEntry(L"Application",
                            {L"S", EVENTLOG_INFORMATION_TYPE, 9, 0, 1709629625, {L"first", L"", L"Nivra later"}, {}});
    sim::WriteEventLogEntry(L"Application",
                            {L"S", EVENTLOG_INFORMATION_TYPE, 10, 2, 1709629625, {L"Nivra", L"", L"tail"}, {}});
    std::vector<std::string> events;
    ASSERT_TRUE(SystemInfoService::GetSystemEventEntry(L"Application", L"Nivra", 0, events));
    // The first record's mention lies after its empty string, so it does not match.
    EXPECT_THAT(events, ElementsAre("From: Application, EventId: 2, InstanceId: 10, Source: S, EntryType: "
                                    "Information, TimeGenerated: 5/3/2024 9:7:5, Category: 2, Message: Nivra"));
}

TEST_F(SystemInfoServiceTest, SystemEventsStopAtTheFirstOlderThanAWeek) {
    Load(R"json({ "eventLogs": {
      "Application": [
        { "source": "Nivra", "type": "information", "eventId": 1, "ageSeconds": 60, "strings": ["newer but after Nivra"] },
        { "source": "Nivra", "type": "warning", "eventId": 2, "ageSeconds": 700000, "strings": ["old Nivra"] },
        { "source": "Nivra", "type": "warning", "eventId": 3, "ageSeconds": 120, "strings": ["recent Nivra"] },
        { "source": "Nivra", "type": "error", "eventId": 4, "ageSeconds": 60, "strings": ["error Nivra"] } ],
      "System": [ { "source": "Svc", "type": "success", "eventId": 5, "ageSeconds": 10, "strings": ["nivra driver"] } ] } })json");
    std::vector<std::string> events;
    EXPECT_EQ(service.GetSystemEventInfo(events), NativeUtilsErr::NoError);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_THAT(events[0], ::testing::HasSubstr("InstanceId: 3, Source: Nivra, EntryType: Warning"));
    EXPECT_THAT(events[1], ::testing::StartsWith("From: System, EventId: 1, InstanceId: 5"));
}

TEST_F(SystemInfoServiceTest, DisplaysAndTheTaskbarEdge) {
    Load(R"json({
      "displays": [ { "name": "Desk Monitor 27", "devicePath": "\\\\?\\DISPLAY#DSK4321#5&1", "width": 3840, "height": 2160 },
                    { "name": "", "devicePath": "\\\\?\\DISPLAY#ABC1234#4&2&UID", "width": 1280, "height": 1024 } ],
      "registry": { "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\ABC1234\\4&2": {
        "HardwareID": { "type": "multi_sz", "value": ["MONITOR\\ABC1234"] } } },
      "taskbar": { "left": 0, "top": 2112, "right": 3840, "bottom": 2160 } })json");
    HardwareInfo info;
    EXPECT_EQ(service.GetHardwareInfo(info), NativeUtilsErr::NoError);
    ASSERT_EQ(info.displayData.size(), 2u);
    EXPECT_EQ(info.displayData[0].name, "Desk Monitor 27");
    EXPECT_EQ(info.displayData[0].resolution, "3840 x 2160");
    EXPECT_EQ(info.displayData[1].name, "MONITOR\\ABC1234");
    EXPECT_EQ(info.displayData[1].resolution, "1280 x 1024");
    EXPECT_EQ(info.taskbarOrientation, "bottom");
}

TEST_F(SystemInfoServiceTest, TaskbarEdgesInRuleOrder) {
    struct Case {
        RECT rectangle;
        const char* edge;
    };
    // The screen is 1920 x 1080; a full-height bar on the right also ends at the bottom.
    const Case cases[] = {{{0, 0, 1920, 40}, "top"},       {{0, 1040, 1920, 1080}, "bottom"},
                          {{0, 0, 60, 1040}, "top"},       {{1860, 0, 1920, 1080}, "bottom"},
                          {{1860, 10, 1920, 1000}, "right"}, {{0, 10, 60, 1000}, "left"},
                          {{10, 10, 60, 1000}, ""}};
    sim::SetDisplays({sim::Display{L"Screen", L"", 1920, 1080}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        sim::SetTaskbar(c.rectangle);
        HardwareInfo info;
        service.GetHardwareInfo(info);
        EXPECT_EQ(info.taskbarOrientation, c.edge);
    }
    sim::SetTaskbar(std::nullopt);
    HardwareInfo none;
    service.GetHardwareInfo(none);
    EXPECT_EQ(none.taskbarOrientation, "");
}

TEST_F(SystemInfoServiceTest, ServiceStates) {
    Load(R"json({ "services": { "Audiosrv": "running", "Spooler": "stopped", "Odd": 9 } })json");
    struct Case {
        const wchar_t* name;
        NativeUtilsErr result;
        std::int32_t status;
    };
    const Case cases[] = {{L"audiosrv", NativeUtilsErr::NoError, 4},
                          {L"Spooler", NativeUtilsErr::NoError, 1},
                          {L"Missing", NativeUtilsErr::NoError, 0},
                          {L"Odd", NativeUtilsErr::InternalError, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        std::int32_t status = -1;
        EXPECT_EQ(service.GetServiceStatus(c.name, status), c.result);
        EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(sim::OpenServiceHandles(), 0u);
    sim::FailApi("OpenSCManagerW", ERROR_ACCESS_DENIED);
    std::int32_t untouched = -1;
    EXPECT_EQ(service.GetServiceStatus(L"Audiosrv", untouched), NativeUtilsErr::InternalError);
    EXPECT_EQ(untouched, -1);
}

TEST_F(SystemInfoServiceTest, NotificationStateOrMinusOne) {
    Nivra::NativeUtils::OSNotificationInfo info;
    sim::SetNotificationState(QUNS_BUSY);
    EXPECT_EQ(info.QueryNotificationInfo(), 2);
    sim::SetNotificationState(E_FAIL);
    EXPECT_EQ(info.QueryNotificationInfo(), -1);
}

TEST_F(SystemInfoServiceTest, EveryHandleIsClosed) {
    Load(kApps);
    ApplicationInfo info;
    service.GetApplicationInfo(info);
    std::vector<std::string> events;
    service.GetSystemEventInfo(events);
    EXPECT_EQ(sim::OpenRegistryKeys(), 0u);
    EXPECT_EQ(sim::OpenEventLogs(), 0u);
}

}  // namespace
