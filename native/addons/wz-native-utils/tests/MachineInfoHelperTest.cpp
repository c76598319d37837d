// Architecture, power and performance state, permissions, and the utilisation
// monitor: its table, its start and stop rules, a zero interval and a prompt stop.
#include "win/HardwareUtilizationMonitor.h"
#include "win/MachineInfoHelper.h"
#include "win/PermissionHelper.h"

#include "LogCapture.h"

#include <sim/Audio.h>
#include <sim/Faults.h>
#include <sim/System.h>

#include <gtest/gtest.h>

#include <future>
#include <regex>

namespace {

using namespace Nivra::NativeUtils;
using Nivra::Testing::LogCapture;

class MachineInfoHelperTest : public ::testing::Test {
protected:
    void TearDown() override {
        sim::ClearApiFailures();
        sim::ResetWorld();
    }

    // The tables logged since the capture began.
    static std::vector<std::string> Tables(const LogCapture& log) {
        std::vector<std::string> tables;
        const std::string prefix = "HardwareUtilizationMonitor::DumpUtilizationData():\n";
        for (const auto& line : log.Lines()) {
            if (line.text.rfind(prefix, 0) == 0) {
                tables.push_back(line.text.substr(prefix.size()));
            }
        }
        return tables;
    }

    static std::size_t Columns(const std::string& table) {
        const auto row = table.substr(table.find('\n') + 1);
        return static_cast<std::size_t>(std::count(row.begin(), row.begin() + static_cast<long>(row.find('\n')), '|')) - 2;
    }
};

TEST_F(MachineInfoHelperTest, ArchitectureByNativeMachine) {
    struct Case {
        USHORT machine;
        CpuArchResult result;
    };
    const Case cases[] = {{IMAGE_FILE_MACHINE_AMD64, {NativeUtilsErr::NoError, 2}},
                          {IMAGE_FILE_MACHINE_ARM64, {NativeUtilsErr::NoError, 1}},
                          {IMAGE_FILE_MACHINE_I386, {NativeUtilsErr::InternalError, 0}}};
    MachineInfoHelper helper;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        sim::SetNativeMachine(c.machine);
        const auto result = helper.GetCpuArch();
        EXPECT_EQ(result.status, c.result.status);
        EXPECT_EQ(result.cpuArch, c.result.cpuArch);
    }
    EXPECT_EQ(sim::LoadedModules(), 0u);
}

TEST_F(MachineInfoHelperTest, TheRealMachineIsX64OrArm64) {
    MachineInfoHelper helper;
    const auto result = helper.GetCpuArch();
    EXPECT_EQ(result.status, NativeUtilsErr::NoError);
    EXPECT_TRUE(result.cpuArch == 1 || result.cpuArch == 2);
}

TEST_F(MachineInfoHelperTest, AnOlderSystemWithoutTheFunctionIsNotDetermined) {
    sim::RemoveModuleFunction("kernel32.dll", "IsWow64Process2");
    LogCapture log;
    MachineInfoHelper helper;
    const auto result = helper.GetCpuArch();
    EXPECT_EQ(result.status, NativeUtilsErr::InternalError);
    EXPECT_TRUE(log.Has("LoadFunctionFromDll(): Failed to load function: IsWow64Process2"));
    EXPECT_TRUE(log.Has("IsWow64Process2Safe(): Failed to load IsWow64Process2() function"));
    EXPECT_EQ(sim::LoadedModules(), 0u);
}

TEST_F(MachineInfoHelperTest, PerformanceStateFromPowerAndOverlay) {
    std::string error;
    ASSERT_TRUE(sim::LoadWorldJson(R"json({ "power": { "acLine": 0, "batteryPercent": 42, "batterySaver": 1,
                                            "overlay": "{961cc777-2547-4f9d-8174-7d86181b8a7a}" } })json",
                                   &error))
        << error;
    LogCapture log;
    MachineInfoHelper helper;
    const auto result = helper.GetMachinePerformanceState();
    EXPECT_EQ(result.status, NativeUtilsErr::NoError);
    EXPECT_TRUE(result.state.IsBatterySaverEnabled);
    EXPECT_EQ(result.state.CurrentPowerMode, "Power saver");
    EXPECT_FALSE(result.state.IsRunningOnACPower);
    EXPECT_EQ(result.state.BatteryLevelPercentage, 42);
    EXPECT_TRUE(log.Has("GetPowerScheme(): Mode:Power saver, EffectiveOverlayPolicyGuid: "
                        "961cc777-2547-4f9d-8174-7d86181b8a7a"));
    EXPECT_TRUE(log.Has("MachineInfoHelper::GetMachinePerformanceState(): PerformanceModeState: "
                        "{IsBatterySaverEnabled: 1; CurrentPowerMode: 'Power saver'; IsRunningOnACPower: 0; "
                        "BatteryLevelPercentage: 42}"));
}

TEST_F(MachineInfoHelperTest, UnknownOverlaysAndFailedQueries) {
    MachineInfoHelper helper;
    sim::SetOverlayScheme(GUID{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}});
    LogCapture log;
    auto result = helper.GetMachinePerformanceState();
    EXPECT_EQ(result.status, NativeUtilsErr::NoError);
    EXPECT_EQ(result.state.CurrentPowerMode, "Unknown");
    EXPECT_TRUE(log.Has("GetPowerScheme(): Unknown EffectiveOverlayPolicyGuid: 12345678-9abc-def0-0102-030405060708"));

    sim::RemoveModule("powrprof.dll");
    EXPECT_EQ(helper.GetMachinePerformanceState().state.CurrentPowerMode, "Unknown");
    EXPECT_TRUE(log.Has("GetPowerScheme(): PowerGetEffectiveOverlayScheme() failed with error: 127"));

    sim::FailApi("GetSystemPowerStatus", ERROR_GEN_FAILURE);
    result = helper.GetMachinePerformanceState();
    EXPECT_EQ(result.status, NativeUtilsErr::InternalError);
    EXPECT_EQ(result.state.CurrentPowerMode, "");
    EXPECT_TRUE(log.Has("Error retrieving power status. Error code: 31"));
}

TEST_F(MachineInfoHelperTest, PermissionsAreAlwaysGranted) {
    PermissionHelper helper;
    for (std::uint32_t kind : {0u, 1u, 2u}) {
        EXPECT_EQ(helper.GetPermissionStatus(kind).permission, 1);
        EXPECT_EQ(helper.RequestPermission(kind).status, NativeUtilsErr::NoError);
    }
}

TEST_F(MachineInfoHelperTest, UtilizationTableRows) {
    const std::string one = HardwareUtilizationMonitor::UtilizationTable({{12.5, 40.0}});
    const std::string rule(21, '-');
    EXPECT_EQ(one, rule + "\n|   CPU %  |  12.50 |\n" + rule + "\n| Memory % |  40.00 |\n" + rule + "\n");
    const std::string none = HardwareUtilizationMonitor::UtilizationTable({});
    EXPECT_EQ(none, "------------\n|   CPU %  |\n------------\n| Memory % |\n------------\n");
}

TEST_F(MachineInfoHelperTest, StartTwiceThenStopAndStartAgain) {
    sim::SetProcessorUse(12.5);
    LogCapture log;
    MachineInfoHelper helper;
    EXPECT_EQ(helper.EnableHardwareUtilizationMonitoring(true, 50), NativeUtilsErr::NoError);
    EXPECT_EQ(helper.EnableHardwareUtilizationMonitoring(true, 50), NativeUtilsErr::InternalError);
    EXPECT_TRUE(log.Has("HardwareUtilizationMonitor::StartMonitoring(): Monitoring already running"));
    EXPECT_EQ(helper.EnableHardwareUtilizationMonitoring(false, 0), NativeUtilsErr::NoError);
    EXPECT_EQ(sim::OpenPdhQueries(), 0u);
    EXPECT_EQ(helper.EnableHardwareUtilizationMonitoring(true, 50), NativeUtilsErr::NoError);
    EXPECT_EQ(helper.EnableHardwareUtilizationMonitoring(false, 0), NativeUtilsErr::NoError);
    // Every sample taken shows the machine's figure.
    for (const auto& table : Tables(log)) {
        const auto row = table.substr(table.find('\n') + 1, table.find('\n', table.find('\n') + 1) - table.find('\n'));
        EXPECT_TRUE(std::regex_match(row, std::regex(R"(\|   CPU %  \|( {2}12\.50 \|)*\n)"))) << row;
    }
}

TEST_F(MachineInfoHelperTest, StoppingWhenNotRunningOnlyLogsTheStop) {
    MachineInfoHelper helper;
    LogCapture log;
    EXPECT_EQ(helper.EnableHardwareUtilizationMonitoring(false, 1000), NativeUtilsErr::NoError);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, "HardwareUtilizationMonitor::StopMonitoring()");
}

TEST_F(MachineInfoHelperTest, ACounterThatCannotStartLeavesTheMonitorStopped) {
    MachineInfoHelper helper;
    sim::FailApi("PdhCollectQueryData", static_cast<DWORD>(PDH_NO_DATA));
    EXPECT_EQ(helper.EnableHardwareUtilizationMonitoring(true, 100), NativeUtilsErr::InternalError);
    EXPECT_EQ(sim::OpenPdhQueries(), 0u);
    sim::ClearApiFailures();
    EXPECT_EQ(helper.EnableHardwareUtilizationMonitoring(true, 100), NativeUtilsErr::NoError);
}

TEST_F(MachineInfoHelperTest, ZeroIntervalSamplesAtTheMinimumPace) {
    sim::SetProcessorUse(5.0);
    LogCapture log;
    HardwareUtilizationMonitor monitor(60);
    ASSERT_EQ(monitor.StartMonitoring(0), 0);
    EXPECT_TRUE(log.Has("HardwareUtilizationMonitor::StartMonitoring(): interval: 0ms"));
    monitor.StopMonitoring();
    // A sampler that did not wait would have filled tables of 60 by now.
    const auto tables = Tables(log);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_LE(Columns(tables[0]), 10u);
}

TEST_F(MachineInfoHelperTest, StoppingDoesNotWaitForTheInterval) {
    auto monitor = std::make_shared<HardwareUtilizationMonitor>(60);
    ASSERT_EQ(monitor->StartMonitoring(3600 * 1000), 0);
    auto stopped = std::async(std::launch::async, [monitor] { monitor->StopMonitoring(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST_F(MachineInfoHelperTest, SixtySamplesMakeATable) {
    sim::SetProcessorUse(1.0);
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof(memory);
    memory.dwMemoryLoad = 40;
    sim::SetMemoryStatus(memory);
    std::vector<UtilizationSample> sixty(60, UtilizationSample{1.0, 40.0});
    LogCapture log;
    MachineInfoHelper helper;
    ASSERT_EQ(helper.EnableHardwareUtilizationMonitoring(true, 100), NativeUtilsErr::NoError);
    EXPECT_TRUE(log.WaitFor("HardwareUtilizationMonitor::DumpUtilizationData():\n" +
                                HardwareUtilizationMonitor::UtilizationTable(sixty),
                            spdlog::level::info, 1, std::chrono::seconds(120)));
    helper.EnableHardwareUtilizationMonitoring(false, 0);
}

}  // namespace
