#pragma once
// SetupAPI over the simulated machine's device tree (see sim/DeviceTree.h): device
// information sets and their devices' registry properties and keys, the removal of
// devices, the setup text log (read by tests through sim/DriverPackage.h), and INF
// files.
//
// Device registry properties are REG_SZ or REG_MULTI_SZ in UTF-16, as the registry
// keeps strings (see sim/Registry.h); a device's driver key is HKLM\SYSTEM\CurrentControlSet\Control\Class\ and
// its "Driver" property, its device key HKLM\SYSTEM\CurrentControlSet\Enum\ and its
// instance id, then "Device Parameters".
//
// INF files: sections of lines, "key = field, field" or "field, field"; ';' starts
// a comment, double quotes keep commas, %name% is replaced from [Strings]. Field 0
// of a line is its key. A path's '\' separators are the machine's own; the machine's
// Windows folder (SHGetFolderPathW, CSIDL_WINDOWS) is "C:\Windows", and its INF
// folder holds the INF files of the installed driver packages.
//
// Threads: any call on any thread; one set or INF handle at a time per thread.
#include <windows.h>
#include <windef.h>
#include <winreg.h>

using HDEVINFO = void*;
using HINF = void*;
using DI_FUNCTION = UINT;
using SP_LOG_TOKEN = std::uint64_t;
using PSP_LOG_TOKEN = SP_LOG_TOKEN*;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

struct INFCONTEXT {
    PVOID Inf;
    PVOID CurrentInf;
    UINT Section;
    UINT Line;
};
using PINFCONTEXT = INFCONTEXT*;

// What setup passes a co-installer with each install function.
struct COINSTALLER_CONTEXT_DATA {
    BOOL PostProcessing;
    DWORD InstallResult;
    PVOID PrivateData;
};
using PCOINSTALLER_CONTEXT_DATA = COINSTALLER_CONTEXT_DATA*;

constexpr DI_FUNCTION DIF_SELECTDEVICE = 0x01;
constexpr DI_FUNCTION DIF_INSTALLDEVICE = 0x02;
constexpr DI_FUNCTION DIF_REMOVE = 0x05;
constexpr DI_FUNCTION DIF_REGISTER_COINSTALLERS = 0x22;
constexpr DI_FUNCTION DIF_INSTALLDEVICEFILES = 0x23;
constexpr DWORD ERROR_DI_POSTPROCESSING_REQUIRED = 0xE0000230;

constexpr DWORD DIGCF_DEFAULT = 0x01;
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_ALLCLASSES = 0x04;
constexpr DWORD DIGCF_PROFILE = 0x08;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

constexpr DWORD SPDRP_DEVICEDESC = 0x00;
constexpr DWORD SPDRP_HARDWAREID = 0x01;
constexpr DWORD SPDRP_COMPATIBLEIDS = 0x02;
constexpr DWORD SPDRP_SERVICE = 0x04;
constexpr DWORD SPDRP_CLASS = 0x07;
constexpr DWORD SPDRP_CLASSGUID = 0x08;
constexpr DWORD SPDRP_DRIVER = 0x09;
constexpr DWORD SPDRP_MFG = 0x0B;
constexpr DWORD SPDRP_FRIENDLYNAME = 0x0C;
constexpr DWORD SPDRP_LOCATION_INFORMATION = 0x0D;
constexpr DWORD SPDRP_ENUMERATOR_NAME = 0x16;

constexpr DWORD DICS_FLAG_GLOBAL = 0x1;
constexpr DWORD DICS_FLAG_CONFIGSPECIFIC = 0x2;
constexpr DWORD DIREG_DEV = 0x1;
constexpr DWORD DIREG_DRV = 0x2;

constexpr DWORD INF_STYLE_OLDNT = 0x1;
constexpr DWORD INF_STYLE_WIN4 = 0x2;

// Setup text log: a category and flags (an event level, optionally a time stamp).
constexpr DWORD TXTLOG_ERROR = 0x1;
constexpr DWORD TXTLOG_WARNING = 0x2;
constexpr DWORD TXTLOG_SYSTEM_STATE_CHANGE = 0x3;
constexpr DWORD TXTLOG_SUMMARY = 0x4;
constexpr DWORD TXTLOG_DETAILS = 0x5;
constexpr DWORD TXTLOG_VERBOSE = 0x6;
constexpr DWORD TXTLOG_VERY_VERBOSE = 0x7;
constexpr DWORD TXTLOG_TIMESTAMP = 0x10000;
constexpr DWORD TXTLOG_DEVINST = 0x00000001;
constexpr DWORD TXTLOG_INSTALLER = 0x40000000;
constexpr SP_LOG_TOKEN LOGTOKEN_NO_LOG = 0xFFFFFFFFFFFFFFFEull;

constexpr std::uint32_t ERROR_INVALID_USER_BUFFER = 1784;
constexpr std::uint32_t ERROR_SECTION_NOT_FOUND = 0xE0000101;
constexpr std::uint32_t ERROR_LINE_NOT_FOUND = 0xE0000102;
constexpr std::uint32_t ERROR_KEY_DOES_NOT_EXIST = 0xE0000204;
constexpr std::uint32_t ERROR_NO_SUCH_DEVINST = 0xE000020B;

#define INVALID_HANDLE_VALUE_HKEY (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(-1)))

extern "C" {
// The devices of the class (every class with DIGCF_ALLCLASSES) whose enumerator is
// the given one (an enumerator name, or an instance id, compared without case), the
// present ones only with DIGCF_PRESENT. INVALID_HANDLE_VALUE with the error when the
// flags ask for what the machine does not list (DIGCF_DEVICEINTERFACE, DIGCF_PROFILE).
NIVRA_WINAPI HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags);
NIVRA_WINAPI HDEVINFO WINAPI SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);
NIVRA_WINAPI BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set);
// FALSE with ERROR_NO_MORE_ITEMS past the last device; ERROR_INVALID_USER_BUFFER for
// a wrong cbSize.
NIVRA_WINAPI BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data);
// Adds the device of the instance id to the set (ERROR_NO_SUCH_DEVINST when the tree
// has no such node); data, when given, receives it.
NIVRA_WINAPI BOOL WINAPI SetupDiOpenDeviceInfoW(HDEVINFO set, PCWSTR instanceId, HWND parent, DWORD flags,
                                                PSP_DEVINFO_DATA data);
NIVRA_WINAPI BOOL WINAPI SetupDiOpenDeviceInfoA(HDEVINFO set, LPCSTR instanceId, HWND parent, DWORD flags,
                                                PSP_DEVINFO_DATA data);
NIVRA_WINAPI BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO set, PSP_DEVINFO_DATA data, PWSTR id, DWORD idSize,
                                                     PDWORD requiredSize);
// ERROR_INVALID_DATA for a property the device does not have; ERROR_INSUFFICIENT_BUFFER
// (with the required size in bytes) when the buffer is too small.
NIVRA_WINAPI BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property,
                                                           PDWORD regDataType, PBYTE buffer, DWORD bufferSize,
                                                           PDWORD requiredSize);
// The device's driver or device key; INVALID_HANDLE_VALUE (as an HKEY) with
// ERROR_KEY_DOES_NOT_EXIST when it has none.
NIVRA_WINAPI HKEY WINAPI SetupDiOpenDevRegKey(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD scope, DWORD hwProfile,
                                              DWORD keyType, REGSAM desired);

NIVRA_WINAPI SP_LOG_TOKEN WINAPI SetupGetThreadLogToken();
NIVRA_WINAPI void WINAPI SetupSetThreadLogToken(SP_LOG_TOKEN token);
// printf-style, narrow.
NIVRA_WINAPI void SetupWriteTextLog(SP_LOG_TOKEN token, DWORD category, DWORD flags, LPCSTR format, ...);

// INVALID_HANDLE_VALUE with the error (ERROR_FILE_NOT_FOUND, or ERROR_INVALID_DATA
// with the line in errorLine for a malformed file).
NIVRA_WINAPI HINF WINAPI SetupOpenInfFileW(PCWSTR fileName, PCWSTR infClass, DWORD infStyle, UINT* errorLine);
NIVRA_WINAPI void WINAPI SetupCloseInfFile(HINF inf);
// The first line of the section (with that key, without case, when key is given):
// FALSE with ERROR_SECTION_NOT_FOUND or ERROR_LINE_NOT_FOUND.
NIVRA_WINAPI BOOL WINAPI SetupFindFirstLineW(HINF inf, PCWSTR section, PCWSTR key, PINFCONTEXT context);
NIVRA_WINAPI BOOL WINAPI SetupFindNextLine(PINFCONTEXT contextIn, PINFCONTEXT contextOut);
NIVRA_WINAPI DWORD WINAPI SetupGetFieldCount(PINFCONTEXT context);
// Field 0 is the line's key. ERROR_INVALID_PARAMETER past the last field;
// ERROR_INSUFFICIENT_BUFFER when the text and its NUL do not fit (size in characters).
NIVRA_WINAPI BOOL WINAPI SetupGetStringFieldW(PINFCONTEXT context, DWORD fieldIndex, PWSTR buffer, DWORD bufferSize,
                                              PDWORD requiredSize);
}
