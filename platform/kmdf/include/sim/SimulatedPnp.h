#pragma once
// The PnP manager of the simulated Windows machine for a driver loaded through the
// framework: the driver's children become device nodes of the machine's device tree
// (reported through sim/DeviceInterfaces.h, which loads the machine's function
// drivers on them) and its device interfaces entries of the machine's interface
// registry, so that CreateFile, DeviceIoControl and CloseHandle on an interface's
// path reach the framework as a file create, an I/O control and a close.
//
// A HID child ("USB\VID_..." with a HID compatible id) gets the HID stack stand-in
// bound to it; its interface of class {4d1e55b2-f16f-11cf-88cb-001111000030} on the
// child's node reads the input reports the stack received, in order, one per read
// (a read waits up to ten seconds for the next).
//
// Threads: the listener calls come on the driver's threads; the interfaces are
// called on any thread. Destruction reports every child missing and takes the
// interfaces away; handles still open then fail with ERROR_DEVICE_NOT_CONNECTED.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sim/HidStack.h"
#include "sim/Kmdf.h"

namespace sim::kmdf {

class SimulatedPnp : public PnpListener {
public:
    SimulatedPnp(Machine& machine, std::wstring rootInstanceId);
    ~SimulatedPnp() override;
    SimulatedPnp(const SimulatedPnp&) = delete;
    SimulatedPnp& operator=(const SimulatedPnp&) = delete;

    void childArrived(const ChildInfo& child) override;
    void childRemoved(const ChildInfo& child) override;
    void interfaceRegistered(WDFDEVICE device, const GUID& interfaceClass) override;

    class Files;

private:
    std::wstring instanceOf(WDFDEVICE device) const;

    Machine& m_machine;
    const std::wstring m_root;
    std::shared_ptr<Files> m_files;
};

}  // namespace sim::kmdf
