/*
 * Reads an OpenVINO IR model once and compiles it for the first device that proves able to run it.
 * The constructor parses the model, turns the configured device type into an ordered list and
 * walks that list: query, compile, then one test inference on zeros. Later steps rely on earlier
 * ones: the walk needs model, and createInferRequest needs the compiledModel it leaves behind. The
 * outcome per device is gathered in a status map that goes to the caller's callback.
 */
#include "openvino/OpenVinoExecutableNetworkRuntime.h"

#include <cstring>

#include "nivra-common/VmsException.h"
#include "openvino/OpenVinoCore.h"

namespace NIVRA::INFER {

namespace {

constexpr const char* kLoadFailure =
    "OpenVinoExecutableNetworkRuntime::OpenVinoExecutableNetworkRuntime Failed to load model";

}  // namespace

OpenVinoExecutableNetworkRuntime::OpenVinoExecutableNetworkRuntime(const ExecutableNetworkConfiguration& configuration,
                                                                   HardwareStatusCallback statusCallback)
    : modelBlob(configuration.modelBlob) {
    // Without a description there is nothing to read; refused before any byte is
    // copied.
    if (!configuration.modelXml || configuration.modelXml->empty() || !modelBlob) {
        throw COMMON::VmsModelLoadingException(kLoadFailure);
    }
    // read_model takes the description as a string, while the configuration holds it as bytes.
    modelXmlText.assign(configuration.modelXml->begin(), configuration.modelXml->end());

    ov::Core& core = OPENVINO::core();
    try {
        // A one-dimensional byte tensor laid over the blob's own memory, so the vector must be
        // neither resized nor freed while the model lives; the modelBlob member keeps a share of
        // it.
        const ov::Tensor weights(ov::element::u8, {modelBlob->size()}, modelBlob->data());
        model = core.read_model(modelXmlText, weights);
    } catch (...) {
        throw COMMON::VmsModelLoadingException(kLoadFailure);
    }
    if (!model) {
        throw COMMON::VmsModelLoadingException(kLoadFailure);
    }

    // Outside the try above, so an unsupported device type or input type reaches the caller with
    // its own message, not as a load failure; the callback is then not called.
    const OPENVINO::HardwareStatusMap statuses = setDeviceToRun(configuration.deviceToRun);
    if (statusCallback) {
        statusCallback(statuses);
    }
}

OpenVinoExecutableNetworkRuntime::~OpenVinoExecutableNetworkRuntime() = default;

ov::InferRequest OpenVinoExecutableNetworkRuntime::createInferRequest() const {
    return compiledModel.create_infer_request();
}

bool OpenVinoExecutableNetworkRuntime::isDynamic() const {
    return model->is_dynamic();
}

std::vector<ov::Output<const ov::Node>> OpenVinoExecutableNetworkRuntime::getInputs() const {
    return model->inputs();
}

std::vector<ov::Output<const ov::Node>> OpenVinoExecutableNetworkRuntime::getOutputs() const {
    return model->outputs();
}

OPENVINO::HardwareStatusMap OpenVinoExecutableNetworkRuntime::setDeviceToRun(InferEngineDeviceType device) {
    std::vector<std::string> devices;
    switch (device) {
        case InferEngineDeviceType::CPU:
            devices = {OPENVINO::kCpuDevice};
            break;
        case InferEngineDeviceType::GPU_CPU: {
            // isIntelCpu reads the processor's supported properties itself.
            const std::string gpu = OPENVINO::isIntelCpu() ? OPENVINO::findIntelGpu() : std::string();
            // With a GPU g the list is {g, "CPU"}; on another processor, or with no GPU found, it
            // is just {"CPU"}.
            if (!gpu.empty()) {
                devices.push_back(gpu);
            }
            devices.push_back(OPENVINO::kCpuDevice);
            break;
        }
        case InferEngineDeviceType::ALL:
            throw COMMON::VmsInvalidConfigurationException(
                "OpenVinoExecutableNetworkRuntime::setDeviceToRun: NPU not supported at the moment.");
        default:
            throw COMMON::VmsModelLoadingException("Invalid InferEngineDeviceType");
    }
    return tryToCompileAndInference(devices);
}

OPENVINO::HardwareStatusMap OpenVinoExecutableNetworkRuntime::tryToCompileAndInference(
    const std::vector<std::string>& devices) {
    // The processor closes the list because it is the fallback that the dynamic-model skip below
    // never passes over.
    if (devices.empty() || devices.back() != OPENVINO::kCpuDevice) {
        throw COMMON::VmsModelLoadingException(
            "OpenVinoExecutableNetworkRuntime::tryToCompileAndInference: Last device in the list should be CPU");
    }
    ov::Core& core = OPENVINO::core();
    OPENVINO::HardwareStatusMap statuses;
    for (const std::string& device : devices) {
        // Set before the attempt, so after the loop it names the last device reached, which is the
        // one that succeeded if the loop ended by break.
        deviceName = device;
        // Dynamic models run on the processor only.
        if (device != OPENVINO::kCpuDevice && isDynamic()) {
            continue;
        }
        if (!OPENVINO::isModelSupported(*model, core.query_model(model, device, {}))) {
            OPENVINO::addHardwareStatus(statuses, device, HardwareStatusCode::COMPILATION_FAILED);
            continue;
        }
        try {
            // A compilation that fails its test inference stays here only until a later device
            // compiles and overwrites it.
            compiledModel = core.compile_model(model, device, {});
        } catch (...) {
            OPENVINO::addHardwareStatus(statuses, device, HardwareStatusCode::COMPILATION_FAILED);
            continue;
        }
        ov::InferRequest testRequest = compiledModel.create_infer_request();
        for (const ov::Output<const ov::Node>& input : model->inputs()) {
            ov::Tensor tensor = testRequest.get_tensor(input);
            std::size_t elementSize = 0;
            if (tensor.get_element_type() == ov::element::f32) {
                elementSize = 4;
            } else if (tensor.get_element_type() == ov::element::f64) {
                elementSize = 8;
            } else {
                throw COMMON::VmsInvalidConfigurationException(
                    "OpenVinoExecutableNetworkRuntime::OpenVinoExecutableNetworkRuntime: Unsupported input type");
            }
            if (tensor.get_size() != 0) {
                // Zero bytes read as 0.0 in both accepted types. An f32 input of 4 values clears 4
                // * 4 = 16 bytes, an f64 one 4 * 8 = 32.
                std::memset(tensor.data(), 0, tensor.get_size() * elementSize);
            }
        }
        try {
            testRequest.infer();
        } catch (...) {
            OPENVINO::addHardwareStatus(statuses, device, HardwareStatusCode::INFERENCE_FAILED);
            continue;
        }
        OPENVINO::addHardwareStatus(statuses, device, HardwareStatusCode::OK);
        // The first success wins, so later devices get no entry in the map.
        break;
    }
    return statuses;
}

}  // namespace NIVRA::INFER
