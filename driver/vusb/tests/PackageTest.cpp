// The driver installed as a package on the simulated machine: its bus and children
// are device nodes, its interfaces are opened and controlled through CreateFile and
// DeviceIoControl, the virtual audio device comes up on its first child and the HID
// stack on the second, and the last close of the bus unplugs.
#include <cfgmgr32.h>
#include <devpkey.h>
#include <setupapi.h>
#include <sim/Audio.h>
#include <sim/DriverPackage.h>
#include <sim/Registry.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VbusPublic.h"

namespace {

constexpr GUID kBus = NIVRA_VBUS_GUID_INIT;
constexpr GUID kHid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr const wchar_t* kAudioChild = L"NivraVUSB\\NivraVad\\01";
constexpr const wchar_t* kHidChild = L"USB\\VID_2F6E&PID_0101\\02";

std::vector<std::string> Interfaces(const GUID& interfaceClass) {
    GUID cls = interfaceClass;
    ULONG length = 0;
    EXPECT_EQ(CM_Get_Device_Interface_List_SizeA(&length, &cls, nullptr, 0), CR_SUCCESS);
    std::string list(length, '\0');
    EXPECT_EQ(CM_Get_Device_Interface_ListA(&cls, nullptr, list.data(), length, 0), CR_SUCCESS);
    std::vector<std::string> paths;
    for (std::size_t at = 0; at < list.size() && list[at] != '\0'; at = list.find('\0', at) + 1) {
        paths.emplace_back(list.c_str() + at);
    }
    return paths;
}

// "present", "phantom" or "none".
std::string NodeState(const wchar_t* instanceId) {
    DEVINST node = 0;
    if (CM_Locate_DevNodeW(&node, const_cast<wchar_t*>(instanceId), CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS) {
        return "present";
    }
    return CM_Locate_DevNodeW(&node, const_cast<wchar_t*>(instanceId), CM_LOCATE_DEVNODE_PHANTOM) == CR_SUCCESS
               ? "phantom"
               : "none";
}

// An overlapped control on the handle, awaited as the device manager awaits them.
DWORD Control(HANDLE file, DWORD code, const std::vector<BYTE>& input, std::vector<BYTE>& output) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(file, code, const_cast<BYTE*>(input.data()), static_cast<DWORD>(input.size()),
                              output.data(), static_cast<DWORD>(output.size()), &bytes, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        ok = GetOverlappedResult(file, &overlapped, &bytes, TRUE);
    }
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(overlapped.hEvent);
    output.resize(bytes);
    return error;
}

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetWorld();
        sim::ClearSetupTextLog();
        std::string error;
        ASSERT_TRUE(sim::InstallDriverPackage(NIVRA_DRIVER_PACKAGE_INF, &error)) << error;
    }
    void TearDown() override { sim::ResetWorld(); }

    HANDLE OpenBus() {
        const auto paths = Interfaces(kBus);
        EXPECT_EQ(paths.size(), 1u);
        return paths.empty() ? INVALID_HANDLE_VALUE
                             : CreateFileA(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OVERLAPPED, nullptr);
    }
    std::vector<std::uint32_t> Status(HANDLE bus) {
        std::vector<BYTE> out(sizeof(BUS_STATUS));
        EXPECT_EQ(Control(bus, IOCTL_VBUS_GET_STATUS, {}, out), ERROR_SUCCESS);
        std::vector<std::uint32_t> words(out.size() / 4);
        std::memcpy(words.data(), out.data(), words.size() * 4);
        return words;
    }
};

TEST_F(PackageTest, TheBusAndItsAudioChildAreDevicesWithInterfaces) {
    EXPECT_EQ(NodeState(L"ROOT\\NIVRAVUSB\\0000"), "present");
    EXPECT_EQ(NodeState(kAudioChild), "present");
    EXPECT_EQ(NodeState(kHidChild), "none");
    EXPECT_EQ(Interfaces(kBus), std::vector<std::string>{"\\\\?\\ROOT#NIVRAVUSB#0000#{f34174d6-60d6-11eb-9c33-b8ca3aa9af73}"});
    EXPECT_EQ(Interfaces(sim::kVirtualAudioDeviceInterfaceClass),
              std::vector<std::string>{"\\\\?\\NivraVUSB#NivraVad#01#{bc22ec85-7a0e-4672-b89c-1948bb6d01bf}"});

    // The child's node: the identities the bus reported, the class and driver key of
    // the package that named it.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, L"NIVRAVUSB", nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &data)) << "one child of the bus's enumerator";
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    const GUID media{0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    EXPECT_EQ(data.ClassGuid, media);
    char16_t ids[64];
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID, nullptr, reinterpret_cast<PBYTE>(ids),
                                                  sizeof(ids), nullptr));
    EXPECT_EQ(std::u16string(ids), u"NivraVUSB\\NivraVad");
    HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    ASSERT_NE(key, INVALID_HANDLE_VALUE_HKEY);
    char16_t inf[16];
    DWORD bytes = sizeof(inf);
    ASSERT_EQ(RegQueryValueExW(key, L"InfPath", nullptr, nullptr, reinterpret_cast<BYTE*>(inf), &bytes), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(inf).rfind(u"oem", 0), 0u);
    RegCloseKey(key);
    SetupDiDestroyDeviceInfoList(set);

    // The virtual audio device's endpoints came with it.
    EXPECT_TRUE(sim::EndpointVolume(sim::VirtualDeviceConfig{}.speaker.id).has_value());
}

TEST_F(PackageTest, ControlsReachTheDriverAndTheLastCloseUnplugs) {
    HANDLE bus = OpenBus();
    ASSERT_NE(bus, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Status(bus), (std::vector<std::uint32_t>{1, 0, 0, 0}));
    std::vector<BYTE> none;
    EXPECT_EQ(Control(bus, IOCTL_VBUS_PLUG_HID, {}, none), ERROR_SUCCESS);
    EXPECT_EQ(Control(bus, IOCTL_VBUS_PLUG_HID, {}, none), ERROR_INVALID_PARAMETER) << "plugged already";
    EXPECT_EQ(Status(bus), (std::vector<std::uint32_t>{1, 1, 37, 0}));
    EXPECT_EQ(NodeState(kHidChild), "present");
    const auto hid = Interfaces(kHid);
    ASSERT_EQ(hid.size(), 1u);

    // A key press sent through the bus reaches the HID stack above the child.
    HANDLE reports = CreateFileA(hid[0].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reports, INVALID_HANDLE_VALUE);
    std::vector<BYTE> record(sizeof(REPORT_RECORD), 0);
    std::vector<BYTE> described = record;
    ASSERT_EQ(Control(bus, IOCTL_VBUS_EXCHANGE_REPORT, record, described), ERROR_SUCCESS);
    record[0] = REPORT_KIND_INPUT;
    record[2] = VBUS_HID_REPORT_ID;
    record[4] = 1;
    record[8] = 0x01;
    std::vector<BYTE> answer = record;
    ASSERT_EQ(Control(bus, IOCTL_VBUS_EXCHANGE_REPORT, record, answer), ERROR_SUCCESS);
    BYTE report[8] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(reports, report, sizeof(report), &read, nullptr));
    EXPECT_EQ(std::vector<BYTE>(report, report + read), (std::vector<BYTE>{0x71, 0x01}));
    CloseHandle(reports);

    // A second handle keeps the child; the last close unplugs it.
    HANDLE second = OpenBus();
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(NodeState(kHidChild), "present");
    EXPECT_TRUE(CloseHandle(bus));
    EXPECT_EQ(NodeState(kHidChild), "phantom");
    EXPECT_EQ(Interfaces(kHid), std::vector<std::string>{});
    bus = OpenBus();
    EXPECT_EQ(Status(bus)[1], 0u);
    CloseHandle(bus);
}

TEST_F(PackageTest, TheVirtualAudioDeviceIsServedOnTheChild) {
    const auto paths = Interfaces(sim::kVirtualAudioDeviceInterfaceClass);
    ASSERT_EQ(paths.size(), 1u);
    HANDLE device = CreateFileA(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    std::vector<BYTE> none;
    EXPECT_EQ(Control(device, sim::kVirtualDeviceSetPresence, {0x8 | 3, 0, 0, 0}, none), ERROR_SUCCESS);
    ASSERT_EQ(sim::VirtualDeviceControls().size(), 1u);
    CloseHandle(device);
    // Without the driver the child and its device are gone.
    sim::UnloadDriverPackage();
    EXPECT_EQ(NodeState(kAudioChild), "phantom");
    EXPECT_EQ(Interfaces(sim::kVirtualAudioDeviceInterfaceClass), std::vector<std::string>{});
    EXPECT_EQ(Interfaces(kBus), std::vector<std::string>{});
}

}  // namespace
