#pragma once
// Keys of the device-node properties that the system reads.
#include <devpropdef.h>

// The device's description (DEVPROP_TYPE_STRING).
constexpr DEVPROPKEY DEVPKEY_Device_DeviceDesc{{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 2};
// The name of the enumerator that created the device node, for example "USB" (DEVPROP_TYPE_STRING).
constexpr DEVPROPKEY DEVPKEY_Device_EnumeratorName{{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 24};
// The instance id of the parent device node (DEVPROP_TYPE_STRING).
constexpr DEVPROPKEY DEVPKEY_Device_Parent{{0x4340A6C5, 0x93FA, 0x4706, {0x97, 0x2C, 0x7B, 0x64, 0x80, 0x08, 0xA5, 0xA7}}, 8};
