#pragma once
// Control of the simulated machine's device tree for tests: device nodes with
// their instance id, parent, enumerator, presence and typed properties, as the
// Configuration Manager (cfgmgr32.h) serves them.
//
// Every audio endpoint has a node of its own, "SWD\MMDEVAPI\" and its id, made
// from the endpoint (see EndpointConfig::parentDevice); the nodes here are the
// others (the adapters, USB and Bluetooth devices the endpoints hang under).
//
// The world file's "devnodes":
//   [ { "instanceId": "USB\\VID_046D&PID_0A44\\5&2a3b&0&3", "parent": "...",
//       "enumerator": "USB", "present": true,
//       "properties": [ { "fmtid": "{a45c254e-df1c-4efd-8020-67d146a850e0}", "pid": 2,
//                         "string": "USB Headset" | "uint32": 5 | "guid": "{...}"
//                         | "strings": ["USB\\VID_046D&PID_0A44", "USB\\Class_01"] } ] } ]
//
// Threads: any call on any thread.
#include <cfgmgr32.h>

#include <string>
#include <variant>
#include <vector>

namespace sim {

struct DevNodeProperty {
    DEVPROPKEY key{};
    // A string list is DEVPROP_TYPE_STRING_LIST (hardware and compatible ids).
    std::variant<std::wstring, UINT32, GUID, std::vector<std::wstring>> value;
};

struct DevNodeConfig {
    std::wstring instanceId;
    // Served as DEVPKEY_Device_Parent; none when empty.
    std::wstring parent;
    // Served as DEVPKEY_Device_EnumeratorName; none when empty.
    std::wstring enumerator;
    // A node that is not present is a phantom: found only with CM_LOCATE_DEVNODE_PHANTOM.
    bool present = true;
    std::vector<DevNodeProperty> properties;
};

// Adds the node, or replaces the one of that instance id.
NIVRA_WINAPI void AddDevNode(const DevNodeConfig& node);
// False for an unknown id. A removed node's DEVINST answers CR_NO_SUCH_DEVNODE.
NIVRA_WINAPI bool RemoveDevNode(const std::wstring& instanceId);
NIVRA_WINAPI bool SetDevNodePresent(const std::wstring& instanceId, bool present);

}  // namespace sim
