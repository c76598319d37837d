#pragma once
// Creates (or opens) the installer's machine-wide named event and waits for it on
// a thread of its own; a signal calls the callback once with InstallerShutdown.
//
// Threads: Initialize, Start and Stop on one thread (the JavaScript thread); the
// worker is the only thread that calls the callback. Stop joins the worker, so no
// callback follows it.
#include "NativeUtilsDefinitions.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace Nivra::NativeUtils {

class AppSignalMonitor {
public:
    static constexpr wchar_t kEventName[] = L"Global\\NivraEvent4Inst_9CCD276D-F267-4E07-BCD9-8F34473412C2";
    // Built-in users may wait on and signal it (synchronise and modify state).
    static constexpr wchar_t kEventSecurity[] = L"D:(A;; 0x00100002;;; BU)";

    AppSignalMonitor() = default;
    ~AppSignalMonitor();
    AppSignalMonitor(const AppSignalMonitor&) = delete;
    AppSignalMonitor& operator=(const AppSignalMonitor&) = delete;

    // True when both events exist.
    bool Initialize();
    // False when the worker could not be started.
    bool Start(AppControlEventCallback callback);
    void Stop();

private:
    static HANDLE CreateAppEvent();
    void SignalMonitorWorker();

    HANDLE installerEvent = nullptr;
    HANDLE stopEvent = nullptr;
    std::atomic<bool> stopFlag{false};
    std::thread worker;
    AppControlEventCallback callback;
};

}  // namespace Nivra::NativeUtils
