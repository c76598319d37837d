#include <windows.h>

#include <psapi.h>
#include <sim/Faults.h>

#include <malloc.h>

extern "C" {

BOOL WINAPI K32EmptyWorkingSet(HANDLE process) {
    if (sim::ApiShouldFail("K32EmptyWorkingSet")) {
        return FALSE;
    }
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The closest thing here to giving pages back: the heap's unused memory.
    malloc_trim(0);
    return TRUE;
}
}
