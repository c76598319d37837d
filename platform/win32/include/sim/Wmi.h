#pragma once
// Control of the simulated machine's WMI tables for tests.
//
// Win32_Process is the process table (sim/Processes.h): ProcessId, Name,
// ExecutablePath and CommandLine (null when the process has none). A process
// added with a new id raises __InstanceCreationEvent for the subscriptions whose
// condition it meets, after their WITHIN interval. Every other class is a table
// of objects set here or by the world file's "wmi" section:
//   "wmi": { "objects": [ { "class": "Win32_DiskDrive", "DeviceID": "\\\\.\\PHYSICALDRIVE0",
//                           "Index": 0, "Model": "...", "SerialNumber": null } ],
//            "associations": [ { "class": "Win32_DiskDriveToDiskPartition",
//                                "from": ["Win32_DiskDrive", "DeviceID", "\\\\.\\PHYSICALDRIVE0"],
//                                "to": ["Win32_DiskPartition", "DeviceID", "Disk #0, Partition #0"] } ] }
// (numbers are 32-bit integers, null a null value).
//
// Threads: any call on any thread.
#include <windows.h>

#include <cstddef>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace sim {

// Null, a string, or a 32-bit integer.
using WmiValue = std::variant<std::monostate, std::wstring, LONG>;

struct WmiObject {
    std::wstring className;
    std::map<std::wstring, WmiValue> properties;
};

// One end of an association: the object of that class whose key property holds
// the value.
struct WmiReference {
    std::wstring className;
    std::wstring keyProperty;
    std::wstring keyValue;
};

struct WmiAssociation {
    std::wstring assocClass;
    WmiReference from;
    WmiReference to;
};

NIVRA_WINAPI void AddWmiObject(const WmiObject& object);
NIVRA_WINAPI void AddWmiAssociation(const WmiAssociation& association);
// Empties every table but Win32_Process; subscriptions stay.
NIVRA_WINAPI void ClearWmi();

// The WQL texts that ExecQuery and ExecNotificationQueryAsync were given, oldest
// first, also the refused ones.
NIVRA_WINAPI std::vector<std::wstring> WmiQueries();
NIVRA_WINAPI void ClearWmiQueries();
// Notification subscriptions not yet cancelled.
NIVRA_WINAPI std::size_t WmiSubscriptions();
// Waits until every creation event raised by now has been delivered (not when
// called on the WMI thread).
NIVRA_WINAPI void DrainWmiEvents();

}  // namespace sim
