// The framework loader of a driver's service binary on the simulated machine: setup
// starts the service through these two exports, which bind the driver's DriverEntry
// to a framework of its own with the machine's PnP manager (sim/SimulatedPnp.h).
// Built into the service binary, beside the driver.
#include <memory>
#include <mutex>

#include "sim/Kmdf.h"
#include "sim/SimulatedPnp.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace {

std::mutex g_mutex;
std::unique_ptr<sim::kmdf::Machine> g_machine;
std::unique_ptr<sim::kmdf::SimulatedPnp> g_pnp;

void unloadLocked() {
    g_pnp.reset();
    g_machine.reset();
}

}  // namespace

// Starts the driver on the root device of that instance id: its status (a driver that
// runs already is stopped first).
extern "C" __attribute__((visibility("default"))) long NivraFxLoadDriver(const wchar_t* rootInstanceId) {
    std::lock_guard lock(g_mutex);
    unloadLocked();
    g_machine = std::make_unique<sim::kmdf::Machine>();
    g_pnp = std::make_unique<sim::kmdf::SimulatedPnp>(*g_machine, rootInstanceId != nullptr ? rootInstanceId : L"");
    const NTSTATUS status = g_machine->loadDriver(DriverEntry);
    if (!NT_SUCCESS(status))
        unloadLocked();
    return status;
}

extern "C" __attribute__((visibility("default"))) void NivraFxUnloadDriver() {
    std::lock_guard lock(g_mutex);
    unloadLocked();
}
