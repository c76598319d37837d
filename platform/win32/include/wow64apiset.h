#pragma once
// The process and native machine types. The native machine is the real one
// (x86-64 or ARM64) unless the world names another.
#include <windows.h>

using USHORT = std::uint16_t;

constexpr USHORT IMAGE_FILE_MACHINE_UNKNOWN = 0;
constexpr USHORT IMAGE_FILE_MACHINE_I386 = 0x014c;
constexpr USHORT IMAGE_FILE_MACHINE_AMD64 = 0x8664;
constexpr USHORT IMAGE_FILE_MACHINE_ARM64 = 0xAA64;

extern "C" {
// The process machine is IMAGE_FILE_MACHINE_UNKNOWN: a native process. Only the
// current process is served (ERROR_INVALID_HANDLE otherwise).
NIVRA_WINAPI BOOL WINAPI IsWow64Process2(HANDLE process, USHORT* processMachine, USHORT* nativeMachine);
}
