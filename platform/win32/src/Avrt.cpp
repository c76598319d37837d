/*
 * Hands out running numbers as multimedia task handles without changing the thread's scheduling or
 * recording which handles are open.
 */
#include <avrt.h>
#include <sim/Faults.h>

#include <atomic>
#include <cstdint>

namespace {

// Handles are running numbers, so two registrations never share one.
std::atomic<std::uintptr_t> nextTask{1};

}  // namespace

extern "C" {

HANDLE WINAPI AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex) {
    if (sim::ApiShouldFail("AvSetMmThreadCharacteristicsA")) {
        return nullptr;
    }
    if (taskName == nullptr || taskIndex == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::uintptr_t task = nextTask.fetch_add(1, std::memory_order_relaxed);
    // Only a zero index is filled in: a first call gives handle 1 and index 1, and a second call
    // passing that index gets handle 2.
    if (*taskIndex == 0) {
        *taskIndex = static_cast<DWORD>(task);
    }
    return reinterpret_cast<HANDLE>(task);
}

BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE avrtHandle) {
    if (avrtHandle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
}
