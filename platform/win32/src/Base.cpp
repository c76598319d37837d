#include <windows.h>

#include <sim/Faults.h>

#include <map>
#include <mutex>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

struct FaultTable {
    std::mutex mutex;
    std::map<std::string, DWORD, std::less<>> failures;
};

FaultTable& Faults() {
    static FaultTable table;
    return table;
}

}  // namespace

extern "C" {

DWORD WINAPI GetLastError() { return lastError; }

void WINAPI SetLastError(DWORD error) { lastError = error; }

HANDLE WINAPI GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }
}

namespace sim {

void FailApi(const char* apiName, DWORD error) {
    auto& table = Faults();
    std::lock_guard lock(table.mutex);
    table.failures[apiName] = error;
}

void ClearApiFailure(const char* apiName) {
    auto& table = Faults();
    std::lock_guard lock(table.mutex);
    table.failures.erase(std::string(apiName));
}

void ClearApiFailures() {
    auto& table = Faults();
    std::lock_guard lock(table.mutex);
    table.failures.clear();
}

bool ApiShouldFail(const char* apiName) {
    auto& table = Faults();
    std::lock_guard lock(table.mutex);
    auto it = table.failures.find(std::string_view(apiName));
    if (it == table.failures.end()) {
        return false;
    }
    SetLastError(it->second);
    return true;
}

}  // namespace sim
