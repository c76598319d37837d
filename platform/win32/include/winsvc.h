#pragma once
// The service control manager of the simulated machine: the services the world
// lists, each in a current state.
#include <windows.h>

using SC_HANDLE = struct SC_HANDLE__*;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;

constexpr std::uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

extern "C" {
// Only the local machine (a null or empty name) and the active database are served.
NIVRA_WINAPI SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);
// Names compare without regard to case; ERROR_SERVICE_DOES_NOT_EXIST otherwise.
NIVRA_WINAPI SC_HANDLE WINAPI OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
NIVRA_WINAPI BOOL WINAPI QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
NIVRA_WINAPI BOOL WINAPI CloseServiceHandle(SC_HANDLE handle);
}
