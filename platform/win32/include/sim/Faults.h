#pragma once
// Control of the simulated machine for tests: make a named system call or COM
// method fail.
//
// A failing system call sets the given last error and reports failure as that call
// does on Windows, until the failure is cleared. A failing COM method answers the
// given HRESULT without doing its work (a success code such as S_FALSE is answered
// too, and the method then still does its work). COM methods are named
// "Interface::Method", for example "IMMDevice::Activate"; a method with an index
// argument may also be named with it, as in "IMMDeviceCollection::Item:1".
//
// Threads: any call on any thread.
#include <windows.h>

#include <optional>

namespace sim {

NIVRA_WINAPI void FailApi(const char* apiName, DWORD lastError);
NIVRA_WINAPI void ClearApiFailure(const char* apiName);
// Clears the failures of system calls and of COM methods.
NIVRA_WINAPI void ClearApiFailures();

// Used by the stand-in calls: true when the named call must fail; the last error
// has then been set.
NIVRA_WINAPI bool ApiShouldFail(const char* apiName);

NIVRA_WINAPI void FailComCall(const char* methodName, HRESULT result);
NIVRA_WINAPI void ClearComFailure(const char* methodName);
// Used by the stand-in objects: the result a failing method must answer.
NIVRA_WINAPI std::optional<HRESULT> ComCallFault(const char* methodName);

}  // namespace sim
