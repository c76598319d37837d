#pragma once
// One OpenVINO model compiled for the device chosen at construction, shared by every
// network of one model and device. The IR weights stay with the runtime: the model
// is read over them without a copy.
//
// Threading: built on the thread that calls loadNetwork; afterwards networks over it
// create their own requests and may run on different threads at once.
#include <memory>
#include <openvino/openvino.hpp>
#include <string>
#include <vector>

#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"
#include "nivra-inference-engine/HardwareStatusCallback.h"
#include "nivra-inference-engine/IExecutableNetworkRuntime.h"
#include "openvino/OpenVinoDeviceSelection.h"

namespace NIVRA::INFER {

class OpenVinoExecutableNetworkRuntime : public IExecutableNetworkRuntime {
public:
    // Reads the model, chooses the device and compiles for it, then hands the status
    // of every device tried to the callback, once. Throws VmsModelLoadingException
    // "OpenVinoExecutableNetworkRuntime::OpenVinoExecutableNetworkRuntime Failed to
    // load model" for an empty or unreadable description, and the failures of the
    // device choice.
    OpenVinoExecutableNetworkRuntime(const ExecutableNetworkConfiguration& configuration,
                                     HardwareStatusCallback statusCallback);
    ~OpenVinoExecutableNetworkRuntime() override;

    ov::InferRequest createInferRequest() const;
    bool isDynamic() const;
    std::vector<ov::Output<const ov::Node>> getInputs() const;
    std::vector<ov::Output<const ov::Node>> getOutputs() const;
    const std::string& getDeviceName() const { return deviceName; }

    // CPU: {"CPU"}; GPU_CPU: an Intel GPU first when the processor is an Intel one;
    // ALL: refused. Fills deviceName and compiledModel.
    OPENVINO::HardwareStatusMap setDeviceToRun(InferEngineDeviceType device);
    // Tries the devices in order ("CPU" must be last) until one compiles the model
    // and runs a test inference on zeros.
    OPENVINO::HardwareStatusMap tryToCompileAndInference(const std::vector<std::string>& devices);

private:
    std::string deviceName;
    std::string modelXmlText;
    std::shared_ptr<std::vector<unsigned char>> modelBlob;
    std::shared_ptr<ov::Model> model;
    ov::CompiledModel compiledModel;
};

}  // namespace NIVRA::INFER
