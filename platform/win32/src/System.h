#pragma once
// What the system surfaces of the simulated machine (registry, event logs,
// services, displays, shell, power, performance, processes, module loader,
// security descriptors) share among themselves.
#include <windows.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sim::detail {

// Code points to UTF-16 code units (surrogate pairs above U+FFFF) and back (a lone
// surrogate becomes U+FFFD).
std::u16string ToUtf16(const std::wstring& text);
std::wstring FromUtf16(const char16_t* units, std::size_t count);
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

// ASCII letters compare without case, as the registry and the service manager
// compare names.
struct CaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);

// The world's system sections (SystemWorld.cpp): each surface is reset, then set
// from its section when the world has one.
void LoadSystemWorld(const nlohmann::json& world);
// The world's "wmi" section (Wbem.cpp), after its tables were emptied.
void LoadWmiWorld(const nlohmann::json& world);

// Process handles live in the machine's handle table (Handles.cpp), so that
// CloseHandle closes them.
HANDLE AddProcessHandle(DWORD processId);
bool ProcessOfHandle(HANDLE handle, DWORD& processId);

// The world's "userProfile" and "trustedRoots" (SecurityWorld.cpp), relative to
// the world file's folder; reset first, as the other sections are.
void LoadSecurityWorld(const nlohmann::json& world, const std::string& baseFolder);
// The root certificates (PEM files) that the world adds to the machine's own.
std::vector<std::string> WorldTrustedRoots();

// Memory of LocalAlloc (LocalMemory.cpp); false with ERROR_INVALID_HANDLE for
// anything else.
bool FreeLocalMemory(PVOID memory);

// Named events (Handles.cpp) keep the DACL they were created with (Security.cpp).
void NoteNamedEventSecurity(const std::wstring& name, PVOID descriptor);

}  // namespace sim::detail
