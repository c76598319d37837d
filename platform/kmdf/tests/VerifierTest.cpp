// The framework's rule checks stop a driver that breaks the rules, at the break.
#include <gtest/gtest.h>

#include <wdf.h>

#include "sim/Kmdf.h"

namespace {

const GUID kInterface = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};

// A driver whose control callback does what the test's code asks of it.
ULONG g_mistake = 0;

// control() below passes an 8-byte output buffer, so the 4 bytes of the default case are within
// bounds, while the 9 of case 3 exceed it. Case 2 returns with the request left open.
VOID Control(WDFQUEUE, WDFREQUEST request, size_t, size_t, ULONG) {
    switch (g_mistake) {
    case 1:
        WdfRequestComplete(request, STATUS_SUCCESS);
        WdfRequestComplete(request, STATUS_SUCCESS);
        break;
    case 2:
        break;
    case 3:
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 9);
        break;
    default:
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 4);
    }
}

NTSTATUS Add(WDFDRIVER, PWDFDEVICE_INIT init) {
    WDFDEVICE device;
    NTSTATUS status = WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &device);
    if (!NT_SUCCESS(status))
        return status;
    WDF_IO_QUEUE_CONFIG config;
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&config, WdfIoQueueDispatchParallel);
    config.EvtIoDeviceControl = Control;
    status = WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
    return NT_SUCCESS(status) ? WdfDeviceCreateDeviceInterface(device, &kInterface, nullptr) : status;
}

NTSTATUS Entry(PDRIVER_OBJECT object, PUNICODE_STRING path) {
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, Add);
    return WdfDriverCreate(object, path, WDF_NO_OBJECT_ATTRIBUTES, &config, WDF_NO_HANDLE);
}

// Runs the whole path in a fresh machine: load, open, one request, then its result. The 4 expected
// at the end is what the default case reports.
void control(ULONG mistake) {
    g_mistake = mistake;
    sim::kmdf::Machine machine;
    ASSERT_EQ(machine.loadDriver(Entry), STATUS_SUCCESS);
    const int handle = machine.open(kInterface);
    ASSERT_GT(handle, 0);
    auto pending = machine.deviceIoControl(handle, 0x222000, {1, 2}, 8);
    ASSERT_TRUE(pending.wait());
    EXPECT_EQ(pending.information(), 4U);
}

}  // namespace

TEST(VerifierTest, ARuleKeepingDriverRuns) {
    control(0);
}

TEST(VerifierDeathTest, BrokenRulesStopTheDriver) {
    // The threadsafe style runs the test binary again for each death test instead of only forking.
    // The driver stops in that child process, so the value it leaves in g_mistake does not reach
    // this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each text is a pattern matched against what the dying process writes to its error stream.
    EXPECT_DEATH(control(1), "a request is completed twice");
    EXPECT_DEATH(control(2), "returned with a request neither completed nor kept");
    EXPECT_DEATH(control(3), "information 9 exceeds the output buffer of 8 bytes");
}
