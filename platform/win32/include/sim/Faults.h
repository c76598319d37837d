#pragma once
// Control of the simulated machine for tests: make a named system call fail.
// A failing call sets the given last error and reports failure as that call does
// on Windows, until the failure is cleared.
#include <windows.h>

namespace sim {

NIVRA_WINAPI void FailApi(const char* apiName, DWORD lastError);
NIVRA_WINAPI void ClearApiFailure(const char* apiName);
NIVRA_WINAPI void ClearApiFailures();

// Used by the stand-in calls: true when the named call must fail; the last error
// has then been set.
NIVRA_WINAPI bool ApiShouldFail(const char* apiName);

}  // namespace sim
