#pragma once
// Control of the runtime stand-in's machine: which devices the core offers, what
// they report and how they fail. Tests set it before the first core is made or
// between loads; a core reads it at every call.
//
// Without a setting the machine has one processor, "CPU", whose full name reports
// an Intel processor.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace ov::sim {

struct Device {
    // "CPU", "NPU", or "GPU.<id>"; all GPUs are listed under "GPU" as well, whose
    // "AVAILABLE_DEVICES" gives their ids in this order.
    std::string name;
    std::string fullName;
    std::string type = "integrated";
    std::vector<std::string> capabilities{"FP32"};
    // Which of "FULL_DEVICE_NAME", "DEVICE_TYPE" and "OPTIMIZATION_CAPABILITIES" the
    // device lists among its supported properties.
    bool reportsFullName = true;
    bool reportsType = true;
    bool reportsCapabilities = true;
    // Operation types (such as "MatMul") the device's model query leaves out.
    std::set<std::string> unsupportedOperations;
    bool compilationFails = false;
    bool inferenceFails = false;
};

void setDevices(std::vector<Device> devices);
// The default machine again; also clears the counters below.
void resetDevices();
std::vector<Device> devices();

// How many compilations produced a model from its description, and how many read a
// compiled model back from a cache folder.
std::size_t compilationCount();
std::size_t cacheReadCount();
// How many cores were created in this process.
std::size_t coreCount();

}  // namespace ov::sim
