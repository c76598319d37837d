// The emulated HID device as the HID stack sees it: descriptors, configuration, class
// requests, and reports that travel between its requests and user mode's exchange.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <usb.h>

#include "VbusPublic.h"
#include "sim/HidStack.h"
#include "sim/Kmdf.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace {

using sim::kmdf::Machine;
using sim::kmdf::Pending;
using Bytes = std::vector<std::uint8_t>;

const GUID kBus = NIVRA_VBUS_GUID_INIT;

// The bus with the HID child plugged and one user handle open.
struct Hid {
    Hid() {
        EXPECT_EQ(machine.loadDriver(DriverEntry), STATUS_SUCCESS);
        handle = machine.open(kBus);
        Pending plug = machine.deviceIoControl(handle, IOCTL_VBUS_PLUG_HID, {}, 0);
        EXPECT_TRUE(plug.wait());
        for (const auto& child : machine.children())
            if (child.instanceId == "02")
                child_ = child.device;
        EXPECT_NE(child_, nullptr);
    }
    Pending urb(URB& u, std::size_t output = 0) {
        return machine.internalDeviceControl(child_, IOCTL_INTERNAL_USB_SUBMIT_URB, &u, output);
    }
    Pending exchange(const Bytes& record) { return machine.deviceIoControl(handle, IOCTL_VBUS_EXCHANGE_REPORT, record, 40); }

    Machine machine;
    int handle = -1;
    WDFDEVICE child_ = nullptr;
};

Bytes record(std::uint16_t kind, std::uint8_t reportId = 0, std::uint16_t length = 0, const Bytes& data = {}) {
    Bytes r(40, 0);
    r[0] = static_cast<std::uint8_t>(kind);
    r[2] = reportId;
    r[4] = static_cast<std::uint8_t>(length);
    std::copy(data.begin(), data.end(), r.begin() + 8);
    return r;
}

URB descriptorRequest(USHORT function, UCHAR type, UCHAR index, std::vector<std::uint8_t>& buffer) {
    URB u{};
    u.UrbHeader.Length = sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST);
    u.UrbHeader.Function = function;
    u.UrbControlDescriptorRequest.DescriptorType = type;
    u.UrbControlDescriptorRequest.Index = index;
    u.UrbControlDescriptorRequest.TransferBuffer = buffer.data();
    u.UrbControlDescriptorRequest.TransferBufferLength = static_cast<ULONG>(buffer.size());
    return u;
}

URB classRequest(UCHAR code, USHORT value, USHORT index, std::vector<std::uint8_t>& buffer) {
    URB u{};
    u.UrbHeader.Length = sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    u.UrbHeader.Function = URB_FUNCTION_CLASS_INTERFACE;
    u.UrbControlVendorClassRequest.Request = code;
    u.UrbControlVendorClassRequest.Value = value;
    u.UrbControlVendorClassRequest.Index = index;
    u.UrbControlVendorClassRequest.TransferBuffer = buffer.data();
    u.UrbControlVendorClassRequest.TransferBufferLength = static_cast<ULONG>(buffer.size());
    return u;
}

URB interruptRead(std::vector<std::uint8_t>& buffer) {
    URB u{};
    u.UrbHeader.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
    u.UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    u.UrbBulkOrInterruptTransfer.TransferBuffer = buffer.data();
    u.UrbBulkOrInterruptTransfer.TransferBufferLength = static_cast<ULONG>(buffer.size());
    return u;
}

}  // namespace

TEST(UsbDeviceTest, DescriptorsAreCutToTheTransfer) {
    Hid hid;
    const struct {
        const char* name;
        USHORT function;
        UCHAR type;
        UCHAR index;
        std::size_t length;
        NTSTATUS status;
        ULONG_PTR copied;
        Bytes head;
    } cases[] = {
        {"device", URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 1, 0, 64, STATUS_SUCCESS, 18, {18, 1, 0x00, 0x02}},
        {"configuration, 9", URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 2, 0, 9, STATUS_SUCCESS, 9, {9, 2, 0x22, 0}},
        {"configuration, 255", URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 2, 0, 255, STATUS_SUCCESS, 34, {9, 2}},
        {"languages", URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 3, 0, 255, STATUS_SUCCESS, 4, {4, 3, 9, 4}},
        {"product", URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 3, 2, 255, STATUS_SUCCESS, 24, {0x18, 0x03, 'N', 0}},
        {"a string beyond the table", URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 3, 4, 255, STATUS_INVALID_PARAMETER, 0, {}},
        {"unknown type", URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 9, 0, 255, STATUS_SUCCESS, 0, {}},
        {"HID", URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE, 0x21, 0, 255, STATUS_SUCCESS, 9, {9, 0x21, 0, 1, 0, 1, 0x22, 37, 0}},
        {"report", URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE, 0x22, 0, 255, STATUS_SUCCESS, 37, {0x05, 0x0C, 0x09, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer(c.length, 0xEE);
        URB u = descriptorRequest(c.function, c.type, c.index, buffer);
        Pending p = hid.urb(u);
        ASSERT_TRUE(p.wait());
        EXPECT_EQ(p.status(), c.status);
        EXPECT_EQ(p.information(), c.copied);
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), buffer.begin()));
        if (c.copied < c.length) {
            EXPECT_EQ(buffer[c.copied], 0xEE);
        }
    }
}

TEST(UsbDeviceTest, SelectConfigurationFillsTheHidInterface) {
    Hid hid;
    struct {
        URB urb;
        std::uint8_t room[64];
    } select{};
    USB_CONFIGURATION_DESCRIPTOR configuration{9, 2, 34, 1, 1, 3, 0x80, 50};
    select.urb.UrbHeader.Length = sizeof(select);
    select.urb.UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    select.urb.UrbSelectConfiguration.ConfigurationDescriptor = &configuration;
    USBD_INTERFACE_INFORMATION& info = select.urb.UrbSelectConfiguration.Interface;
    info.Length = sizeof(USBD_INTERFACE_INFORMATION);
    info.InterfaceNumber = 3;
    Pending p = hid.urb(select.urb);
    ASSERT_TRUE(p.wait());
    EXPECT_EQ(p.status(), STATUS_SUCCESS);
    EXPECT_EQ(select.urb.UrbHeader.Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(select.urb.UrbSelectConfiguration.ConfigurationHandle, reinterpret_cast<void*>(1));
    EXPECT_EQ(info.InterfaceHandle, reinterpret_cast<void*>(3));
    EXPECT_EQ(info.Class, 3);
    EXPECT_EQ(info.NumberOfPipes, 1U);
    EXPECT_EQ(info.Pipes[0].EndpointAddress, 0x83);
    EXPECT_EQ(info.Pipes[0].Interval, 8);
    EXPECT_EQ(info.Pipes[0].PipeType, UsbdPipeTypeInterrupt);
    EXPECT_EQ(info.Pipes[0].MaximumPacketSize, 0);

    // Records the tables do not have, or that reach past the request, are refused.
    info.InterfaceNumber = 7;
    Pending beyond = hid.urb(select.urb);
    ASSERT_TRUE(beyond.wait());
    EXPECT_EQ(beyond.status(), STATUS_INVALID_PARAMETER);
    info.InterfaceNumber = 3;
    configuration.bNumInterfaces = 4;
    Pending past = hid.urb(select.urb);
    ASSERT_TRUE(past.wait());
    EXPECT_EQ(past.status(), STATUS_INVALID_PARAMETER);
}

TEST(UsbDeviceTest, ClassRequestsAndInternalControls) {
    Hid hid;
    Bytes none;
    const struct {
        const char* name;
        UCHAR code;
        USHORT index;
        NTSTATUS status;
    } cases[] = {
        {"SET_IDLE", 0x0A, 3, STATUS_SUCCESS},
        {"GET_PROTOCOL", 0x03, 3, STATUS_DEVICE_DATA_ERROR},
        {"another interface", 0x0A, 0, STATUS_INVALID_PARAMETER},
        {"SET_REPORT with no exchange waiting", 0x09, 3, STATUS_DEVICE_DATA_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer(2, 0x71);
        URB u = classRequest(c.code, 0x0071, c.index, buffer);
        Pending p = hid.urb(u);
        ASSERT_TRUE(p.wait());
        EXPECT_EQ(p.status(), c.status);
    }
    USB_TOPOLOGY_ADDRESS address;
    std::memset(&address, 0xFF, sizeof(address));
    Pending topology = hid.machine.internalDeviceControl(hid.child_, IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS, &address);
    ASSERT_TRUE(topology.wait());
    EXPECT_EQ(topology.information(), 32U);
    EXPECT_EQ(address.RootHubPortNumber, 1);
    EXPECT_EQ(address.PciBusNumber, 0U);
    // Function handles are written only into the room the caller gave.
    REGISTER_COMPOSITE_DEVICE registration{};
    registration.NumberOfFunctions = 3;
    Pending small = hid.machine.internalDeviceControl(hid.child_, IOCTL_INTERNAL_USB_REGISTER_COMPOSITE_DEVICE,
                                                      &registration, 16);
    ASSERT_TRUE(small.wait());
    EXPECT_EQ(small.status(), STATUS_BUFFER_TOO_SMALL);
    Pending whole = hid.machine.internalDeviceControl(hid.child_, IOCTL_INTERNAL_USB_REGISTER_COMPOSITE_DEVICE,
                                                      &registration, 24);
    ASSERT_TRUE(whole.wait());
    EXPECT_EQ(whole.information(), 24U);
    Pending unknown = hid.machine.internalDeviceControl(hid.child_, 0x220FFF, nullptr);
    ASSERT_TRUE(unknown.wait());
    EXPECT_EQ(unknown.status(), STATUS_INVALID_PARAMETER);
}

TEST(UsbDeviceTest, InputReportsTravelFromUserModeToTheReader) {
    Hid hid;
    // A read with nothing waiting for it stays parked until an exchange asks.
    Bytes first(2, 0);
    URB read = interruptRead(first);
    Pending reading = hid.urb(read);
    EXPECT_FALSE(reading.done());
    Pending ask = hid.exchange(record(0));
    ASSERT_TRUE(ask.wait());
    EXPECT_EQ(ask.information(), 40U);
    EXPECT_EQ(Bytes(ask.output().begin(), ask.output().begin() + 6), (Bytes{2, 0, 0, 0, 2, 0}));
    EXPECT_FALSE(reading.done());

    Pending press = hid.exchange(record(2, 0x71, 1, {0x01}));
    ASSERT_TRUE(press.wait());
    EXPECT_EQ(press.status(), STATUS_SUCCESS);
    EXPECT_EQ(press.information(), 0U);
    ASSERT_TRUE(reading.wait());
    EXPECT_EQ(reading.status(), STATUS_SUCCESS);
    EXPECT_EQ(reading.information(), 2U);
    EXPECT_EQ(first, (Bytes{0x71, 0x01}));

    // A report longer than the parked read fails that read; with no read the report is dropped.
    Pending wait = hid.exchange(record(0));
    Bytes second(2, 0);
    URB read2 = interruptRead(second);
    Pending reading2 = hid.urb(read2);
    ASSERT_TRUE(wait.wait());
    Pending tooLong = hid.exchange(record(2, 0x71, 2, {1, 2}));
    ASSERT_TRUE(tooLong.wait());
    ASSERT_TRUE(reading2.wait());
    EXPECT_EQ(reading2.status(), STATUS_INVALID_BUFFER_SIZE);
    Pending dropped = hid.exchange(record(2, 0x71, 1, {0}));
    ASSERT_TRUE(dropped.wait());
    EXPECT_EQ(dropped.status(), STATUS_SUCCESS);

    // A user record claims no more data than a record holds.
    Pending oversized = hid.exchange(record(2, 0x71, 33));
    ASSERT_TRUE(oversized.wait());
    EXPECT_EQ(oversized.status(), STATUS_INVALID_PARAMETER);
}

TEST(UsbDeviceTest, GetAndSetReportAreAnsweredByUserMode) {
    Hid hid;
    Pending waiting = hid.exchange(record(0));
    EXPECT_FALSE(waiting.done());
    Bytes got(2, 0);
    URB get = classRequest(0x01, 0x0171, 3, got);
    Pending getting = hid.urb(get);
    ASSERT_TRUE(waiting.wait());
    EXPECT_EQ(Bytes(waiting.output().begin(), waiting.output().begin() + 6), (Bytes{1, 0, 0x71, 0, 2, 0}));
    Pending answer = hid.exchange(record(1, 0x71, 1, {0x02}));
    ASSERT_TRUE(getting.wait());
    EXPECT_EQ(getting.information(), 2U);
    EXPECT_EQ(got, (Bytes{0x71, 0x02}));
    EXPECT_FALSE(answer.done());

    // SET_REPORT goes to the waiting exchange without its report id byte.
    Bytes sent{0x71, 0x05, 0x06};
    URB set = classRequest(0x09, 0x0271, 3, sent);
    Pending setting = hid.urb(set);
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ(answer.output()[0], 3);
    EXPECT_EQ(answer.output()[4], 3);
    EXPECT_EQ(answer.output()[8], 0x05);
    EXPECT_EQ(answer.output()[9], 0x06);
    Pending ack = hid.exchange(record(3, 0x71, 1, {0x09}));
    ASSERT_TRUE(setting.wait());
    EXPECT_EQ(setting.status(), STATUS_SUCCESS);
    EXPECT_EQ(setting.information(), 1U);

    // Empty and overlong SET_REPORTs are refused before anything is copied.
    for (std::size_t length : {std::size_t{0}, std::size_t{34}}) {
        Bytes buffer(length + 1, 0x71);
        URB bad = classRequest(0x09, 0x0271, 3, buffer);
        bad.UrbControlVendorClassRequest.TransferBufferLength = static_cast<ULONG>(length);
        Pending refused = hid.urb(bad);
        ASSERT_TRUE(refused.wait());
        EXPECT_EQ(refused.status(), STATUS_INVALID_PARAMETER);
    }
    EXPECT_FALSE(ack.done());
    hid.machine.close(hid.handle);
    ASSERT_TRUE(ack.wait());
    EXPECT_EQ(ack.status(), STATUS_CANCELLED);
}

// User mode and the HID stack exchange reports from two threads: every read gets its
// report and no request is left behind.
TEST(UsbDeviceTest, ConcurrentExchangesLoseNoRequest) {
    Hid hid;
    constexpr int kReports = 400;
    std::atomic<int> received{0};
    std::thread reader([&] {
        for (int i = 0; i < kReports; ++i) {
            Bytes buffer(2, 0);
            URB read = interruptRead(buffer);
            Pending p = hid.urb(read);
            ASSERT_TRUE(p.wait());
            ASSERT_EQ(p.status(), STATUS_SUCCESS);
            ASSERT_EQ(buffer[0], 0x71);
            ++received;
        }
    });
    int sent = 0;
    while (sent < kReports) {
        // Wait for a read to be described, then answer it.
        Pending ask = hid.exchange(record(0));
        ASSERT_TRUE(ask.wait());
        ASSERT_EQ(ask.output()[0], 2);
        Pending report = hid.exchange(record(2, 0x71, 1, {static_cast<std::uint8_t>(sent & 3)}));
        ASSERT_TRUE(report.wait());
        ++sent;
    }
    reader.join();
    EXPECT_EQ(received.load(), kReports);
}

// A HID stack binds to the plugged child as the platform's would and receives the key
// presses that user mode sends through the bus.
TEST(UsbDeviceTest, AHidStackReceivesKeyPresses) {
    Hid hid;
    sim::kmdf::HidStack stack(hid.machine, hid.child_);
    ASSERT_TRUE(stack.started()) << stack.error();
    EXPECT_EQ(stack.deviceDescriptor().size(), 18U);
    EXPECT_EQ(stack.configurationDescriptor().size(), 34U);
    EXPECT_EQ(stack.reportDescriptor().size(), 37U);
    for (std::uint8_t keys : {0x01, 0x00, 0x02, 0x00}) {
        // Each report answers the read the stack keeps pending.
        Pending ask = hid.exchange(record(0));
        ASSERT_TRUE(ask.wait());
        Pending report = hid.exchange(record(2, 0x71, 1, {keys}));
        ASSERT_TRUE(report.wait());
    }
    EXPECT_EQ(stack.reports(4), (std::vector<Bytes>{{0x71, 0x01}, {0x71, 0x00}, {0x71, 0x02}, {0x71, 0x00}}));
}

// An exchange whose output cannot carry a record is refused before it waits: the read
// it would have been handed stays parked for the next exchange.
TEST(UsbDeviceTest, AShortExchangeIsRefusedBeforeItWaits) {
    Hid hid;
    Bytes buffer(2, 0);
    URB read = interruptRead(buffer);
    Pending reading = hid.urb(read);
    for (std::uint16_t kind : {0, REPORT_KIND_GET_REPORT, REPORT_KIND_SET_REPORT}) {
        SCOPED_TRACE(kind);
        Pending shortOutput = hid.machine.deviceIoControl(hid.handle, IOCTL_VBUS_EXCHANGE_REPORT, record(kind), 39);
        ASSERT_TRUE(shortOutput.wait());
        EXPECT_EQ(shortOutput.status(), STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(shortOutput.information(), 0U);
        EXPECT_FALSE(reading.done());
    }
    Pending ask = hid.exchange(record(0));
    ASSERT_TRUE(ask.wait());
    EXPECT_EQ(ask.output()[0], REPORT_KIND_INPUT);
    // An input report needs no output: it does not wait.
    Pending report = hid.machine.deviceIoControl(hid.handle, IOCTL_VBUS_EXCHANGE_REPORT,
                                                 record(REPORT_KIND_INPUT, 0x71, 1, {0x01}), 0);
    ASSERT_TRUE(report.wait());
    EXPECT_EQ(report.status(), STATUS_SUCCESS);
    ASSERT_TRUE(reading.wait());
    EXPECT_EQ(reading.status(), STATUS_SUCCESS);
    EXPECT_EQ(buffer, (Bytes{0x71, 0x01}));
}

// A read of the HID stack that fails is sent again, as the platform's HID class driver
// does: the keys still work after it.
TEST(UsbDeviceTest, TheHidStackReadsAgainAfterAFailedRead) {
    Hid hid;
    sim::kmdf::HidStack stack(hid.machine, hid.child_);
    ASSERT_TRUE(stack.started()) << stack.error();
    const auto press = [&](std::uint8_t keys, std::uint16_t length) {
        Pending ask = hid.exchange(record(0));
        ASSERT_TRUE(ask.wait());
        ASSERT_EQ(ask.output()[0], REPORT_KIND_INPUT);
        Pending report = hid.exchange(record(REPORT_KIND_INPUT, 0x71, length, Bytes(length, keys)));
        ASSERT_TRUE(report.wait());
        EXPECT_EQ(report.status(), STATUS_SUCCESS);
    };
    press(0x01, 1);
    // Nine bytes do not fit the stack's 8-byte read: that read fails.
    press(0x02, 9);
    press(0x00, 1);
    EXPECT_EQ(stack.reports(2), (std::vector<Bytes>{{0x71, 0x01}, {0x71, 0x00}}));
}
