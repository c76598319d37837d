#pragma once
// Device-interface lists of the Configuration Manager. The machine registers the
// interfaces of the virtual audio device (see sim/Audio.h).
#include <windows.h>

using CONFIGRET = DWORD;
using DEVINSTID_W = WCHAR*;

constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_FAILURE = 0x13;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;

constexpr ULONG CM_GET_DEVICE_INTERFACE_LIST_PRESENT = 0x0;
constexpr ULONG CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES = 0x1;

extern "C" {
// The length in characters of the list of interface paths of the class: each path
// NUL-terminated, the list ended by one more NUL (1 for an empty list).
NIVRA_WINAPI CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW(PULONG length, LPGUID interfaceClassGuid,
                                                                 DEVINSTID_W deviceId, ULONG flags);
// CR_BUFFER_SMALL when the list does not fit the buffer.
NIVRA_WINAPI CONFIGRET WINAPI CM_Get_Device_Interface_ListW(LPGUID interfaceClassGuid, DEVINSTID_W deviceId,
                                                            PZZWSTR buffer, ULONG bufferLength, ULONG flags);
}
