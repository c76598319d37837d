/*
 * Runs the OpenVINO back end against simulated devices and checks loading, binding, device choice,
 * the model cache and the type table. A test describes the machine with ov::sim::setDevices, loads
 * through the shared engine, and reads the outcome from the network and from the status maps its
 * callback collected. Devices, the core, the engine's runtimes and the cache folder are shared by
 * the whole process, so the fixture resets the devices and tests that touch other shared state put
 * it back themselves. The cache folder variable has to be set before the first load, and the race
 * for the first core has to run before other tests make one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <openvino/sim/devices.hpp>
#include <stdexcept>
#include <thread>

#include "BackendTestSupport.h"
#include "nivra-common/Logger.h"
#include "nivra-common/VmsException.h"
#include "nivra-common/WorkingDirectory.h"
#include "openvino/OpenVinoCore.h"
#include "openvino/OpenVinoElementType.h"
#include "openvino/OpenVinoExecutableNetwork.h"

namespace {

using namespace BackendTest;
using NIVRA::COMMON::VmsAssertException;
using NIVRA::COMMON::VmsFrameProcessingException;
using NIVRA::COMMON::VmsInvalidConfigurationException;
using NIVRA::COMMON::VmsModelLoadingException;
using NIVRA::COMMON::VmsRuntimeErrorException;
using NIVRA::INFER::Hardware;
using NIVRA::INFER::HardwareStatusCode;
using NIVRA::INFER::InferElementType;
using NIVRA::INFER::InferenceEngine;
using NIVRA::INFER::OpenVinoExecutableNetworkRuntime;
using NIVRA::INFER::Tensor;
using NIVRA::INFER::OPENVINO::HardwareStatusMap;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

namespace fs = std::filesystem;

// Every test binary run gets a cache folder of its own, set before the first core.
fs::path cacheRoot() {
    // The static makes the folder once, at the first call, and later calls return the same path.
    // mkdtemp replaces the X characters inside the string it is given, which is why it gets the
    // writable buffer; if it returns null, the pattern itself serves as the path.
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "nivra-ov-test-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        return fs::path(made != nullptr ? made : pattern);
    }();
    return root;
}

// Googletest runs SetUp before the first test and TearDown after the last one, so the variable
// holds for the whole run and the folder outlives every test that compiles into it.
class CacheFolderEnvironment : public ::testing::Environment {
public:
    // The last argument makes setenv replace a value that the calling shell may have exported.
    void SetUp() override { setenv("NIVRA_TEST_APP_CACHE_PATH", cacheRoot().c_str(), 1); }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code doesn't throw, so a folder that can't be removed doesn't
        // turn a passed run into a failed one.
        fs::remove_all(cacheRoot(), ignored);
    }
};

// Initialised during static initialisation, before the tests are run. Googletest takes ownership
// of the environment and deletes it, so nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CacheFolderEnvironment);

// The full name matters: device selection reads the maker from it, and a processor of another
// maker keeps the GPU from being chosen.
ov::sim::Device cpu(const std::string& fullName = "Intel(R) Xeon(R) stand-in") {
    ov::sim::Device device;
    device.name = "CPU";
    device.fullName = fullName;
    return device;
}

// The defaults describe a GPU that passes selection. Leaving out FP16 or changing the full name is
// enough for it to be passed over.
ov::sim::Device gpu(const std::string& id, std::vector<std::string> capabilities = {"FP32", "FP16"},
                    const std::string& fullName = "Intel(R) Arc(TM) stand-in GPU") {
    ov::sim::Device device;
    device.name = "GPU." + id;
    device.fullName = fullName;
    device.capabilities = std::move(capabilities);
    return device;
}

// What one load gave: the network and one status map for each time the callback ran. The size of
// reports therefore tells how many device selections the load caused, and it is empty when a live
// runtime was reused.
struct Loaded {
    std::shared_ptr<NIVRA::INFER::IExecutableNetwork> network;
    std::vector<HardwareStatusMap> reports;
};

Loaded load(const std::shared_ptr<ExecutableNetworkConfiguration>& configuration) {
    // The callback writes into this local through a reference, so the reports have to arrive
    // before loadNetwork returns.
    Loaded loaded;
    loaded.network = InferenceEngine::getInstance().loadNetwork(
        configuration, [&loaded](const HardwareStatusMap& statuses) { loaded.reports.push_back(statuses); });
    return loaded;
}

const std::string& deviceOf(const Loaded& loaded) {
    // The cast isn't checked at run time, so pass only networks of this back end. The name is read
    // from the runtime behind the network, so keep the Loaded alive while using the reference.
    return static_cast<NIVRA::INFER::OpenVinoExecutableNetwork&>(*loaded.network).getRuntime().getDeviceName();
}

// Returns the whole text so that tests can compare it exactly. Only the named type and types
// derived from it are caught; for no exception at all, a failure is recorded and the test goes on.
template <typename Exception>
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

class OpenVinoBackendTest : public ::testing::Test {
protected:
    // The simulated devices are process-wide. Resetting them here also covers a test that a failed
    // ASSERT ended early.
    void TearDown() override { ov::sim::resetDevices(); }
};

// First in this file: the process's first OpenVINO loads race for the core.
TEST_F(OpenVinoBackendTest, ConcurrentFirstLoadsMakeOneCoreWithItsProperties) {
    ov::sim::setDevices({cpu(), gpu("0")});
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // moves its contents under them.
    std::vector<Loaded> loaded(4);
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        // Each thread loads under its own name, so none can reuse another's runtime and all four
        // need the core.
        threads.emplace_back([&, i] { loaded[i] = load(irConfig("ov-race-" + std::to_string(i), "affine")); });
    }
    for (std::thread& thread : threads) {
        // All threads must be joined before the results are read and before loaded goes out of
        // scope.
        thread.join();
    }
    // Compared with a plain 1 and not with a count taken earlier, so no other core may have been
    // made in the process before this point. The cache folder tests at the end make cores of their
    // own.
    EXPECT_EQ(ov::sim::coreCount(), 1u);
    for (const Loaded& one : loaded) {
        EXPECT_NE(one.network, nullptr);
    }
    ov::Core& core = NIVRA::INFER::OPENVINO::core();
    EXPECT_EQ(core.get_property("GPU", ov::compilation_num_threads), 1);
    // Read back as a wide string and turned into a path, so the two sides are compared as paths.
    EXPECT_EQ(fs::path(core.get_property("CPU", ov::cache_dir.name()).as<std::wstring>()), cacheRoot() / "cache");

    load(irConfig("ov-race-later", "affine"));
    EXPECT_EQ(ov::sim::coreCount(), 1u) << "later loads use the same core";
}

TEST_F(OpenVinoBackendTest, StaticModelBindsItsRequestOnceAndReportsItsDevice) {
    Loaded loaded = load(irConfig("ov-affine", "affine"));
    ASSERT_EQ(loaded.reports.size(), 1u);
    EXPECT_THAT(loaded.reports[0], UnorderedElementsAre(Pair(Hardware::CPU, HardwareStatusCode::OK)));
    EXPECT_EQ(deviceOf(loaded), "CPU");

    auto& network = *loaded.network;
    const Tensor& input = network.getInputTensors().at(0);
    const Tensor& output = network.getOutputTensors().at(0);
    EXPECT_EQ(input.name, "Input");
    EXPECT_THAT(input.shape, ElementsAre(1, 4));
    EXPECT_EQ(input.elementType, InferElementType::FP32);
    EXPECT_EQ(output.name, "Output");
    EXPECT_THAT(output.shape, ElementsAre(1, 3));
    ASSERT_NE(input.data, nullptr);
    ASSERT_NE(output.data, nullptr);
    // Kept to show that a run writes into the buffer bound at load time and doesn't replace it.
    void* const outputBuffer = output.data;

    std::vector<float> w, b;
    affineWeights(w, b);
    const std::vector<float> x{0.5f, -1.0f, 2.0f, 0.25f};
    writeFloats(input, x);
    network.infer();
    EXPECT_EQ(output.data, outputBuffer);
    expectClose(readFloats(output), affineReference(x, w, b), 1e-6);

    // The shape asked for is the one the input already has. A model without dynamic inputs refuses
    // the call even so.
    EXPECT_EQ(messageOf<VmsFrameProcessingException>([&] {
                  network.reshapeTensor(input, {1, 4});
              }),
              "OpenVinoExecutableNetwork::reshapeTensor : Tensor reshape applicable for dynamic tensors only");
    EXPECT_EQ(messageOf<VmsRuntimeErrorException>([&] { network.reset(); }),
              "OpenVinoExecutableNetwork::reset: Not implemented");

    // A second network over the live runtime: no new selection, no second report.
    Loaded second = load(irConfig("ov-affine", "affine"));
    EXPECT_TRUE(second.reports.empty());
    // The runtime is shared, but each network has its own request and with it its own input
    // buffer.
    EXPECT_NE(second.network->getInputTensors()[0].data, input.data);
}

TEST_F(OpenVinoBackendTest, DynamicModelBindsOnceEveryInputHasAShape) {
    Loaded loaded = load(irConfig("ov-two-inputs", "two-inputs"));
    auto& network = *loaded.network;
    // References to the network's own records are needed here: binding fills in their data
    // pointers later, and reshapeTensor refuses copies.
    Tensor& a = network.getInputTensors().at(0);
    Tensor& b = network.getInputTensors().at(1);
    const Tensor& sum = network.getOutputTensors().at(0);
    EXPECT_THAT(a.shape, ElementsAre(-1, 3));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(sum.data, nullptr);
    // Here the refusal is OpenVINO's own exception, not one of the Vms types.
    EXPECT_THROW(network.infer(), ov::Exception) << "no request before every input has a shape";

    const std::string prefix = "OpenVinoExecutableNetwork::reshapeTensor : ";
    EXPECT_EQ(messageOf<VmsFrameProcessingException>([&] {
                  network.reshapeTensor(a, {-1, 3});
              }),
              prefix + "Shape values should be non negative");
    // Differs from the record in its name alone, so this case stops at the name lookup, before the
    // shape is taken over.
    Tensor stranger = a;
    stranger.name = "C";
    EXPECT_EQ(messageOf<VmsFrameProcessingException>([&] {
                  network.reshapeTensor(stranger, {2, 3});
              }),
              prefix + "Invalid tensor name.");
    // A copy names the record, which takes the shape, but is refused.
    const Tensor copy = a;
    EXPECT_EQ(messageOf<VmsFrameProcessingException>([&] {
                  network.reshapeTensor(copy, {2, 3});
              }),
              prefix + "Invalid tensor to reshape.");
    // The refused call did leave its shape on the real record. From here on only b lacks a shape,
    // which is why no further reshape of a is needed before the request is made.
    EXPECT_THAT(a.shape, ElementsAre(2, 3));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.data, nullptr);

    // The last missing shape: this call binds the request and gives both inputs their buffers at
    // once.
    network.reshapeTensor(b, {2, 3});
    ASSERT_NE(a.data, nullptr);
    ASSERT_NE(b.data, nullptr);
    // The request's tensors hold what the records promise (the sanitizers watch).
    writeFloats(a, {1, 2, 3, 4, 5, 6});
    writeFloats(b, {10, 20, 30, 40, 50, 60});
    network.infer();
    const Tensor& result = network.getOutputTensors().at(0);
    EXPECT_THAT(result.shape, ElementsAre(2, 3));
    // The model adds its inputs element by element: 1 + 10 = 11 up to 6 + 60 = 66.
    EXPECT_THAT(readFloats(result), ElementsAre(11, 22, 33, 44, 55, 66));

    // With its shape fixed, the record no longer counts as dynamic, so a shape can be given only
    // once per network.
    EXPECT_EQ(messageOf<VmsFrameProcessingException>([&] {
                  network.reshapeTensor(a, {1, 3});
              }),
              prefix + "Can only reshape dynamic tensors.");
}

TEST_F(OpenVinoBackendTest, StaticInputOfADynamicModelIsNotReshaped) {
    Loaded loaded = load(irConfig("ov-mixed-inputs", "mixed-inputs"));
    auto& network = *loaded.network;
    // Input 1 has a fixed shape while input 0 is open. The refusal therefore concerns this one
    // tensor and has another text than the one for a model that is static throughout.
    EXPECT_EQ(messageOf<VmsFrameProcessingException>([&] {
                  network.reshapeTensor(network.getInputTensors().at(1), {1, 3});
              }),
              "OpenVinoExecutableNetwork::reshapeTensor : Can only reshape dynamic tensors.");
    // Reshaping the output by name changes nothing and waits for the inputs.
    network.reshapeTensor(network.getOutputTensors().at(0), {1, 3});
    // Input 0 still has no shape, so no request was made and its data stays null.
    EXPECT_EQ(network.getInputTensors().at(0).data, nullptr);
}

TEST_F(OpenVinoBackendTest, UnreadableModelsAreRefusedAtLoad) {
    const std::string failed =
        "OpenVinoExecutableNetworkRuntime::OpenVinoExecutableNetworkRuntime Failed to load model";
    // Missing, empty and malformed XML as well as short weights end in the same exception and
    // text, so a caller can't tell the causes apart by the message.
    auto noXml = irConfig("ov-no-xml", "affine");
    noXml->modelXml.reset();
    EXPECT_EQ(messageOf<VmsModelLoadingException>([&] { load(noXml); }), failed);
    auto emptyXml = irConfig("ov-empty-xml", "affine");
    emptyXml->modelXml = std::make_shared<std::vector<unsigned char>>();
    EXPECT_EQ(messageOf<VmsModelLoadingException>([&] { load(emptyXml); }), failed);
    auto badXml = irConfig("ov-bad-xml", "affine");
    // A tag that is never closed, so the XML parser has to fail.
    badXml->modelXml = std::make_shared<std::vector<unsigned char>>(std::vector<unsigned char>{'<', 'n', 'e', 't'});
    EXPECT_EQ(messageOf<VmsModelLoadingException>([&] { load(badXml); }), failed);
    auto shortWeights = irConfig("ov-short-weights", "affine");
    // Eight bytes hold two 32-bit floats, too few for an affine layer from four inputs to three
    // outputs.
    shortWeights->modelBlob->resize(8);
    EXPECT_EQ(messageOf<VmsModelLoadingException>([&] { load(shortWeights); }), failed);
    // Nothing was cached under the failed key.
    EXPECT_NE(load(irConfig("ov-short-weights", "affine")).network, nullptr);

    // This model can be read, but its input type isn't served. That is reported as an invalid
    // configuration and not as a loading failure.
    EXPECT_EQ(messageOf<VmsInvalidConfigurationException>([&] { load(irConfig("ov-i64", "i64-input")); }),
              "OpenVinoExecutableNetworkRuntime::OpenVinoExecutableNetworkRuntime: Unsupported input type");
}

TEST_F(OpenVinoBackendTest, ARuntimeOfAnotherBackEndUnderTheKeyIsAnAssertion) {
    // Only the same bytes under the same name find another back end's runtime.
    auto onnxConfiguration = onnxConfig("ov-cross", "affine.onnx");
    // Held in a local so that the ONNX runtime is still alive, and thus still found, when the
    // second load asks for it.
    auto onnx = InferenceEngine::getInstance().loadNetwork(onnxConfiguration, {});
    auto ir = irConfig("ov-cross", "affine");
    // Without the XML, the ONNX bytes are the only model data in this configuration, as the key
    // has to match that of the ONNX load.
    ir->modelXml.reset();
    ir->modelBlob = onnxConfiguration->modelBlob;
    try {
        load(ir);
        FAIL() << "nothing was thrown";
    } catch (const VmsAssertException& e) {
        EXPECT_THAT(
            e.what(),
            HasSubstr("OpenVinoExecutableNetwork::OpenVinoExecutableNetwork: Invalid openVino runtime pointer"));
    }
}

// One machine and setting with the expected outcome: devices and wanted go in, device is the name
// the runtime must end up on, and statuses is the exact report it must give. The name doubles as
// part of the cache key and must be unique.
struct SelectionCase {
    std::string name;
    std::vector<ov::sim::Device> devices;
    NIVRA::INFER::InferEngineDeviceType wanted;
    std::string model;
    std::string device;
    HardwareStatusMap statuses;
};

TEST_F(OpenVinoBackendTest, DeviceSelectionFollowsTheSettingAndTheMachine) {
    using enum NIVRA::INFER::InferEngineDeviceType;
    // Four GPUs that each fail at another point: compiling at all, compiling an operation the
    // model needs, the test inference after compilation, and telling the device type.
    ov::sim::Device failingGpu = gpu("0");
    failingGpu.compilationFails = true;
    ov::sim::Device partialGpu = gpu("0");
    partialGpu.unsupportedOperations = {"Sigmoid"};
    ov::sim::Device brokenGpu = gpu("0");
    brokenGpu.inferenceFails = true;
    ov::sim::Device silentGpu = gpu("0");
    silentGpu.reportsType = false;
    // The statuses show how far a GPU got. One that is passed over beforehand, for its maker, its
    // missing FP16, its unknown type or a dynamic model, leaves no GPU entry. One that was tried
    // and failed keeps its failure next to the OK of the CPU that took over. In the case where
    // GPU.0 lacks FP16, GPU.1 is used and the report holds a single GPU entry with OK.
    const std::vector<SelectionCase> cases{
        {"cpu only", {cpu(), gpu("0")}, CPU, "affine", "CPU", {{Hardware::CPU, HardwareStatusCode::OK}}},
        {"intel gpu", {cpu(), gpu("0")}, GPU_CPU, "affine", "GPU.0", {{Hardware::GPU, HardwareStatusCode::OK}}},
        {"processor not intel",
         {cpu("AMD Ryzen stand-in"), gpu("0")},
         GPU_CPU,
         "affine",
         "CPU",
         {{Hardware::CPU, HardwareStatusCode::OK}}},
        {"no gpu", {cpu()}, GPU_CPU, "affine", "CPU", {{Hardware::CPU, HardwareStatusCode::OK}}},
        {"first gpu lacks fp16",
         {cpu(), gpu("0", {"FP32"}), gpu("1")},
         GPU_CPU,
         "affine",
         "GPU.1",
         {{Hardware::GPU, HardwareStatusCode::OK}}},
        {"gpu of another maker",
         {cpu(), gpu("0", {"FP32", "FP16"}, "Other GPU")},
         GPU_CPU,
         "affine",
         "CPU",
         {{Hardware::CPU, HardwareStatusCode::OK}}},
        {"gpu without its type",
         {cpu(), silentGpu},
         GPU_CPU,
         "affine",
         "CPU",
         {{Hardware::CPU, HardwareStatusCode::OK}}},
        {"gpu compilation fails",
         {cpu(), failingGpu},
         GPU_CPU,
         "affine",
         "CPU",
         {{Hardware::GPU, HardwareStatusCode::COMPILATION_FAILED}, {Hardware::CPU, HardwareStatusCode::OK}}},
        {"gpu lacks an operation",
         {cpu(), partialGpu},
         GPU_CPU,
         "affine",
         "CPU",
         {{Hardware::GPU, HardwareStatusCode::COMPILATION_FAILED}, {Hardware::CPU, HardwareStatusCode::OK}}},
        {"gpu test inference fails",
         {cpu(), brokenGpu},
         GPU_CPU,
         "affine",
         "CPU",
         {{Hardware::GPU, HardwareStatusCode::INFERENCE_FAILED}, {Hardware::CPU, HardwareStatusCode::OK}}},
        {"dynamic model skips the gpu",
         {cpu(), gpu("0")},
         GPU_CPU,
         "affine-dynamic",
         "CPU",
         {{Hardware::CPU, HardwareStatusCode::OK}}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The machine has to be set before the load, because the selection happens while the
        // runtime is built.
        ov::sim::setDevices(c.devices);
        // A name per case gives each one a runtime of its own. With a shared name, a runtime that
        // is still alive could be reused, without a selection or a report.
        Loaded loaded = load(irConfig("ov-select-" + c.name, c.model, c.wanted));
        EXPECT_EQ(deviceOf(loaded), c.device);
        ASSERT_EQ(loaded.reports.size(), 1u);
        EXPECT_EQ(loaded.reports[0], c.statuses);
    }
}

TEST_F(OpenVinoBackendTest, DeviceSettingsAndListsTheBackEndRefuses) {
    // ALL includes the NPU, so the setting is refused as a whole and there is no fall back to the
    // other devices.
    EXPECT_EQ(messageOf<VmsInvalidConfigurationException>(
                  [&] { load(irConfig("ov-all", "affine", NIVRA::INFER::InferEngineDeviceType::ALL)); }),
              "OpenVinoExecutableNetworkRuntime::setDeviceToRun: NPU not supported at the moment.");
    // Seven stands for a number that is no valid setting; the cast lets it through the type system
    // and the back end has to catch it at run time.
    EXPECT_EQ(messageOf<VmsModelLoadingException>(
                  [&] { load(irConfig("ov-seven", "affine", static_cast<NIVRA::INFER::InferEngineDeviceType>(7))); }),
              "Invalid InferEngineDeviceType");

    // Built directly, with a null status callback, to hand tryToCompileAndInference a device list
    // that the normal selection wouldn't produce.
    auto runtime = std::make_shared<OpenVinoExecutableNetworkRuntime>(*irConfig("ov-lists", "affine"), nullptr);
    // The CPU has to close the list as the device to fall back on, so a list with a GPU alone is
    // refused.
    EXPECT_EQ(messageOf<VmsModelLoadingException>([&] { runtime->tryToCompileAndInference({"GPU.0"}); }),
              "OpenVinoExecutableNetworkRuntime::tryToCompileAndInference: Last device in the list should be CPU");
    HardwareStatusMap statuses;
    EXPECT_EQ(messageOf<VmsModelLoadingException>(
                  [&] { NIVRA::INFER::OPENVINO::addHardwareStatus(statuses, "FPGA", HardwareStatusCode::OK); }),
              "Invalid device name");
    // GPU.1 and GPU both map to the one GPU entry, and the first status written there stays: the
    // later OK doesn't replace INFERENCE_FAILED. A device that failed thus remains visible in the
    // report.
    NIVRA::INFER::OPENVINO::addHardwareStatus(statuses, "GPU.1", HardwareStatusCode::INFERENCE_FAILED);
    NIVRA::INFER::OPENVINO::addHardwareStatus(statuses, "GPU", HardwareStatusCode::OK);
    NIVRA::INFER::OPENVINO::addHardwareStatus(statuses, "NPU", HardwareStatusCode::COMPILATION_FAILED);
    EXPECT_THAT(statuses, UnorderedElementsAre(Pair(Hardware::GPU, HardwareStatusCode::INFERENCE_FAILED),
                                               Pair(Hardware::NPU, HardwareStatusCode::COMPILATION_FAILED)));
}

TEST_F(OpenVinoBackendTest, NoDeviceThatPassesLeavesNoNetworkAndNothingCached) {
    ov::sim::Device failing = cpu();
    failing.compilationFails = true;
    ov::sim::setDevices({failing});
    // With the CPU as the only device there is nothing left to try, and OpenVINO's own exception
    // reaches the caller.
    EXPECT_THROW(load(irConfig("ov-nothing-passes", "affine")), ov::Exception);
    // The default devices work again, so the second load under the same name succeeds if the
    // failed one left nothing behind.
    ov::sim::resetDevices();
    Loaded loaded = load(irConfig("ov-nothing-passes", "affine"));
    ASSERT_EQ(loaded.reports.size(), 1u) << "a new runtime selected again";
}

TEST_F(OpenVinoBackendTest, CompiledModelsGoToTheCacheFolderAndAreReadBack) {
    // The count runs on through the process, so only the difference is checked.
    const std::size_t readsBefore = ov::sim::cacheReadCount();
    // The result is dropped at the end of the statement, and the runtime goes with it. This load
    // must find no cached small-gru model, or the difference below would be 2; an earlier test
    // must not compile that model for OpenVINO.
    load(irConfig("ov-cached", "small-gru"));
    EXPECT_FALSE(fs::is_empty(cacheRoot() / "cache"));
    // The runtime died with its network; the next load compiles again, from the cache.
    load(irConfig("ov-cached", "small-gru"));
    EXPECT_EQ(ov::sim::cacheReadCount(), readsBefore + 1);
}

TEST_F(OpenVinoBackendTest, ACacheFolderThatCannotBeWrittenDoesNotStopLoads) {
    // Makes sure the core exists and has its cache folder set, so that the trouble below meets
    // compilation and not the setup of the core.
    load(irConfig("ov-before-unwritable", "affine"));
    const fs::path folder = cacheRoot() / "cache";
    fs::remove_all(folder);
    // A regular file in the folder's place blocks writing even for a root user, whom permission
    // bits wouldn't stop. The temporary stream is closed at the end of the statement.
    std::ofstream(folder) << "not a folder";
    Loaded loaded = load(irConfig("ov-unwritable", "affine"));
    // Restored before the assertions, since a failed ASSERT returns at once and the shared core
    // would go on pointing at a file.
    fs::remove(folder);
    fs::create_directories(folder);
    ASSERT_EQ(loaded.reports.size(), 1u);
    EXPECT_THAT(loaded.reports[0], UnorderedElementsAre(Pair(Hardware::CPU, HardwareStatusCode::OK)));
}

TEST(OpenVinoCacheFolderTest, AFolderThatCannotBeWrittenIsLoggedAndLeftUnset) {
    std::vector<std::string> warnings;
    // The callback refers to the local vector, so it is taken off again below before the test can
    // return. Only warnings are kept; messages of other levels would upset the count.
    NIVRA::COMMON::Logger::getInstance().setCallback(
        [&warnings](const std::string& message, NIVRA::COMMON::Logger::Level level) {
            if (level == NIVRA::COMMON::Logger::Level::Warning) {
                warnings.push_back(message);
            }
        });
    const fs::path file = cacheRoot() / "a-file";
    std::ofstream(file) << "not a folder";
    // Separate cores, so the cache folder of the shared one isn't changed.
    ov::Core unwritable;
    // The parent of this path is a regular file, so the folder can't be created.
    NIVRA::INFER::OPENVINO::setModelCacheFolder(unwritable, file / "cache");
    ov::Core writable;
    NIVRA::INFER::OPENVINO::setModelCacheFolder(writable, cacheRoot() / "another-cache");
    NIVRA::COMMON::Logger::getInstance().setCallback(nullptr);
    fs::remove(file);

    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr((file / "cache").string()));
    // Reading a property that was never set throws, which tells an unset folder from one set to
    // some path.
    EXPECT_THROW(unwritable.get_property("CPU", ov::cache_dir.name()), ov::Exception);
    EXPECT_EQ(fs::path(writable.get_property("CPU", ov::cache_dir.name()).as<std::wstring>()),
              cacheRoot() / "another-cache");
    EXPECT_TRUE(fs::is_empty(cacheRoot() / "another-cache")) << "the check leaves nothing behind";
}

TEST(OpenVinoCacheFolderTest, FollowsTheTestVariableOrTheWorkingDirectory) {
    // Copied into a string because the pointer from getenv may not survive the setenv and unsetenv
    // calls below.
    const std::string saved = std::getenv("NIVRA_TEST_APP_CACHE_PATH") ? std::getenv("NIVRA_TEST_APP_CACHE_PATH") : "";
    // While the variable is set it decides the folder, and the working directory isn't used.
    setenv("NIVRA_TEST_APP_CACHE_PATH", "/srv/app", 1);
    EXPECT_EQ(NIVRA::INFER::OPENVINO::modelCacheFolder(), fs::path("/srv/app/cache"));
    unsetenv("NIVRA_TEST_APP_CACHE_PATH");
    const std::wstring workingDirectory = NIVRA::COMMON::getWorkingDirectory();
    // The text after the last slash is dropped before cache is appended. With the trailing slash
    // nothing is lost and models stays in the path; without it, models is taken for a file name
    // and the result is C:/app/cache.
    NIVRA::COMMON::setWorkingDirectory(L"C:/app/models/");
    EXPECT_EQ(NIVRA::INFER::OPENVINO::modelCacheFolder(), fs::path("C:/app/models/cache"));
    NIVRA::COMMON::setWorkingDirectory(L"C:/app/models");
    EXPECT_EQ(NIVRA::INFER::OPENVINO::modelCacheFolder(), fs::path("C:/app/cache"));
    // The working directory is process-wide, so it is put back for the tests that follow.
    NIVRA::COMMON::setWorkingDirectory(workingDirectory);
    setenv("NIVRA_TEST_APP_CACHE_PATH", saved.c_str(), 1);
}

TEST(OpenVinoElementTypeTest, MapsTheTableAndRefusesTheRest) {
    using NIVRA::INFER::OPENVINO::toInferElementType;
    EXPECT_EQ(toInferElementType(ov::element::f16), InferElementType::FP16);
    EXPECT_EQ(toInferElementType(ov::element::f32), InferElementType::FP32);
    // The 4-bit types do have entries in this table, unlike in the one for ONNX.
    EXPECT_EQ(toInferElementType(ov::element::i4), InferElementType::I4);
    EXPECT_EQ(toInferElementType(ov::element::u4), InferElementType::U4);
    EXPECT_EQ(toInferElementType(ov::element::u64), InferElementType::U64);
    EXPECT_THROW(toInferElementType(ov::element::boolean), std::out_of_range);
    // bf16 is as wide as f16 but has another format, so it must not be mapped to FP16.
    EXPECT_THROW(toInferElementType(ov::element::bf16), std::out_of_range);
}

}  // namespace
