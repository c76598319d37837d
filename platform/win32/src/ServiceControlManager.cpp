// The service control manager of the simulated machine.
#include "Internal.h"
#include "System.h"

#include <sim/Faults.h>
#include <sim/System.h>
#include <winsvc.h>

#include <map>
#include <mutex>
#include <set>

namespace {

// For a manager handle the service name stays empty; for a service handle it is the key into
// states.
struct Handle {
    bool isManager = false;
    std::wstring service;
};

// One mutex guards both containers. A handle counts as valid only while its pointer is in handles,
// and the functions test that before they read through it.
struct Services {
    std::mutex mutex;
    std::map<std::wstring, DWORD, sim::detail::CaseLess> states;
    std::set<Handle*> handles;
};

Services& All() {
    // The world of NIVRA_SIM_WORLD is in place before the first call is served.
    sim::detail::EnsureWorld();
    // Never destroyed, so handles can still be closed while the process shuts down.
    static Services& services = *new Services;
    return services;
}

}  // namespace

extern "C" {

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD) {
    if (sim::ApiShouldFail("OpenSCManagerW")) {
        return nullptr;
    }
    // Null and empty both mean the local machine and the default database; any other name is
    // refused, even one that would name this machine.
    if ((machineName != nullptr && machineName[0] != L'\0') || (databaseName != nullptr && databaseName[0] != L'\0')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& all = All();
    std::lock_guard lock(all.mutex);
    auto* handle = new Handle{true, {}};
    all.handles.insert(handle);
    return reinterpret_cast<SC_HANDLE>(handle);
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD) {
    if (sim::ApiShouldFail("OpenServiceW")) {
        return nullptr;
    }
    auto& all = All();
    std::lock_guard lock(all.mutex);
    auto* owner = reinterpret_cast<Handle*>(manager);
    // The membership test comes first, so a closed or foreign pointer is not dereferenced. A
    // service handle passed as the manager fails with the same error.
    if (all.handles.count(owner) == 0 || !owner->isManager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (serviceName == nullptr || all.states.count(serviceName) == 0) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    // Stores the name, not the state, so each later query sees what SetServiceState last set.
    auto* handle = new Handle{false, serviceName};
    all.handles.insert(handle);
    return reinterpret_cast<SC_HANDLE>(handle);
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    if (sim::ApiShouldFail("QueryServiceStatus")) {
        return FALSE;
    }
    auto& all = All();
    std::lock_guard lock(all.mutex);
    auto* handle = reinterpret_cast<Handle*>(service);
    if (all.handles.count(handle) == 0 || handle->isManager || status == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto it = all.states.find(handle->service);
    if (it == all.states.end()) {
        // Deleted while open.
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return FALSE;
    }
    *status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, it->second, 0, 0, 0, 0, 0};
    return TRUE;
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) {
    auto& all = All();
    std::lock_guard lock(all.mutex);
    auto* owned = reinterpret_cast<Handle*>(handle);
    // Closing a manager leaves the service handles opened through it valid, as they keep no link
    // to it. A second close of the same handle finds no entry and fails.
    if (all.handles.erase(owned) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete owned;
    return TRUE;
}
}

namespace sim {

void SetServiceState(const std::wstring& name, DWORD state) {
    auto& all = All();
    std::lock_guard lock(all.mutex);
    // Creates the service if the name is new, otherwise changes its state; handles already open on
    // it stay usable.
    all.states[name] = state;
}

void RemoveService(const std::wstring& name) {
    auto& all = All();
    std::lock_guard lock(all.mutex);
    // Open handles are left alone. Their queries fail with ERROR_SERVICE_DOES_NOT_EXIST until the
    // name is added again, and they still have to be closed.
    all.states.erase(name);
}

std::size_t OpenServiceHandles() {
    auto& all = All();
    std::lock_guard lock(all.mutex);
    // Counts manager and service handles together.
    return all.handles.size();
}

namespace detail {
void ResetServices() {
    auto& all = All();
    std::lock_guard lock(all.mutex);
    // Clears the services but keeps the handles, since their owners may still close them.
    all.states.clear();
}
}  // namespace detail

}  // namespace sim
