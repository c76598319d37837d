// The process table: OpenProcess and the image path of an opened process.
#include "Internal.h"

#include <processthreadsapi.h>
#include <sim/Processes.h>

namespace sim::detail {
namespace {

struct Table {
    std::mutex mutex;
    std::map<DWORD, ProcessConfig> processes;
};

Table& Processes() {
    static Table& table = *new Table;
    return table;
}

}  // namespace

void ResetProcesses() {
    auto& table = Processes();
    std::lock_guard lock(table.mutex);
    table.processes.clear();
}

}  // namespace sim::detail

namespace sim {

void AddProcess(const ProcessConfig& process) {
    auto& table = detail::Processes();
    std::lock_guard lock(table.mutex);
    table.processes[process.processId] = process;
}

bool RemoveProcess(DWORD processId) {
    auto& table = detail::Processes();
    std::lock_guard lock(table.mutex);
    return table.processes.erase(processId) != 0;
}

}  // namespace sim

extern "C" {

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD processId) {
    if (sim::ApiShouldFail("OpenProcess")) {
        return nullptr;
    }
    {
        auto& table = sim::detail::Processes();
        std::lock_guard lock(table.mutex);
        auto found = table.processes.find(processId);
        if (found == table.processes.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (found->second.protectedProcess) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    return sim::detail::AddProcessHandle(processId);
}

BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, PDWORD size) {
    if (sim::ApiShouldFail("QueryFullProcessImageNameW")) {
        return FALSE;
    }
    if (exeName == nullptr || size == nullptr || (flags & ~PROCESS_NAME_NATIVE) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD processId = 0;
    if (!sim::detail::ProcessOfHandle(process, &processId)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::wstring path;
    {
        auto& table = sim::detail::Processes();
        std::lock_guard lock(table.mutex);
        auto found = table.processes.find(processId);
        if (found == table.processes.end()) {
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        path = found->second.imagePath;
    }
    if (path.size() + 1 > *size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::wmemcpy(exeName, path.c_str(), path.size() + 1);
    *size = static_cast<DWORD>(path.size());
    return TRUE;
}
}
