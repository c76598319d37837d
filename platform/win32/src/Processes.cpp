// Processes of the simulated machine: the calling process and one table of the
// world's processes (its "runningProcesses" and the "processes" that give an image),
// which tests change through sim/System.h and sim/Processes.h; the native machine type.
#include "Internal.h"
#include "System.h"

#include <processthreadsapi.h>
#include <psapi.h>
#include <sim/Faults.h>
#include <sim/Processes.h>
#include <sim/System.h>
#include <wow64apiset.h>

#include <filesystem>
#include <mutex>

namespace {

// The mutex guards both other fields. The calling process needs no entry in running, as the calls
// below handle its id themselves.
struct Processes {
    std::mutex mutex;
    std::vector<sim::RunningProcess> running;
    // Empty means the architecture this code was built for, as RealMachine gives it.
    std::optional<USHORT> nativeMachine;
};

Processes& State() {
    // The world of NIVRA_SIM_WORLD is in place before the first call is served.
    sim::detail::EnsureWorld();
    // Allocated once and never freed, so a call made while the process exits still finds it.
    static Processes& processes = *new Processes;
    return processes;
}

USHORT RealMachine() {
#if defined(__aarch64__)
    return IMAGE_FILE_MACHINE_ARM64;
#elif defined(__x86_64__)
    return IMAGE_FILE_MACHINE_AMD64;
#else
    return IMAGE_FILE_MACHINE_UNKNOWN;
#endif
}

}  // namespace

extern "C" {

// Lists the calling process first, then the table in its order. A short buffer is not an error:
// the list is cut to what fits.
BOOL WINAPI K32EnumProcesses(DWORD* processIds, DWORD size, DWORD* bytesReturned) {
    if (sim::ApiShouldFail("K32EnumProcesses")) {
        return FALSE;
    }
    if (processIds == nullptr || bytesReturned == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<DWORD> ids{GetCurrentProcessId()};
    {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        for (const auto& process : state.running) {
            ids.push_back(process.pid);
        }
    }
    // The size is in bytes and rounds down to whole ids: 10 bytes have room for 2. With 4 ids to
    // report, 2 are copied and 8 bytes are returned, so a completely filled buffer tells the
    // caller to retry with a larger one.
    const std::size_t room = size / sizeof(DWORD);
    const std::size_t count = std::min(room, ids.size());
    std::copy(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(count), processIds);
    *bytesReturned = static_cast<DWORD>(count * sizeof(DWORD));
    return TRUE;
}

// The requested access and inheritance are ignored. The own id always passes; any other must be in
// the table and not protected.
HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD processId) {
    if (sim::ApiShouldFail("OpenProcess")) {
        return nullptr;
    }
    if (processId != GetCurrentProcessId()) {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        auto it = std::find_if(state.running.begin(), state.running.end(),
                               [&](const auto& process) { return process.pid == processId; });
        // Id 0 is refused even when the table lists it.
        if (it == state.running.end() || processId == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (it->isProtected) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    return sim::detail::AddProcessHandle(processId);
}

// The handle only leads to a process id; the image is looked up at the time of the call, so a
// process removed after it was opened is noticed here.
BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, PDWORD size) {
    if (sim::ApiShouldFail("QueryFullProcessImageNameW")) {
        return FALSE;
    }
    DWORD processId = 0;
    // The pseudo handle of the current process is not looked up among the opened handles, so it is
    // recognised first.
    if (process == GetCurrentProcess()) {
        processId = GetCurrentProcessId();
    } else if (!sim::detail::ProcessOfHandle(process, processId)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // PROCESS_NAME_NATIVE is accepted but does not change the form of the path.
    if (exeName == nullptr || size == nullptr || (flags & ~PROCESS_NAME_NATIVE) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring image;
    if (processId == GetCurrentProcessId()) {
        std::error_code error;
        // A link that cannot be read gives an empty path, which ends in the same failure as an
        // ended process.
        image = std::filesystem::read_symlink("/proc/self/exe", error).wstring();
    } else {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        for (const auto& running : state.running) {
            if (running.pid == processId) {
                image = running.image;
            }
        }
    }
    if (image.empty()) {
        // A process that has ended since it was opened.
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // The size counts characters with the terminator on the way in and without it on the way out:
    // a path of 10 characters needs 11 and reports 10. When it is too small, the size is left
    // unchanged.
    if (image.size() + 1 > *size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::wmemcpy(exeName, image.c_str(), image.size() + 1);
    *size = static_cast<DWORD>(image.size());
    return TRUE;
}

// Only the calling process can be asked about. IMAGE_FILE_MACHINE_UNKNOWN as the process machine
// means that it does not run under WOW64.
BOOL WINAPI IsWow64Process2(HANDLE process, USHORT* processMachine, USHORT* nativeMachine) {
    if (sim::ApiShouldFail("IsWow64Process2")) {
        return FALSE;
    }
    if (process != GetCurrentProcess() || processMachine == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *processMachine = IMAGE_FILE_MACHINE_UNKNOWN;
    if (nativeMachine != nullptr) {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        *nativeMachine = state.nativeMachine.value_or(RealMachine());
    }
    return TRUE;
}
}

namespace sim {

// Swaps the whole table without reporting any process as started, unlike AddProcess.
void SetRunningProcesses(const std::vector<RunningProcess>& processes) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.running = processes;
}

// An id already in the table has its entry replaced in place and is not reported as started; only
// a new id is.
void AddProcess(const ProcessConfig& process) {
    auto& state = State();
    // The values are matched by position, so this order has to follow RunningProcess.
    const RunningProcess entry{process.processId, process.imagePath, process.protectedProcess, process.commandLine};
    {
        std::lock_guard lock(state.mutex);
        auto it = std::find_if(state.running.begin(), state.running.end(),
                               [&](const auto& running) { return running.pid == process.processId; });
        if (it != state.running.end()) {
            *it = entry;
            return;
        }
        state.running.push_back(entry);
    }
    // Called with the mutex released: it is not recursive, and code reached from here could then
    // read the table through RunningProcesses.
    detail::WmiProcessStarted(entry);
}

// Handles already opened for the id are not touched; asking them for the image name then fails
// with ERROR_GEN_FAILURE.
bool RemoveProcess(DWORD processId) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    const auto before = state.running.size();
    state.running.erase(std::remove_if(state.running.begin(), state.running.end(),
                                       [&](const auto& running) { return running.pid == processId; }),
                        state.running.end());
    return state.running.size() != before;
}

// An empty value goes back to the machine type of the build.
void SetNativeMachine(std::optional<USHORT> machine) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.nativeMachine = machine;
}

}  // namespace sim

namespace sim::detail {

// Returns a copy, so the caller can walk it without the lock while other threads change the table.
std::vector<RunningProcess> RunningProcesses() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.running;
}

void ResetProcesses() {
    SetRunningProcesses({});
}

}  // namespace sim::detail
