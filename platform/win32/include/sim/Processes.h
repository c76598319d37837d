#pragma once
// Control of the simulated machine's process table for tests: the processes that
// OpenProcess finds, with their image paths (processthreadsapi.h). A world's
// "processes" with an "image" are added here.
//
// Threads: any call on any thread.
#include <windows.h>

#include <string>

namespace sim {

struct ProcessConfig {
    DWORD processId = 0;
    // The Win32 form of the executable's path, for example "C:\Apps\App.exe".
    std::wstring imagePath;
    // OpenProcess refuses it with ERROR_ACCESS_DENIED, as for a protected process.
    bool protectedProcess = false;
    // What WMI's Win32_Process reports; none when empty.
    std::wstring commandLine{};
};

// Adds the process, or replaces the one of that id; a new id is a process start
// for WMI's creation events (sim/Wmi.h).
NIVRA_WINAPI void AddProcess(const ProcessConfig& process);
// The process ends: OpenProcess no longer finds it, and its open handles answer
// no image path.
NIVRA_WINAPI bool RemoveProcess(DWORD processId);

}  // namespace sim
