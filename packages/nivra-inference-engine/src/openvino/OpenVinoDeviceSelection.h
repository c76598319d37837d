#pragma once
// The probes behind the device choice of an OpenVINO runtime, over the process-wide
// core. The choice itself is OpenVinoExecutableNetworkRuntime::setDeviceToRun.
#include <map>
#include <memory>
#include <openvino/openvino.hpp>
#include <string>
#include <unordered_map>

#include "nivra-inference-engine/HardwareStatusCallback.h"

namespace NIVRA::INFER::OPENVINO {

using HardwareStatusMap = std::unordered_map<Hardware, HardwareStatusCode>;

// Whether the processor reports a full name that contains "Intel".
bool isIntelCpu();
// "GPU.<id>" of the first GPU whose full name contains "Intel" and whose capabilities
// hold both "FP32" and "FP16"; empty when none does. GPUs that do not report their
// full name, type and capabilities are passed over.
std::string findIntelGpu();
// Whether every operation of the model, by friendly name, is in the query result.
bool isModelSupported(const ov::Model& model, const std::map<std::string, std::string>& queryResult);
// Records the status under the device's kind unless the kind has one. Throws
// VmsModelLoadingException "Invalid device name" for a name that is none of "CPU",
// "NPU" or one containing "GPU".
void addHardwareStatus(HardwareStatusMap& statuses, const std::string& deviceName, HardwareStatusCode status);

}  // namespace NIVRA::INFER::OPENVINO
