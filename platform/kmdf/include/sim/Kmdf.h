#pragma once
// The control side of the user-mode driver framework: a PnP manager that loads a driver
// and starts its root-enumerated device, the devices and children it made with their
// identities, user-mode handles of device interfaces with their I/O controls, internal
// I/O controls sent to a child as the stack above it would, and the trace lines.
//
// The framework checks the rules a driver must keep and aborts the process on a break
// (a request completed twice, a request neither completed nor kept when its callback
// returns, information larger than the output buffer, a deleted object used).
//
// Thread-safe: requests may be sent from any number of threads at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wdf.h>

namespace sim::kmdf {

using DriverEntryFunction = NTSTATUS (*)(PDRIVER_OBJECT, PUNICODE_STRING);

// A request on its way: completed by the driver now or later.
class Pending {
public:
    struct State;
    explicit Pending(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    // Waits up to timeout; false when the request is still pending.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool done() const;
    NTSTATUS status() const;
    ULONG_PTR information() const;
    // The caller's output buffer: the information's bytes of the system buffer.
    const std::vector<std::uint8_t>& output() const;
    // Runs the function once the request has completed: at once when it has, otherwise
    // on the thread that completes it, with no lock of the framework held.
    void whenDone(std::function<void()> function) const;

private:
    friend class Machine;
    std::shared_ptr<State> m_state;
};

struct ChildInfo {
    std::string deviceId;
    std::vector<std::string> hardwareIds;
    std::vector<std::string> compatibleIds;
    std::string instanceId;
    std::string containerId;
    std::string description;
    std::string location;
    ULONG locale = 0;
    ULONG defaultLocale = 0;
    DEVICE_TYPE deviceType = 0;
    WDF_DEVICE_PNP_CAPABILITIES pnp{};
    WDF_DEVICE_POWER_CAPABILITIES power{};
    WDFDEVICE device = nullptr;
};

// What the PnP manager tells the machine it runs on. Children arrive once the driver
// has made their devices and go before the framework deletes them; interfaces come
// as devices register them. Called on the driver's threads with no lock of the
// framework held, but maybe with the driver's own: a listener sends the driver nothing
// that waits for another of its threads.
class PnpListener {
public:
    virtual ~PnpListener() = default;
    virtual void childArrived(const ChildInfo& child) = 0;
    virtual void childRemoved(const ChildInfo& child) = 0;
    virtual void interfaceRegistered(WDFDEVICE device, const GUID& interfaceClass) = 0;
};

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Tells the listener (none when null) of every child and interface from now on.
    void setListener(PnpListener* listener);
    // The identity of a present child of the root device.
    ChildInfo childInfo(WDFDEVICE device) const;

    // Runs DriverEntry and the device-add callback of the root device; the status of
    // the first that fails.
    NTSTATUS loadDriver(DriverEntryFunction entry);
    WDFDEVICE rootDevice() const;
    // The present children of the root device, in the order they were made.
    std::vector<ChildInfo> children() const;
    // Children that the driver failed to create.
    int failedChildren() const;

    // A handle of the first device with the interface (or of that device); -1 when
    // there is none or the driver refuses the create.
    int open(const GUID& interfaceClass);
    int open(WDFDEVICE device);
    // Cancels the handle's queued requests, then closes the file object.
    void close(int handle);
    // METHOD_BUFFERED: the input is copied into the system buffer of max(in, out) bytes.
    Pending deviceIoControl(int handle, ULONG code, const std::vector<std::uint8_t>& input, std::size_t outputLength);
    // An internal I/O control to a child's stack: Arg1 as given, the system buffer of
    // outputLength bytes as the output buffer.
    Pending internalDeviceControl(WDFDEVICE device, ULONG code, void* arg1, std::size_t outputLength = 0);
    // The query-interface answer of a device: false when it offers none of that type.
    bool queryInterface(WDFDEVICE device, const GUID& type, void* interface, USHORT size);
    // Cancels a request still queued by the driver.
    void cancel(const Pending& pending);

    // Trace lines "LEVEL FLAGS function: text" since the last call.
    std::vector<std::string> takeTrace();
};

}  // namespace sim::kmdf
