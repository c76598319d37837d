/*
 * Answers basic Win32 process and error calls on Linux and keeps the process-wide table of
 * configured faults. Simulated functions ask the table by name before doing their work. Plain API
 * faults set the calling thread's last error, while COM faults are handed back as an HRESULT. A
 * fault stays in force until it is cleared.
 */
#include <windows.h>

#include <sim/Faults.h>

#include <map>
#include <mutex>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One value per thread, as on Windows, so a failure on one thread does not disturb another's
// GetLastError.
thread_local DWORD lastError = ERROR_SUCCESS;

struct FaultTable {
    std::mutex mutex;
    // The transparent comparator lets lookups use a string_view without building a std::string.
    std::map<std::string, DWORD, std::less<>> failures;
    std::map<std::string, HRESULT, std::less<>> comFailures;
};

// Never destroyed, like the machine's other process-wide state: every call looks
// here, also the calls of users that end while the process exits.
FaultTable& Faults() {
    static FaultTable& table = *new FaultTable;
    return table;
}

}  // namespace

extern "C" {

DWORD WINAPI GetLastError() { return lastError; }

void WINAPI SetLastError(DWORD error) { lastError = error; }

// The pseudo handle for the current process, which has the value -1 on Windows too.
HANDLE WINAPI GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
}

namespace sim {

void FailApi(const char* apiName, DWORD error) {
    auto& table = Faults();
    std::lock_guard lock(table.mutex);
    // Assigning replaces an earlier fault for the same name.
    table.failures[apiName] = error;
}

void ClearApiFailure(const char* apiName) {
    auto& table = Faults();
    std::lock_guard lock(table.mutex);
    table.failures.erase(std::string(apiName));
}

// Empties both tables, COM faults included.
void ClearApiFailures() {
    auto& table = Faults();
    std::lock_guard lock(table.mutex);
    table.failures.clear();
    table.comFailures.clear();
}

bool ApiShouldFail(const char* apiName) {
    auto& table = Faults();
    std::lock_guard lock(table.mutex);
    auto it = table.failures.find(std::string_view(apiName));
    if (it == table.failures.end()) {
        return false;
    }
    // Sets the error itself, so callers just return their failure value. Without a fault the last
    // error stays untouched.
    SetLastError(it->second);
    return true;
}

void FailComCall(const char* methodName, HRESULT result) {
    auto& table = Faults();
    std::lock_guard lock(table.mutex);
    table.comFailures[methodName] = result;
}

void ClearComFailure(const char* methodName) {
    auto& table = Faults();
    std::lock_guard lock(table.mutex);
    table.comFailures.erase(std::string(methodName));
}

std::optional<HRESULT> ComCallFault(const char* methodName) {
    auto& table = Faults();
    std::lock_guard lock(table.mutex);
    auto it = table.comFailures.find(std::string_view(methodName));
    if (it == table.comFailures.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace sim
