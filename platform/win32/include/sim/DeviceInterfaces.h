#pragma once
// The device interfaces of the simulated machine and the drivers behind them, and
// the devices that bus drivers report.
//
// Each interface has a class, a path and the device instance it belongs to; the
// Configuration Manager lists the paths of a class (CM_Get_Device_Interface_List*).
// CreateFile on a path opens a file of the interface's driver, DeviceIoControl sends
// that file I/O controls (completed through the OVERLAPPED of an overlapped handle),
// CancelIoEx cancels them and CloseHandle closes the file.
//
// Free of the Windows headers, so that a driver framework with kernel types of its
// own can register its interfaces. Classes are GUID text ("{8-4-4-4-12}", either case).
//
// Threads: any call on any thread; a driver is called on any thread, never with a
// lock of the machine held.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef NIVRA_WINAPI
#define NIVRA_WINAPI __attribute__((visibility("default")))
#endif

namespace sim {

// The driver's side of the files opened on its interfaces. Errors are Win32 codes.
class NIVRA_WINAPI InterfaceDriver {
public:
    virtual ~InterfaceDriver() = default;
    // A new file on the interface of that path: 0 and the driver's own file value, or
    // the error that CreateFile answers.
    virtual std::uint32_t Open(const std::wstring& path, std::uint64_t& file) = 0;
    // The file's handle is closed; the driver completes what it still holds of it.
    virtual void Close(std::uint64_t file) = 0;
    // Runs once when the control completes, at once or later on any thread: the error
    // (0 on success) and the output, at most the output length of the request.
    using Completion = std::function<void(std::uint32_t error, std::vector<std::uint8_t> output)>;
    // An I/O control of the file, with its own request value for Cancel.
    virtual void Control(std::uint64_t file, std::uint64_t request, std::uint32_t code,
                         std::vector<std::uint8_t> input, std::size_t outputLength, Completion done) = 0;
    // A read of at most length bytes (ReadFile); by default the driver serves none.
    virtual void Read(std::uint64_t file, std::uint64_t request, std::size_t length, Completion done);
    // Cancels the request if the driver still holds it: it completes promptly
    // (ERROR_OPERATION_ABORTED, 995, when it was cancelled).
    virtual void Cancel(std::uint64_t file, std::uint64_t request) = 0;
};

struct DeviceInterfaceInfo {
    std::string interfaceClass;
    std::wstring path;
    std::wstring instanceId;
};

// Registers the interface (a path already registered is replaced). A file opened
// before its interface is removed stays open on its driver.
NIVRA_WINAPI void AddDeviceInterface(const DeviceInterfaceInfo& info, std::shared_ptr<InterfaceDriver> driver);
// False for a path that is not registered.
NIVRA_WINAPI bool RemoveDeviceInterface(const std::wstring& path);
// The registered interfaces in registration order.
NIVRA_WINAPI std::vector<DeviceInterfaceInfo> DeviceInterfaces();

// A device that a bus driver reported, with the identities the PnP manager asked it
// for. Its node is present until the bus reports it missing and then stays as a
// phantom, as on Windows. A device installed by a driver package (its hardware id
// matches a model of the package's INF) gets the class and driver key of that
// package. A device with a function driver of the machine gets it loaded:
// "NivraVUSB\NivraVad" is the virtual audio device (sim/Audio.h), with the
// interface "\\?\" + the instance id with '#' for '\' + "#{bc22ec85-...}".
struct ReportedDevice {
    std::wstring instanceId;
    std::wstring parent;
    std::vector<std::wstring> hardwareIds;
    std::vector<std::wstring> compatibleIds;
    std::wstring description;
    std::wstring location;
    // GUID text; none when empty.
    std::string containerId;
};
NIVRA_WINAPI void ReportDeviceArrived(const ReportedDevice& device);
NIVRA_WINAPI void ReportDeviceMissing(const std::wstring& instanceId);
// The path of a device's interface of a class, as Windows forms it.
NIVRA_WINAPI std::wstring InterfacePath(const std::wstring& instanceId, const std::string& interfaceClass);

}  // namespace sim
