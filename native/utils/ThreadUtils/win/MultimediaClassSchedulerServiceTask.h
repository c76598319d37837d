#pragma once
// Registers the calling thread with the Multimedia Class Scheduler Service as an
// "Audio" task, and reverts that registration.
//
// Threads: a registration belongs to the thread that made it, so Initialize and
// Release are called on that thread; an instance is not shared between threads.
#include <windows.h>

#include <cstdint>

namespace Nivra::Utils {

class MultimediaClassSchedulerServiceTask {
public:
    // 0 registered, 1 the service refused (logged), 2 already registered (warned).
    std::uint8_t Initialize();
    // Warns when there is no registration to revert.
    void Release();

private:
    HANDLE m_taskHandle = nullptr;
    // The service requires 0 on a thread's first registration.
    DWORD m_taskIndex = 0;
};

}  // namespace Nivra::Utils
