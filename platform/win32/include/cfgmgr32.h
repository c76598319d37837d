#pragma once
// The Configuration Manager: device-interface lists (of the machine's interface
// registry, see sim/DeviceInterfaces.h) and the device tree's
// nodes with their typed properties (see sim/DeviceTree.h).
#include <windows.h>
#include <devpropdef.h>

using CONFIGRET = DWORD;
using DEVINSTID_W = WCHAR*;
using DEVINSTID_A = CHAR*;
using PZZSTR = CHAR*;
using DEVINST = DWORD;
using PDEVINST = DEVINST*;

constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_FAILURE = 0x13;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_NO_SUCH_VALUE = 0x25;

// Locating a node: present ones only, or also the phantoms (known, not present).
constexpr ULONG CM_LOCATE_DEVNODE_NORMAL = 0x0;
constexpr ULONG CM_LOCATE_DEVNODE_PHANTOM = 0x1;

// Device instance id lists: every node, the instances of an enumerator (a name such as
// "USB", or an enumerator and device id such as "USB\VID_2F6E&PID_0101"), of a
// service, and optionally present ones only.
constexpr ULONG CM_GETIDLIST_FILTER_NONE = 0x0;
constexpr ULONG CM_GETIDLIST_FILTER_ENUMERATOR = 0x1;
constexpr ULONG CM_GETIDLIST_FILTER_SERVICE = 0x2;
constexpr ULONG CM_GETIDLIST_FILTER_PRESENT = 0x100;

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
// The same in narrow characters (each path's characters beyond ASCII become '?').
NIVRA_WINAPI CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeA(PULONG length, LPGUID interfaceClassGuid,
                                                                 DEVINSTID_A deviceId, ULONG flags);
NIVRA_WINAPI CONFIGRET WINAPI CM_Get_Device_Interface_ListA(LPGUID interfaceClassGuid, DEVINSTID_A deviceId,
                                                            PZZSTR buffer, ULONG bufferLength, ULONG flags);
// The length in characters of the list of instance ids that the filter picks, each
// NUL-terminated, the list ended by one more NUL.
NIVRA_WINAPI CONFIGRET WINAPI CM_Get_Device_ID_List_SizeW(PULONG length, PCWSTR filter, ULONG flags);
NIVRA_WINAPI CONFIGRET WINAPI CM_Get_Device_ID_ListW(PCWSTR filter, PZZWSTR buffer, ULONG bufferLength, ULONG flags);
NIVRA_WINAPI CONFIGRET WINAPI CM_Get_Device_ID_List_SizeA(PULONG length, LPCSTR filter, ULONG flags);
NIVRA_WINAPI CONFIGRET WINAPI CM_Get_Device_ID_ListA(LPCSTR filter, PZZSTR buffer, ULONG bufferLength, ULONG flags);
// The node of an instance id (compared without regard to case); CR_NO_SUCH_DEVNODE
// for an unknown id or, without CM_LOCATE_DEVNODE_PHANTOM, one that is not present.
NIVRA_WINAPI CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags);
// A property of a node. Sizes are in bytes; strings are NUL-terminated WCHAR
// text, so a string of n characters takes (n + 1) * sizeof(WCHAR) bytes. A buffer
// too small (or none) gives CR_BUFFER_SMALL with the size needed; a property the
// node lacks gives CR_NO_SUCH_VALUE; a node that has gone, CR_NO_SUCH_DEVNODE.
NIVRA_WINAPI CONFIGRET WINAPI CM_Get_DevNode_PropertyW(DEVINST devInst, const DEVPROPKEY* propertyKey,
                                                       DEVPROPTYPE* propertyType, PBYTE propertyBuffer,
                                                       PULONG propertyBufferSize, ULONG flags);
}
