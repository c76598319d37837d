/*
 * Answers questions about devices and models by reading properties from the shared OpenVINO core.
 * The CPU and GPU probes first ask which properties a device supports and only then read them,
 * while the model check and the status record work purely on their arguments.
 */
#include "openvino/OpenVinoDeviceSelection.h"

#include <algorithm>

#include "nivra-common/VmsException.h"
#include "openvino/OpenVinoCore.h"

namespace NIVRA::INFER::OPENVINO {

namespace {

// Reading a property that a device does not support can throw, so callers ask here first. All the
// wanted names must be present.
bool reports(const std::string& device, const std::vector<std::string>& wanted) {
    const std::vector<ov::PropertyName> supported = core().get_property(device, ov::supported_properties);
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& name) {
        return std::find(supported.begin(), supported.end(), name) != supported.end();
    });
}

bool contains(const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

}  // namespace

bool isIntelCpu() {
    if (!reports(kCpuDevice, {ov::device::full_name.name()})) {
        return false;
    }
    return core().get_property(kCpuDevice, ov::device::full_name).find("Intel") != std::string::npos;
}

std::string findIntelGpu() {
    const std::vector<std::string> ids = core().get_property(kGpuDevice, ov::available_devices);
    for (const std::string& id : ids) {
        // Ids are listed without the device prefix, so id "1" becomes "GPU.1", the form that
        // addresses one particular GPU.
        const std::string device = kGpuDevice + "." + id;
        if (!reports(device,
                     {ov::device::full_name.name(), ov::device::type.name(), ov::device::capabilities.name()})) {
            continue;
        }
        const std::string fullName = core().get_property(device, ov::device::full_name);
        const std::vector<std::string> capabilities = core().get_property(device, ov::device::capabilities);
        if (fullName.find("Intel") != std::string::npos && contains(capabilities, "FP32") &&
            contains(capabilities, "FP16")) {
            return device;
        }
    }
    return {};
}

// Only the names in the query result count, not the devices they map to. One missing operation is
// enough for false.
bool isModelSupported(const ov::Model& model, const std::map<std::string, std::string>& queryResult) {
    for (const auto& operation : model.get_ops()) {
        if (queryResult.find(operation->get_friendly_name()) == queryResult.end()) {
            return false;
        }
    }
    return true;
}

void addHardwareStatus(HardwareStatusMap& statuses, const std::string& deviceName, HardwareStatusCode status) {
    Hardware kind;
    if (deviceName == kCpuDevice) {
        kind = Hardware::CPU;
    } else if (deviceName.find(kGpuDevice) != std::string::npos) {
        // A substring match, so that both "GPU" and a numbered "GPU.0" count as the same kind.
        kind = Hardware::GPU;
    } else if (deviceName == kNpuDevice) {
        kind = Hardware::NPU;
    } else {
        throw COMMON::VmsModelLoadingException("Invalid device name");
    }
    // emplace leaves an existing entry alone: after a status for "GPU.0", one for "GPU.1" is
    // dropped.
    statuses.emplace(kind, status);
}

}  // namespace NIVRA::INFER::OPENVINO
