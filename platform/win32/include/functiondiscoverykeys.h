#pragma once
// The endpoint properties that the system reads.
#include <propsys.h>

// The endpoint's friendly name, for example "Speakers (Nivra Audio)" (VT_LPWSTR).
constexpr PROPERTYKEY PKEY_Device_FriendlyName{{0x4E495652, 0x0000, 0x0002, {0x80, 0, 0, 0, 0, 0, 0, 0x01}}, 14};
// The endpoint's own description, for example "Speakers" (VT_LPWSTR).
constexpr PROPERTYKEY PKEY_Device_DeviceDesc{{0x4E495652, 0x0000, 0x0002, {0x80, 0, 0, 0, 0, 0, 0, 0x01}}, 2};
// The name of the adapter the endpoint belongs to, for example "Nivra Audio" (VT_LPWSTR).
constexpr PROPERTYKEY PKEY_DeviceInterface_FriendlyName{{0x4E495652, 0x0000, 0x0002, {0x80, 0, 0, 0, 0, 0, 0, 0x02}}, 2};
