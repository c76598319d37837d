// The device id over WMI: the system disk found through its partitions and
// logical disks, the values kept once known, and WMI missing.
#include "win/DeviceIdHelper.h"
#include "win/WMIHelperImpl.h"

#include "LogCapture.h"

#include <sim/Audio.h>
#include <sim/Faults.h>
#include <sim/Wmi.h>
#include <wbemidl.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Nivra::NativeUtils;
using Nivra::Testing::LogCapture;

constexpr wchar_t kFirstDisk[] = L"\\\\.\\PHYSICALDRIVE0";
constexpr wchar_t kSecondDisk[] = L"\\\\.\\PHYSICALDRIVE1";

class DeviceIdHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetWorld();
        sim::AddWmiObject({L"Win32_DiskDrive",
                           {{L"DeviceID", kFirstDisk}, {L"Index", 0}, {L"Model", L"Data Disk"}, {L"SerialNumber", L"D1"}}});
        sim::AddWmiObject({L"Win32_DiskDrive",
                           {{L"DeviceID", kSecondDisk}, {L"Index", 1}, {L"Model", L"Boot Disk"},
                            {L"SerialNumber", L"  S-42  "}}});
        sim::AddWmiObject({L"Win32_BaseBoard", {{L"Manufacturer", L"Board Maker"}, {L"SerialNumber", std::monostate{}}}});
        sim::AddWmiObject({L"Win32_OperatingSystem", {{L"SystemDrive", L"C:"}}});
        AddDiskWithDrive(kFirstDisk, L"Disk #0, Partition #0", L"D:");
        AddDiskWithDrive(kSecondDisk, L"Disk #1, Partition #0", L"C:");
    }
    void TearDown() override {
        sim::ClearApiFailures();
        sim::ResetWorld();
    }

    static void AddDiskWithDrive(const wchar_t* disk, const std::wstring& partition, const std::wstring& drive) {
        sim::AddWmiObject({L"Win32_DiskPartition", {{L"DeviceID", partition}}});
        sim::AddWmiObject({L"Win32_LogicalDisk", {{L"Name", drive}, {L"DeviceID", drive}}});
        sim::AddWmiAssociation({L"Win32_DiskDriveToDiskPartition", {L"Win32_DiskDrive", L"DeviceID", disk},
                                {L"Win32_DiskPartition", L"DeviceID", partition}});
        sim::AddWmiAssociation({L"Win32_LogicalDiskToPartition", {L"Win32_LogicalDisk", L"DeviceID", drive},
                                {L"Win32_DiskPartition", L"DeviceID", partition}});
    }
};

TEST_F(DeviceIdHelperTest, TheSystemDiskOnTheSecondDriveGivesItsValuesWithBlanksKept) {
    // The disks' device ids hold backslashes, which only an escaped object path finds.
    const auto helper = CreateDeviceIdHelper();
    EXPECT_EQ(helper->GetDeviceId(), "Boot Disk  S-42  Board Maker");
}

TEST_F(DeviceIdHelperTest, KnownValuesAreNotAskedAgainAndMissingOnesAre) {
    const auto helper = CreateDeviceIdHelper();
    const std::string first = helper->GetDeviceId();
    sim::ClearWmiQueries();
    EXPECT_EQ(helper->GetDeviceId(), first);
    // Only the baseboard's null serial number is asked again.
    EXPECT_EQ(sim::WmiQueries(), std::vector<std::wstring>{L"select * from Win32_BaseBoard"});
}

TEST_F(DeviceIdHelperTest, WithoutASystemDiskTheFirstDiskIsTaken) {
    sim::ClearWmi();
    sim::AddWmiObject({L"Win32_DiskDrive",
                       {{L"DeviceID", kFirstDisk}, {L"Index", 0}, {L"Model", L"Data Disk"}, {L"SerialNumber", L"D1"}}});
    sim::AddWmiObject({L"Win32_BaseBoard", {{L"Manufacturer", L"M"}, {L"SerialNumber", L"B7"}}});
    EXPECT_EQ(CreateDeviceIdHelper()->GetDeviceId(), "Data DiskD1MB7");
}

TEST_F(DeviceIdHelperTest, WithoutWmiTheIdIsEmpty) {
    const LogCapture log;
    sim::FailComCall("IWbemLocator::ConnectServer", WBEM_E_FAILED);
    EXPECT_EQ(WMIHelperImpl::Create(), nullptr);
    EXPECT_TRUE(log.Has("WMIHelperImpl::Create: Failed. Unknown error.", spdlog::level::err));
    EXPECT_EQ(CreateDeviceIdHelper()->GetDeviceId(), "");
}

TEST_F(DeviceIdHelperTest, TheIdsValuesNeverReachTheLog) {
    const LogCapture log;
    EXPECT_FALSE(CreateDeviceIdHelper()->GetDeviceId().empty());
    for (const auto& line : log.Lines()) {
        for (const char* value : {"Boot Disk", "S-42", "Board Maker"}) {
            EXPECT_EQ(line.text.find(value), std::string::npos) << line.text;
        }
    }
}

}  // namespace
