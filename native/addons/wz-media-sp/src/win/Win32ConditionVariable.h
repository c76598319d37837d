#pragma once
// A Windows auto-reset event: one Notify releases one Wait.
//
// Threads: Wait, Notify and GetHandle on any thread.
#include "NonCopyable.h"

#include <windows.h>

namespace Nivra::MediaSP::Win {

class Win32ConditionVariable : Utils::NonCopyable, Utils::NonMovable {
public:
    Win32ConditionVariable();
    ~Win32ConditionVariable();

    // 0 waits without limit. False (after a debug line) on time-out or failure.
    bool Wait(DWORD milliseconds);
    BOOL Notify();
    HANDLE GetHandle() const { return event; }

private:
    HANDLE event;
};

}  // namespace Nivra::MediaSP::Win
