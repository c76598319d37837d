// The device co-installer of the virtual bus's driver package. Before setup
// (re)installs the bus it removes what earlier installations left behind: every
// instance of the emulated HID device, every virtual audio device child but the
// present one, and every audio endpoint node named with "Nivra". It writes what it
// does to the setup text log and never fails the installation.
#include <windows.h>

#include <cfgmgr32.h>
#include <devpkey.h>
#include <libloaderapi.h>
#include <newdev.h>
#include <setupapi.h>
#include <stringapiset.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

namespace {

constexpr DWORD kPackageVersion[4] = {3, 0, 1, 1};
// The emulated HID device's hardware id, with the bus's vendor id.
constexpr const char* kHidDeviceId = "USB\\VID_2F6E&PID_0101";
constexpr const char* kAudioDeviceId = "NivraVUSB\\NivraVad";
constexpr const char* kEndpointEnumerator = "SWD\\MMDEVAPI";
// The present audio child's id is kept in this many characters and the NUL.
constexpr std::size_t kPresentIdCharacters = 259;
// An endpoint's name is read into 32 characters (64 bytes of UTF-16 on Windows).
constexpr std::size_t kNameCharacters = 32;

constexpr DWORD kProgress = TXTLOG_TIMESTAMP | TXTLOG_SUMMARY;
constexpr DWORD kFailure = TXTLOG_TIMESTAMP | TXTLOG_ERROR;

void Log(DWORD flags, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    SetupWriteTextLog(SetupGetThreadLogToken(), TXTLOG_INSTALLER, flags, "%s", text);
}

int LastError() { return static_cast<int>(GetLastError()); }

// A device instance id list of the filter, or null after logging the failure (with
// the two messages given) or when it is empty.
std::unique_ptr<char[]> IdList(const char* filter, ULONG flags, const char* sizeFailure, const char* listFailure) {
    ULONG size = 0;
    if (CM_Get_Device_ID_List_SizeA(&size, filter, flags) != CR_SUCCESS) {
        Log(kFailure, sizeFailure, LastError());
        return nullptr;
    }
    if (size < 2) {
        return nullptr;
    }
    std::unique_ptr<char[]> list(new (std::nothrow) char[size]());
    if (!list) {
        return nullptr;
    }
    if (CM_Get_Device_ID_ListA(filter, list.get(), size, flags) != CR_SUCCESS) {
        Log(kFailure, listFailure, LastError());
        return nullptr;
    }
    return list;
}

void RemoveInstance(const char* instanceId) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) {
        Log(kFailure, "*** SetupDiCreateDeviceInfoList failed %d !", LastError());
        return;
    }
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiOpenDeviceInfoA(set, instanceId, nullptr, 0, &data)) {
        // Nothing was opened, so there is nothing to uninstall.
        Log(kFailure, "*** SetupDiOpenDeviceInfo failed with %d !", LastError());
    } else if (DiUninstallDevice(nullptr, set, &data, 0, nullptr)) {
        Log(kProgress, "Removing device instance: %s", instanceId);
    } else {
        Log(kFailure, "*** DiUninstallDevice failed with %d !", LastError());
    }
    SetupDiDestroyDeviceInfoList(set);
}

bool SameId(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
        const char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 'a' + 'A') : *b;
        if (x != y) {
            return false;
        }
    }
    return *a == *b;
}

// Removes every instance of the device id, present or not, but the exception.
void RemoveFamily(const char* deviceId, const char* exception) {
    const auto list = IdList(deviceId, CM_GETIDLIST_FILTER_ENUMERATOR, "*** CM_Get_Device_ID_List_Size failed with %d !",
                             "*** CM_Get_Device_ID_List failed with %d !");
    if (!list) {
        return;
    }
    for (const char* id = list.get(); *id != '\0'; id += std::strlen(id) + 1) {
        if (exception == nullptr || *exception == '\0' || !SameId(id, exception)) {
            Log(kProgress, "Removing Audio Device Instance: %s .", id);
            RemoveInstance(id);
        }
    }
}

// The first present instance of the virtual audio child; empty when there is none.
void FindPresentAudioDevice(char (&present)[kPresentIdCharacters + 1]) {
    present[0] = '\0';
    const auto list = IdList(kAudioDeviceId, CM_GETIDLIST_FILTER_ENUMERATOR | CM_GETIDLIST_FILTER_PRESENT,
                             "*** CM_Get_Device_ID_List_Size with FILTER_PRESENT failed with %d !",
                             "*** CM_Get_Device_ID_List with FILTER_PRESENT failed with %d !");
    if (list) {
        std::snprintf(present, sizeof(present), "%s", list.get());
    }
}

// Removes every audio endpoint node whose name holds "Nivra" (case-sensitive); names
// that do not fit the buffer are passed over.
void RemoveNivraEndpoints() {
    const auto list = IdList(kEndpointEnumerator, CM_GETIDLIST_FILTER_ENUMERATOR,
                             "*** CM_Get_Device_ID_List_Size 3 failed with %d !",
                             "*** CM_Get_Device_ID_List 3 failed with %d !");
    if (!list) {
        return;
    }
    for (const char* id = list.get(); *id != '\0'; id += std::strlen(id) + 1) {
        WCHAR wide[kPresentIdCharacters + 1] = {};
        if (MultiByteToWideChar(CP_ACP, 0, id, -1, wide, static_cast<int>(kPresentIdCharacters + 1)) == 0) {
            continue;
        }
        DEVINST node = 0;
        if (CM_Locate_DevNodeW(&node, wide, CM_LOCATE_DEVNODE_PHANTOM) != CR_SUCCESS) {
            continue;
        }
        WCHAR name[kNameCharacters] = {};
        ULONG size = sizeof(name);
        DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
        if (CM_Get_DevNode_PropertyW(node, &DEVPKEY_NAME, &type, reinterpret_cast<PBYTE>(name), &size, 0) ==
                CR_SUCCESS &&
            type == DEVPROP_TYPE_STRING && std::wcsstr(name, L"Nivra") != nullptr) {
            RemoveInstance(id);
        }
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

__attribute__((visibility("default"))) DWORD WINAPI NivraCoInstaller(DI_FUNCTION installFunction, HDEVINFO,
                                                                     PSP_DEVINFO_DATA,
                                                                     PCOINSTALLER_CONTEXT_DATA context) {
    if (installFunction != DIF_INSTALLDEVICE || context == nullptr || context->PostProcessing) {
        return NO_ERROR;
    }
    Log(kProgress, "Nivra Version: %d.%d.%d.%d .", static_cast<int>(kPackageVersion[0]),
        static_cast<int>(kPackageVersion[1]), static_cast<int>(kPackageVersion[2]),
        static_cast<int>(kPackageVersion[3]));
    RemoveFamily(kHidDeviceId, nullptr);
    char present[kPresentIdCharacters + 1];
    FindPresentAudioDevice(present);
    if (present[0] != '\0') {
        Log(kProgress, "Present Audio device: %s .", present);
    } else {
        Log(kProgress, "Audio device is not present yet");
    }
    RemoveFamily(kAudioDeviceId, present);
    RemoveNivraEndpoints();
    return NO_ERROR;
}
}
