#include "win/Win32ConditionVariable.h"

#include "Logging/Logging.h"

#include <synchapi.h>

namespace Nivra::MediaSP::Win {

Win32ConditionVariable::Win32ConditionVariable()
    : event(CreateEventExA(nullptr, nullptr, 0, EVENT_MODIFY_STATE | SYNCHRONIZE)) {}

Win32ConditionVariable::~Win32ConditionVariable() { CloseHandle(event); }

bool Win32ConditionVariable::Wait(DWORD milliseconds) {
    const DWORD status = WaitForSingleObject(event, milliseconds == 0 ? INFINITE : milliseconds);
    if (status == WAIT_OBJECT_0) {
        return true;
    }
    NIVRA_LOG_DEBUG("Failed to wait for event: Status: {}, Error: {}", status, GetLastError());
    return false;
}

BOOL Win32ConditionVariable::Notify() { return SetEvent(event); }

}  // namespace Nivra::MediaSP::Win
