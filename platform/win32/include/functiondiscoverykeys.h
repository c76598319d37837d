#pragma once
// The device properties that the system reads from endpoint property stores.
#include <propsys.h>

// The endpoint's friendly name, for example "Speakers (Nivra Audio)" (VT_LPWSTR).
constexpr PROPERTYKEY PKEY_Device_FriendlyName{{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
// The endpoint's own description, for example "Speakers" (VT_LPWSTR).
constexpr PROPERTYKEY PKEY_Device_DeviceDesc{{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 2};
// The container the device belongs to, shared by the endpoints of one headset (VT_CLSID).
constexpr PROPERTYKEY PKEY_Device_ContainerId{{0x8C7ED206, 0x3F8A, 0x4827, {0xB3, 0xAB, 0xAE, 0x9E, 0x1F, 0xAE, 0xFC, 0x6C}}, 2};
// The name of the adapter the endpoint belongs to, for example "Nivra Audio" (VT_LPWSTR).
constexpr PROPERTYKEY PKEY_DeviceInterface_FriendlyName{{0x026E516E, 0xB814, 0x414B, {0x83, 0xCD, 0x85, 0x6D, 0x6F, 0xEF, 0x48, 0x22}}, 2};
