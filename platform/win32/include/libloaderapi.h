#pragma once
// The module loader of the simulated machine: "kernel32.dll" and "powrprof.dll"
// with the functions that this machine serves through GetProcAddress. A test can
// take a function out of the table (sim::RemoveModuleFunction) or the whole module
// (sim::RemoveModule), as an older Windows lacks them.
#include <windows.h>

using HINSTANCE = HMODULE;
using FARPROC = std::intptr_t (*)();

// The reasons the loader calls a library's entry point (DllMain) with.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;

extern "C" {
// ERROR_MOD_NOT_FOUND for a module this machine does not have. Names compare
// without regard to case. Every load counts; FreeLibrary releases one.
NIVRA_WINAPI HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
NIVRA_WINAPI BOOL WINAPI FreeLibrary(HMODULE module);
// ERROR_PROC_NOT_FOUND for a function the module does not export.
NIVRA_WINAPI FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
// The library gets no thread attach and detach calls: this machine makes none.
// FALSE with ERROR_INVALID_HANDLE for no module.
NIVRA_WINAPI BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);
}
