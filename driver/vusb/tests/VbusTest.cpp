// The virtual bus driver loaded into the framework stand-in: the bus and its children,
// the user I/O controls, the USB requests of the HID stack and the report exchange.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include <usb.h>
#include <wdmguid.h>

#include "VbusPublic.h"
#include "sim/Kmdf.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace {

using sim::kmdf::Machine;
using sim::kmdf::Pending;
using Bytes = std::vector<std::uint8_t>;

const GUID kBus = NIVRA_VBUS_GUID_INIT;

struct Bus {
    Bus() {
        EXPECT_EQ(machine.loadDriver(DriverEntry), STATUS_SUCCESS);
        handle = machine.open(kBus);
        EXPECT_GT(handle, 0);
    }
    Pending control(ULONG code, const Bytes& input = {}, std::size_t output = 0, int on = 0) {
        return machine.deviceIoControl(on ? on : handle, code, input, output);
    }
    NTSTATUS done(ULONG code, const Bytes& input = {}, std::size_t output = 0) {
        Pending p = control(code, input, output);
        EXPECT_TRUE(p.wait());
        return p.status();
    }
    std::array<std::uint32_t, 4> status() {
        Pending p = control(IOCTL_VBUS_GET_STATUS, {}, 16);
        EXPECT_TRUE(p.wait());
        EXPECT_EQ(p.information(), 16U);
        std::array<std::uint32_t, 4> words{};
        std::memcpy(words.data(), p.output().data(), 16);
        return words;
    }
    WDFDEVICE hidChild() {
        for (const auto& child : machine.children())
            if (child.instanceId == "02")
                return child.device;
        return nullptr;
    }
    Machine machine;
    int handle = -1;
};

}  // namespace

TEST(VbusTest, TheBusStartsWithTheAudioChild) {
    Bus bus;
    const auto children = bus.machine.children();
    ASSERT_EQ(children.size(), 1U);
    EXPECT_EQ(children[0].deviceId, "NivraVUSB\\NivraVad");
    EXPECT_EQ(children[0].instanceId, "01");
    EXPECT_EQ(children[0].deviceType, static_cast<DEVICE_TYPE>(FILE_DEVICE_SOUND));
    EXPECT_EQ(children[0].compatibleIds, std::vector<std::string>{"NivraVUSB\\NivraVad"});
    EXPECT_EQ(children[0].containerId, "{9713b768-a9be-11ea-9c24-b8ca3aa9af73}");
    EXPECT_EQ(children[0].description, "Nivra Audio");
    EXPECT_EQ(children[0].location, "Nivra Family Devices");
    EXPECT_EQ(children[0].locale, 0x409U);
    EXPECT_EQ(children[0].pnp.Address, 1U);
    EXPECT_EQ(children[0].pnp.SurpriseRemovalOK, WdfTrue);
    EXPECT_EQ(children[0].power.DeviceState[PowerSystemSleeping3], PowerDeviceD2);
    EXPECT_EQ(bus.status(), (std::array<std::uint32_t, 4>{1, 0, 0, 0}));
}

TEST(VbusTest, PlugAndUnplugTheHidChild) {
    Bus bus;
    EXPECT_EQ(bus.done(IOCTL_VBUS_PLUG_HID), STATUS_SUCCESS);
    EXPECT_EQ(bus.status(), (std::array<std::uint32_t, 4>{1, 1, 37, 0}));
    const auto children = bus.machine.children();
    ASSERT_EQ(children.size(), 2U);
    EXPECT_EQ(children[1].instanceId, "02");
    EXPECT_EQ(children[1].deviceId, "USB\\VID_2F6E&PID_0101");
    EXPECT_EQ(children[1].compatibleIds,
              (std::vector<std::string>{"USB\\Class_03&SubClass_00&Prot_00", "USB\\Class_03&SubClass_00",
                                        "USB\\Class_03"}));
    EXPECT_EQ(bus.done(IOCTL_VBUS_PLUG_HID), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(bus.machine.children().size(), 2U);
    EXPECT_EQ(bus.done(IOCTL_VBUS_UNPLUG_HID), STATUS_SUCCESS);
    EXPECT_EQ(bus.done(IOCTL_VBUS_UNPLUG_HID), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(bus.status(), (std::array<std::uint32_t, 4>{1, 0, 37, 0}));
    EXPECT_EQ(bus.done(IOCTL_VBUS_PLUG_HID), STATUS_SUCCESS);
    EXPECT_EQ(bus.machine.children().size(), 2U);
}

TEST(VbusTest, TheLastCloseUnplugsTheHidChild) {
    Bus bus;
    const int second = bus.machine.open(kBus);
    ASSERT_GT(second, 0);
    EXPECT_EQ(bus.done(IOCTL_VBUS_PLUG_HID), STATUS_SUCCESS);
    bus.machine.close(bus.handle);
    EXPECT_EQ(bus.machine.children().size(), 2U);
    bus.machine.close(second);
    EXPECT_EQ(bus.machine.children().size(), 1U);
    const int third = bus.machine.open(kBus);
    Pending status = bus.control(IOCTL_VBUS_GET_STATUS, {}, 16, third);
    ASSERT_TRUE(status.wait());
    EXPECT_EQ(status.output()[4], 0);
    bus.machine.close(third);
    EXPECT_EQ(bus.machine.children().size(), 1U);
}

// Each control with the buffer lengths that it accepts and refuses.
TEST(VbusTest, BufferLengthsOfEveryControl) {
    Bus bus;
    const struct {
        const char* name;
        ULONG code;
        std::size_t input;
        std::size_t output;
        NTSTATUS status;
        ULONG_PTR information;
    } cases[] = {
        {"echo of 5 into 5", IOCTL_VBUS_ECHO, 5, 5, STATUS_SUCCESS, 5},
        {"echo of 5 into 2", IOCTL_VBUS_ECHO, 5, 2, STATUS_SUCCESS, 2},
        {"echo of nothing", IOCTL_VBUS_ECHO, 0, 5, STATUS_BUFFER_TOO_SMALL, 0},
        {"descriptor before a plug", IOCTL_VBUS_GET_REPORT_DESCRIPTOR, 0, 64, STATUS_SUCCESS, 0},
        {"status into 15", IOCTL_VBUS_GET_STATUS, 0, 15, STATUS_BUFFER_TOO_SMALL, 0},
        {"status into 16", IOCTL_VBUS_GET_STATUS, 0, 16, STATUS_SUCCESS, 16},
        {"exchange of 39", IOCTL_VBUS_EXCHANGE_REPORT, 39, 40, STATUS_BUFFER_TOO_SMALL, 0},
        {"exchange into 39", IOCTL_VBUS_EXCHANGE_REPORT, 40, 39, STATUS_BUFFER_TOO_SMALL, 0},
        {"unknown", 0x2BC018, 0, 0, STATUS_INVALID_PARAMETER, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes input(c.input);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<std::uint8_t>(i + 1);
        Pending p = bus.control(c.code, input, c.output);
        ASSERT_TRUE(p.wait());
        EXPECT_EQ(p.status(), c.status);
        EXPECT_EQ(p.information(), c.information);
        if (c.code == IOCTL_VBUS_ECHO && c.status == STATUS_SUCCESS) {
            EXPECT_EQ(p.output(), Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(c.information)));
        }
    }
    ASSERT_EQ(bus.done(IOCTL_VBUS_PLUG_HID), STATUS_SUCCESS);
    Pending small = bus.control(IOCTL_VBUS_GET_REPORT_DESCRIPTOR, {}, 16);
    ASSERT_TRUE(small.wait());
    EXPECT_EQ(small.status(), STATUS_BUFFER_TOO_SMALL);
    Pending whole = bus.control(IOCTL_VBUS_GET_REPORT_DESCRIPTOR, {}, 64);
    ASSERT_TRUE(whole.wait());
    EXPECT_EQ(whole.information(), 37U);
    EXPECT_EQ(whole.output()[0], 0x05);
    EXPECT_EQ(whole.output()[36], 0xC0);
}

TEST(VbusTest, TheChildrenOfferTheStandardBusInterface) {
    Bus bus;
    ASSERT_EQ(bus.done(IOCTL_VBUS_PLUG_HID), STATUS_SUCCESS);
    for (const auto& child : bus.machine.children()) {
        BUS_INTERFACE_STANDARD standard{};
        ASSERT_TRUE(bus.machine.queryInterface(child.device, GUID_BUS_INTERFACE_STANDARD, &standard, sizeof(standard)));
        EXPECT_EQ(standard.Size, 64);
        EXPECT_EQ(standard.Version, 1);
        ULONG space = 0;
        PHYSICAL_ADDRESS address{}, translated{};
        EXPECT_FALSE(standard.TranslateBusAddress(standard.Context, address, 4, &space, &translated));
        std::uint8_t data[4];
        EXPECT_EQ(standard.GetBusData(standard.Context, 0, data, 0, 4), 0U);
        EXPECT_EQ(standard.GetDmaAdapter(standard.Context, nullptr, nullptr), nullptr);
    }
}
