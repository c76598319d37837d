/*
 * Runs models on a simulated machine whose device list and counters are shared by the whole
 * process. A Core parses a model description; compile_model checks its shapes and binds it to a
 * copy of one device, and the compiled model then creates requests that hold their own tensors and
 * variables. infer passes these to interpret, which does the arithmetic. The machine's mutex
 * guards the device list, and each core's own mutex guards its properties. A cache folder among
 * those properties lets compile_model replace a compilation by reading a blob back.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "Interpreter.h"
#include "ModelData.h"
#include "openvino/sim/devices.hpp"

namespace ov {

// --- the simulated machine ------------------------------------------------------

namespace {

std::vector<sim::Device> defaultDevices() {
    sim::Device cpu;
    cpu.name = "CPU";
    cpu.fullName = "Intel(R) Core(TM) i7 stand-in processor";
    cpu.type = "integrated";
    cpu.capabilities = {"FP32", "FP16", "INT8"};
    return {cpu};
}

// State shared by all cores of the process. The mutex guards the device list alone; the counters
// are atomic, so they can be raised and read without it.
struct Machine {
    std::mutex mutex;
    std::vector<sim::Device> devices = defaultDevices();
    std::atomic<std::size_t> compilations{0};
    std::atomic<std::size_t> cacheReads{0};
    std::atomic<std::size_t> cores{0};
};

// Built at the first call, which the language makes thread-safe, so it does not matter which
// static object or thread asks first.
Machine& machine() {
    static Machine instance;
    return instance;
}

// "GPU" stands for the first GPU.
sim::Device findDevice(const std::string& name) {
    std::lock_guard lock(machine().mutex);
    for (const sim::Device& device : machine().devices) {
        if (device.name == name || (name == "GPU" && device.name.rfind("GPU.", 0) == 0)) {
            // A copy, because setDevices may replace the list as soon as the lock is released.
            return device;
        }
    }
    throw Exception("Device with \"" + name + "\" name is not registered in the runtime");
}

// Hashes byte by byte, xor before multiply, with the product wrapping modulo 2^64, and returns 16
// hex digits. Reading the bytes as unsigned char keeps values above 127 from being sign-extended
// into the upper bits.
std::string fnv1a64(const std::string& bytes) {
    std::uint64_t value = 0xcbf29ce484222325ULL;
    for (const unsigned char byte : bytes) {
        value = (value ^ byte) * 0x100000001b3ULL;
    }
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the right, lowest four bits first, so leading zeros stay: 0x2f becomes fourteen
    // zeros followed by "2f".
    for (int i = 15; i >= 0; --i, value >>= 4) {
        text[static_cast<std::size_t>(i)] = digits[value & 0xf];
    }
    return text;
}

}  // namespace

namespace sim {

// Replaces the whole list. Models compiled earlier keep the device copy they were compiled with,
// so a changed inferenceFails reaches only later compilations.
void setDevices(std::vector<Device> devices) {
    std::lock_guard lock(machine().mutex);
    machine().devices = std::move(devices);
}

void resetDevices() {
    std::lock_guard lock(machine().mutex);
    machine().devices = defaultDevices();
    // The core count is not reset, since it covers the whole process.
    machine().compilations = 0;
    machine().cacheReads = 0;
}

std::vector<Device> devices() {
    std::lock_guard lock(machine().mutex);
    return machine().devices;
}

std::size_t compilationCount() {
    return machine().compilations;
}

std::size_t cacheReadCount() {
    return machine().cacheReads;
}

std::size_t coreCount() {
    return machine().cores;
}

}  // namespace sim

// --- model ----------------------------------------------------------------------

Model::Model(std::shared_ptr<const ModelData> data) : m_data(std::move(data)) {}

// Ports follow the order of m_data->parameters, so a position here is also the index of the
// matching tensor in a request.
std::vector<Output<const Node>> Model::inputs() const {
    std::vector<Output<const Node>> ports;
    for (const std::size_t index : m_data->parameters) {
        ports.emplace_back(m_data->nodes[index], 0);
    }
    return ports;
}

std::vector<Output<const Node>> Model::outputs() const {
    std::vector<Output<const Node>> ports;
    for (const std::size_t index : m_data->results) {
        ports.emplace_back(m_data->nodes[index], 0);
    }
    return ports;
}

std::vector<std::shared_ptr<Node>> Model::get_ops() const {
    return m_data->nodes;
}

// Looks only at the model's inputs and outputs; an unknown extent that stays inside the graph is
// not reported.
bool Model::is_dynamic() const {
    for (const auto& port : inputs()) {
        if (port.get_partial_shape().is_dynamic()) {
            return true;
        }
    }
    for (const auto& port : outputs()) {
        if (port.get_partial_shape().is_dynamic()) {
            return true;
        }
    }
    return false;
}

// --- compiled model and requests -------------------------------------------------

struct CompiledModel::Impl {
    std::shared_ptr<const Model> model;
    sim::Device device;
};

// State of one request. It shares ownership of the compiled model, so it stays usable after the
// CompiledModel it came from is gone. The tensors run parallel to the model's ports, and variables
// carries values from one infer call to the next.
struct InferRequest::Impl {
    std::shared_ptr<const CompiledModel::Impl> compiled;
    std::vector<Tensor> inputs;
    std::vector<Tensor> outputs;
    std::map<std::string, Value> variables;
};

namespace {

// A static port gets a zeroed tensor of its shape, a dynamic one an empty tensor.
Tensor tensorFor(const Output<const Node>& port) {
    const PartialShape& partial = port.get_partial_shape();
    Shape shape;
    for (std::size_t d = 0; d < partial.size(); ++d) {
        // An unknown extent becomes 0 while known ones are kept: [?,3] gives [0,3], which holds no
        // elements.
        shape.push_back(partial[d].is_static() ? static_cast<std::size_t>(partial[d].get_length()) : 0);
    }
    return Tensor(port.get_element_type(), shape);
}

// Turns a missing Impl into an exception, so methods that begin with this call can use the
// reference without a null check.
InferRequest::Impl& live(const std::shared_ptr<InferRequest::Impl>& impl) {
    if (!impl) {
        throw Exception("InferRequest was not initialized.");
    }
    return *impl;
}

}  // namespace

// Each request gets tensors of its own, in port order, and starts with no variables, so the first
// ReadValue of a new request falls back to its input.
InferRequest CompiledModel::create_infer_request() const {
    if (!m_impl) {
        throw Exception("CompiledModel was not initialized.");
    }
    auto request = std::make_shared<InferRequest::Impl>();
    request->compiled = m_impl;
    for (const auto& port : m_impl->model->inputs()) {
        request->inputs.push_back(tensorFor(port));
    }
    for (const auto& port : m_impl->model->outputs()) {
        request->outputs.push_back(tensorFor(port));
    }
    return InferRequest(std::move(request));
}

std::vector<Output<const Node>> CompiledModel::inputs() const {
    if (!m_impl) {
        throw Exception("CompiledModel was not initialized.");
    }
    return m_impl->model->inputs();
}

std::vector<Output<const Node>> CompiledModel::outputs() const {
    if (!m_impl) {
        throw Exception("CompiledModel was not initialized.");
    }
    return m_impl->model->outputs();
}

// Inputs are searched before outputs, so a name carried by both finds the input. set_tensor
// searches in the same order and must keep doing so, or the two would address different tensors.
Tensor InferRequest::get_tensor(const std::string& name) {
    Impl& impl = live(m_impl);
    const auto inputs = impl.compiled->model->inputs();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].get_names().count(name) != 0) {
            return impl.inputs[i];
        }
    }
    const auto outputs = impl.compiled->model->outputs();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].get_names().count(name) != 0) {
            return impl.outputs[i];
        }
    }
    throw Exception("Port for tensor name " + name + " was not found.");
}

// Goes by name, not by position, so ports that share a name lead to the same tensor.
Tensor InferRequest::get_tensor(const Output<const Node>& port) {
    return get_tensor(port.get_any_name());
}

Tensor InferRequest::get_input_tensor(std::size_t index) {
    Impl& impl = live(m_impl);
    if (index >= impl.inputs.size()) {
        throw Exception("Input port " + std::to_string(index) + " does not exist");
    }
    return impl.inputs[index];
}

Tensor InferRequest::get_output_tensor(std::size_t index) {
    Impl& impl = live(m_impl);
    if (index >= impl.outputs.size()) {
        throw Exception("Output port " + std::to_string(index) + " does not exist");
    }
    return impl.outputs[index];
}

// Replaces the request's tensor without checking it; the type and shape of an input are compared
// with the model when infer reads it.
void InferRequest::set_tensor(const std::string& name, const Tensor& tensor) {
    Impl& impl = live(m_impl);
    const auto inputs = impl.compiled->model->inputs();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].get_names().count(name) != 0) {
            impl.inputs[i] = tensor;
            return;
        }
    }
    const auto outputs = impl.compiled->model->outputs();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].get_names().count(name) != 0) {
            impl.outputs[i] = tensor;
            return;
        }
    }
    throw Exception("Port for tensor name " + name + " was not found.");
}

void InferRequest::infer() {
    Impl& impl = live(m_impl);
    // Raised before interpret starts, so outputs and variables stay as they were.
    if (impl.compiled->device.inferenceFails) {
        throw Exception("[" + impl.compiled->device.name + "] inference failed on the device");
    }
    interpret(*impl.compiled->model->data(), impl.inputs, impl.outputs, impl.variables);
}

// --- core -----------------------------------------------------------------------

struct Core::Impl {
    // Mutable so that const methods such as cacheDir can lock it.
    mutable std::mutex mutex;
    // Properties set for all devices ("") and per device.
    std::map<std::string, AnyMap> properties;

    // An empty path means no cache folder is set, which compile_model takes as caching switched
    // off. Only the properties set for all devices are searched.
    std::filesystem::path cacheDir() const {
        std::lock_guard lock(mutex);
        const auto all = properties.find("");
        if (all == properties.end()) {
            return {};
        }
        const auto it = all->second.find(cache_dir.name());
        if (it == all->second.end()) {
            return {};
        }
        // The property may hold a wide or a narrow string; each is turned into a path directly, so
        // a wide one is not narrowed on the way.
        if (it->second.is<std::wstring>()) {
            return std::filesystem::path(it->second.as<std::wstring>());
        }
        return std::filesystem::path(it->second.as<std::string>());
    }
};

Core::Core(const std::string&) : m_impl(std::make_unique<Impl>()) {
    ++machine().cores;
}

Core::~Core() = default;

// Copies the weights, so the caller may change or free its tensor afterwards. A missing or empty
// tensor gives an empty buffer.
std::shared_ptr<Model> Core::read_model(const std::string& model, const Tensor& weights) const {
    std::vector<unsigned char> bytes;
    if (weights && weights.get_byte_size() != 0) {
        const auto* begin = static_cast<const unsigned char*>(weights.data());
        bytes.assign(begin, begin + weights.get_byte_size());
    }
    return std::make_shared<Model>(parseModel(model, std::move(bytes)));
}

// Merges into the earlier settings: a repeated name is overwritten, and names not mentioned keep
// their values.
void Core::set_property(const AnyMap& properties) {
    std::lock_guard lock(m_impl->mutex);
    for (const auto& [name, value] : properties) {
        m_impl->properties[""][name] = value;
    }
}

void Core::set_property(const std::string& deviceName, const AnyMap& properties) {
    // Called only for its exception, so that an unknown device is refused before anything is
    // stored. Settings are filed under the name as given: those for "GPU" are not found when
    // "GPU.0" is asked.
    findDevice(deviceName);
    std::lock_guard lock(m_impl->mutex);
    for (const auto& [name, value] : properties) {
        m_impl->properties[deviceName][name] = value;
    }
}

// Looks first at the GPU id list, then at values given through set_property, then at what the
// device reports. A value that was set therefore hides the device's own, and is returned even if
// the device does not list the property.
Any Core::get_property(const std::string& deviceName, const std::string& name) const {
    // The GPU plugin answers its device list also on a machine without a GPU.
    if (deviceName == "GPU" && name == available_devices.name()) {
        std::vector<std::string> ids;
        for (const sim::Device& gpu : sim::devices()) {
            if (gpu.name.rfind("GPU.", 0) == 0) {
                // Drops the four characters "GPU.", so "GPU.1" gives "1".
                ids.push_back(gpu.name.substr(4));
            }
        }
        return Any(ids);
    }
    const sim::Device device = findDevice(deviceName);
    {
        std::lock_guard lock(m_impl->mutex);
        // The device's own scope comes first, so its value wins over one set for all devices.
        for (const std::string& scope : {deviceName, std::string()}) {
            const auto set = m_impl->properties.find(scope);
            if (set != m_impl->properties.end()) {
                const auto it = set->second.find(name);
                if (it != set->second.end()) {
                    return it->second;
                }
            }
        }
    }
    const bool gpuPlugin = deviceName == "GPU";
    // The flags that shape this list also guard the answers below, so a property left out here
    // ends in the exception unless a value was set for it.
    if (name == supported_properties.name()) {
        std::vector<PropertyName> names{PropertyName(supported_properties.name())};
        if (gpuPlugin) {
            names.emplace_back(available_devices.name());
        }
        if (device.reportsFullName) {
            names.emplace_back(device::full_name.name());
        }
        if (device.reportsType) {
            names.emplace_back(device::type.name());
        }
        if (device.reportsCapabilities) {
            names.emplace_back(device::capabilities.name());
        }
        return Any(names);
    }
    if (name == device::full_name.name() && device.reportsFullName) {
        return Any(device.fullName);
    }
    if (name == device::type.name() && device.reportsType) {
        return Any(device.type);
    }
    if (name == device::capabilities.name() && device.reportsCapabilities) {
        return Any(device.capabilities);
    }
    throw Exception("[" + deviceName + "] Unsupported property " + name + " by the device");
}

std::vector<std::string> Core::get_available_devices() const {
    std::vector<std::string> names;
    for (const sim::Device& device : sim::devices()) {
        names.push_back(device.name);
    }
    return names;
}

// Judges by operation type alone and maps each supported operation's friendly name to the device
// name as asked for. Unsupported operations are absent from the map and cause no exception.
SupportedOpsMap Core::query_model(const std::shared_ptr<const Model>& model, const std::string& deviceName,
                                  const AnyMap&) const {
    const sim::Device device = findDevice(deviceName);
    SupportedOpsMap supported;
    for (const auto& node : model->get_ops()) {
        if (device.unsupportedOperations.count(node->get_type_name()) == 0) {
            supported.emplace(node->get_friendly_name(), deviceName);
        }
    }
    return supported;
}

namespace {

// Opens each blob; changing it makes existing blobs miss and be compiled anew. sizeof counts the
// terminating zero, hence the minus one where it is written and read.
constexpr char kBlobMagic[] = "NIVRAOVBLOB1";

// Writes the length as eight bytes in the machine's byte order, then the content, which may
// therefore contain zeros. readSized has to mirror this layout.
void writeSized(std::ofstream& out, const std::string& bytes) {
    const std::uint64_t size = bytes.size();
    out.write(reinterpret_cast<const char*>(&size), sizeof size);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool readSized(std::ifstream& in, std::string& bytes) {
    std::uint64_t size = 0;
    // The length is tested before the resize, so a damaged file cannot ask for more than 4 GiB.
    if (!in.read(reinterpret_cast<char*>(&size), sizeof size) || size > (1ULL << 32)) {
        return false;
    }
    bytes.resize(size);
    return static_cast<bool>(in.read(bytes.data(), static_cast<std::streamsize>(size)));
}

}  // namespace

// An unknown device, a device set to fail and shapes that do not fit all throw before anything is
// counted or written. After that, one counter rises: cacheReads on a hit, compilations otherwise.
CompiledModel Core::compile_model(const std::shared_ptr<const Model>& model, const std::string& deviceName,
                                  const AnyMap&) const {
    const sim::Device device = findDevice(deviceName);
    if (device.compilationFails) {
        throw Exception("[" + deviceName + "] compilation of the model failed");
    }
    const ModelData& data = *model->data();
    checkShapes(data);
    auto compiled = std::make_shared<CompiledModel::Impl>();
    compiled->device = device;

    const std::filesystem::path folder = m_impl->cacheDir();
    if (folder.empty()) {
        ++machine().compilations;
        compiled->model = model;
        return CompiledModel(compiled);
    }
    // The blob is named by what it was compiled from: the description, the weights
    // and the device.
    const std::string weights(data.weights.begin(), data.weights.end());
    // The zero bytes keep the parts apart: "ab" with "c" would otherwise hash the same text as "a"
    // with "bc".
    const std::filesystem::path file = folder / (fnv1a64(data.xml + '\0' + weights + '\0' + deviceName) + ".blob");
    {
        // The inner block closes this stream before the same file is opened for writing below.
        std::ifstream in(file, std::ios::binary);
        std::string magic(sizeof kBlobMagic - 1, '\0'), xml, cachedWeights;
        // Evaluation stops at the first failure, so an absent, short or foreign file is simply a
        // miss. Comparing the full description and weights keeps two models whose hashes collide
        // from being taken for each other.
        if (in && in.read(magic.data(), static_cast<std::streamsize>(magic.size())) && magic == kBlobMagic &&
            readSized(in, xml) && readSized(in, cachedWeights) && xml == data.xml && cachedWeights == weights) {
            ++machine().cacheReads;
            // A hit builds a new Model from the blob's content, so its nodes are other objects
            // than the caller's.
            compiled->model = std::make_shared<Model>(
                parseModel(std::move(xml), std::vector<unsigned char>(cachedWeights.begin(), cachedWeights.end())));
            return CompiledModel(compiled);
        }
    }
    ++machine().compilations;
    compiled->model = model;
    // A cache that cannot be written only costs the next compilation its shortcut.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(kBlobMagic, sizeof kBlobMagic - 1);
        writeSized(out, data.xml);
        writeSized(out, weights);
        // Closing flushes the buffer, so a write that fails only at the end still shows in the
        // stream state tested next.
        out.close();
    }
    // Also reached when the file could not be opened. Removing it keeps a partly written blob from
    // staying in the folder.
    if (!out) {
        std::filesystem::remove(file, ignored);
    }
    return CompiledModel(compiled);
}

}  // namespace ov
