#pragma once
// Owners that close a system handle on every path out of a scope.
#include <windows.h>

#include <winnt.h>
#include <winreg.h>
#include <winsvc.h>

#include <memory>
#include <type_traits>

namespace Nivra::NativeUtils::Win {

struct RegKeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
struct EventLogCloser {
    void operator()(void* log) const { CloseEventLog(log); }
};
struct ServiceHandleCloser {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
struct HandleCloser {
    void operator()(void* handle) const { CloseHandle(handle); }
};

using ScopedRegKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegKeyCloser>;
using ScopedEventLog = std::unique_ptr<void, EventLogCloser>;
using ScopedServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;
using ScopedHandle = std::unique_ptr<void, HandleCloser>;

// Opens a key for reading, or gives an empty owner.
inline ScopedRegKey OpenRegKey(HKEY root, const wchar_t* path, REGSAM access = KEY_READ) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, access, &key) != ERROR_SUCCESS) {
        return ScopedRegKey();
    }
    return ScopedRegKey(key);
}

}  // namespace Nivra::NativeUtils::Win
