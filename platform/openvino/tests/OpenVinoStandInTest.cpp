#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <openvino/openvino.hpp>
#include <openvino/sim/devices.hpp>
#include <string>

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// out = state + x; state' = out: a running sum kept by the request.
const std::string kAccumulator = R"(<?xml version="1.0"?>
<net name="accumulator" version="11">
<!-- a comment the reader skips -->
<layers>
<layer id="0" name="x" type="Parameter" version="opset1"><data shape="1,2" element_type="f32"/>
  <output><port id="0" precision="FP32" names="x"><dim>1</dim><dim>2</dim></port></output></layer>
<layer id="1" name="init" type="Const" version="opset1"><data element_type="f32" shape="1,2" offset="0" size="8"/>
  <output><port id="0" precision="FP32"><dim>1</dim><dim>2</dim></port></output></layer>
<layer id="2" name="state" type="ReadValue" version="opset3"><data variable_id="acc"/>
  <input><port id="0"><dim>1</dim><dim>2</dim></port></input>
  <output><port id="1" precision="FP32"><dim>1</dim><dim>2</dim></port></output></layer>
<layer id="3" name="sum" type="Add" version="opset1"><data auto_broadcast="numpy"/>
  <input><port id="0"><dim>1</dim><dim>2</dim></port><port id="1"><dim>1</dim><dim>2</dim></port></input>
  <output><port id="2" precision="FP32" names="sum"><dim>1</dim><dim>2</dim></port></output></layer>
<layer id="4" name="keep" type="Assign" version="opset3"><data variable_id="acc"/>
  <input><port id="0"><dim>1</dim><dim>2</dim></port></input></layer>
<layer id="5" name="out" type="Result" version="opset1">
  <input><port id="0"><dim>1</dim><dim>2</dim></port></input></layer>
</layers>
<edges>
<edge from-layer="0" from-port="0" to-layer="3" to-port="0"/>
<edge from-layer="1" from-port="0" to-layer="2" to-port="0"/>
<edge from-layer="2" from-port="1" to-layer="3" to-port="1"/>
<edge from-layer="3" from-port="2" to-layer="4" to-port="0"/>
<edge from-layer="3" from-port="2" to-layer="5" to-port="0"/>
</edges>
</net>
)";

// Two results listed against their execution order: "pair" runs before "square",
// and its larger value would not fit square's output.
const std::string kTwoOutputs = R"(<net name="two_outputs" version="11"><layers>
<layer id="0" name="x" type="Parameter"><data shape="1,2" element_type="f32"/>
  <output><port id="0" precision="FP32" names="x"><dim>1</dim><dim>2</dim></port></output></layer>
<layer id="1" name="square/sink" type="Result"><input><port id="0"><dim>1</dim><dim>2</dim></port></input></layer>
<layer id="2" name="pair/sink" type="Result"><input><port id="0"><dim>1</dim><dim>4</dim></port></input></layer>
<layer id="3" name="pair" type="Concat"><data axis="1"/>
  <input><port id="0"><dim>1</dim><dim>2</dim></port><port id="1"><dim>1</dim><dim>2</dim></port></input>
  <output><port id="2" precision="FP32" names="pair"><dim>1</dim><dim>4</dim></port></output></layer>
<layer id="4" name="square" type="Multiply"><data auto_broadcast="numpy"/>
  <input><port id="0"><dim>1</dim><dim>2</dim></port><port id="1"><dim>1</dim><dim>2</dim></port></input>
  <output><port id="2" precision="FP32" names="square"><dim>1</dim><dim>2</dim></port></output></layer>
</layers><edges>
<edge from-layer="0" from-port="0" to-layer="3" to-port="0"/><edge from-layer="0" from-port="0" to-layer="3" to-port="1"/>
<edge from-layer="0" from-port="0" to-layer="4" to-port="0"/><edge from-layer="0" from-port="0" to-layer="4" to-port="1"/>
<edge from-layer="3" from-port="2" to-layer="2" to-port="0"/><edge from-layer="4" from-port="2" to-layer="1" to-port="0"/>
</edges></net>)";

// projected = x W^T with W of 3 rows; outer = x^T x.
const std::string kTransposed = R"(<net name="transposed" version="11"><layers>
<layer id="0" name="x" type="Parameter"><data shape="1,2" element_type="f32"/>
  <output><port id="0" precision="FP32" names="x"><dim>1</dim><dim>2</dim></port></output></layer>
<layer id="1" name="w" type="Const"><data element_type="f32" shape="3,2" offset="0" size="24"/>
  <output><port id="0" precision="FP32"><dim>3</dim><dim>2</dim></port></output></layer>
<layer id="2" name="projected" type="MatMul"><data transpose_a="false" transpose_b="true"/>
  <input><port id="0"><dim>1</dim><dim>2</dim></port><port id="1"><dim>3</dim><dim>2</dim></port></input>
  <output><port id="2" precision="FP32" names="projected"><dim>1</dim><dim>3</dim></port></output></layer>
<layer id="3" name="outer" type="MatMul"><data transpose_a="true" transpose_b="false"/>
  <input><port id="0"><dim>1</dim><dim>2</dim></port><port id="1"><dim>1</dim><dim>2</dim></port></input>
  <output><port id="2" precision="FP32" names="outer"><dim>2</dim><dim>2</dim></port></output></layer>
<layer id="4" name="projected/sink" type="Result"><input><port id="0"><dim>1</dim><dim>3</dim></port></input></layer>
<layer id="5" name="outer/sink" type="Result"><input><port id="0"><dim>2</dim><dim>2</dim></port></input></layer>
</layers><edges>
<edge from-layer="0" from-port="0" to-layer="2" to-port="0"/><edge from-layer="1" from-port="0" to-layer="2" to-port="1"/>
<edge from-layer="0" from-port="0" to-layer="3" to-port="0"/><edge from-layer="0" from-port="0" to-layer="3" to-port="1"/>
<edge from-layer="2" from-port="2" to-layer="4" to-port="0"/><edge from-layer="3" from-port="2" to-layer="5" to-port="0"/>
</edges></net>)";

// joined = [x, x] computes [1,8]; the declared extents are {declared}.
std::string concatIr(const std::string& declaredDims) {
    // Two inputs of 4 joined on axis 1 give 4 + 4 = 8. The same declared text goes into the
    // Concat's output and the Result's input, so these two agree and the conflict under test is
    // the one with the computed shape.
    return R"(<net name="joined" version="11"><layers>
<layer id="0" name="x" type="Parameter"><data shape="1,4" element_type="f32"/>
  <output><port id="0" precision="FP32" names="x"><dim>1</dim><dim>4</dim></port></output></layer>
<layer id="1" name="joined" type="Concat"><data axis="1"/>
  <input><port id="0"><dim>1</dim><dim>4</dim></port><port id="1"><dim>1</dim><dim>4</dim></port></input>
  <output><port id="2" precision="FP32" names="joined">)" +
           declaredDims + R"(</port></output></layer>
<layer id="2" name="joined/sink" type="Result"><input><port id="0">)" +
           declaredDims + R"(</port></input></layer>
</layers><edges>
<edge from-layer="0" from-port="0" to-layer="1" to-port="0"/><edge from-layer="0" from-port="0" to-layer="1" to-port="1"/>
<edge from-layer="1" from-port="2" to-layer="2" to-port="0"/>
</edges></net>)";
}

// Copies the values, so what is returned does not change with a later inference.
std::vector<float> valuesOf(ov::InferRequest& request, const std::string& name) {
    const ov::Tensor tensor = request.get_tensor(name);
    // Two pointers in braces select the range constructor, as a pointer does not convert to float.
    return {tensor.data<float>(), tensor.data<float>() + tensor.get_size()};
}

// Eight bytes, just what the accumulator's constant "init" takes at offset 0.
std::vector<unsigned char> initialState() {
    const float values[] = {10.0f, 20.0f};
    std::vector<unsigned char> bytes(sizeof values);
    std::memcpy(bytes.data(), values, sizeof values);
    return bytes;
}

// The tensor lies over the caller's vector without copying it, so the vector must stay alive and
// keep its size during the call.
std::shared_ptr<ov::Model> readAccumulator(ov::Core& core, std::vector<unsigned char>& weights) {
    return core.read_model(kAccumulator, ov::Tensor(ov::element::u8, {weights.size()}, weights.data()));
}

// One step of the accumulator. Each call also advances the request's variable, so the result
// depends on the calls made before it on the same request.
std::vector<float> run(ov::InferRequest& request, float a, float b) {
    float* x = request.get_tensor("x").data<float>();
    x[0] = a;
    x[1] = b;
    request.infer();
    const ov::Tensor out = request.get_tensor("sum");
    return {out.data<float>(), out.data<float>() + out.get_size()};
}

ov::sim::Device device(const std::string& name, const std::string& fullName,
                       std::vector<std::string> capabilities = {"FP32"}) {
    ov::sim::Device made;
    made.name = name;
    made.fullName = fullName;
    made.capabilities = std::move(capabilities);
    return made;
}

// The device list outlives a test, so it is reset after each one, also after a failed assertion;
// otherwise a later test would compile on devices set here.
class OpenVinoStandInTest : public ::testing::Test {
protected:
    void TearDown() override { ov::sim::resetDevices(); }
};

TEST_F(OpenVinoStandInTest, ReadsTheDescriptionAndKeepsVariablesPerRequest) {
    ov::Core core;
    std::vector<unsigned char> weights = initialState();
    auto model = readAccumulator(core, weights);
    ASSERT_EQ(model->inputs().size(), 1u);
    EXPECT_EQ(model->inputs()[0].get_any_name(), "x");
    // The output carries the name of the port that feeds the Result, "sum", and not the Result
    // layer's own name, "out".
    EXPECT_EQ(model->outputs()[0].get_any_name(), "sum");
    EXPECT_FALSE(model->is_dynamic());
    // Parameter, constant, ReadValue, Add, Assign and Result: each layer of the description counts
    // as an operation.
    EXPECT_EQ(model->get_ops().size(), 6u);

    ov::CompiledModel compiled = core.compile_model(model, "CPU");
    ov::InferRequest first = compiled.create_infer_request();
    ov::InferRequest second = compiled.create_infer_request();
    // The variable starts from the constant: 10 + 1 and 20 + 2.
    EXPECT_THAT(run(first, 1, 2), ElementsAre(11, 22));
    // The same input now adds to the stored 11 and 22, giving 12 and 24.
    EXPECT_THAT(run(first, 1, 2), ElementsAre(12, 24)) << "the variable carries over";
    // Zero input shows the bare state, still 10 and 20 after two runs of the other request.
    EXPECT_THAT(run(second, 0, 0), ElementsAre(10, 20)) << "each request has its own";
    EXPECT_THROW(first.get_tensor("nothing"), ov::Exception);
}

TEST_F(OpenVinoStandInTest, RefusesWhatItCannotRead) {
    ov::Core core;
    std::vector<unsigned char> weights = initialState();
    const ov::Tensor blob(ov::element::u8, {weights.size()}, weights.data());
    EXPECT_THROW(core.read_model("", blob), ov::Exception);
    EXPECT_THROW(core.read_model("<net><layers>", blob), ov::Exception);
    std::string unknown = kAccumulator;
    // The 10 characters replaced are the whole attribute type="Add". The XML stays well formed, so
    // the refusal is about the unknown operation.
    unknown.replace(unknown.find("type=\"Add\""), 10, "type=\"Warp\"");
    EXPECT_THROW(core.read_model(unknown, blob), ov::Exception);
    // The constant declares 8 bytes from offset 0, and here there are 4.
    std::vector<unsigned char> shortWeights(4);
    EXPECT_THROW(core.read_model(kAccumulator, ov::Tensor(ov::element::u8, {4}, shortWeights.data())), ov::Exception);
    // Handles made by their default constructors refer to nothing, and using them must throw.
    EXPECT_THROW(ov::CompiledModel().create_infer_request(), ov::Exception);
    EXPECT_THROW(ov::InferRequest().infer(), ov::Exception);
}

TEST_F(OpenVinoStandInTest, DevicesAndTheirFaultsComeFromTheMachine) {
    ov::sim::Device cpu = device("CPU", "Some CPU");
    ov::sim::Device gpu = device("GPU.0", "Intel GPU", {"FP32", "FP16"});
    // Matched against the operation's type, while query_model answers by layer name: the layer
    // "sum" is the Add.
    gpu.unsupportedOperations = {"Add"};
    gpu.inferenceFails = true;
    ov::sim::setDevices({cpu, gpu});
    ov::Core core;
    EXPECT_THAT(core.get_available_devices(), ElementsAre("CPU", "GPU.0"));
    // Asking for the family "GPU" gives the part after the dot of each such device, here "0" for
    // "GPU.0".
    EXPECT_THAT(core.get_property("GPU", ov::available_devices), ElementsAre("0"));
    EXPECT_EQ(core.get_property("GPU.0", ov::device::full_name), "Intel GPU");
    EXPECT_THAT(core.get_property("GPU.0", ov::device::capabilities), ElementsAre("FP32", "FP16"));
    EXPECT_THROW(core.get_property("NPU", ov::device::full_name), ov::Exception);

    std::vector<unsigned char> weights = initialState();
    auto model = readAccumulator(core, weights);
    const ov::SupportedOpsMap supported = core.query_model(model, "GPU.0");
    EXPECT_EQ(supported.count("sum"), 0u);
    EXPECT_EQ(supported.count("x"), 1u);
    // Compilation stands outside the expectation, so it has to succeed on this device even with
    // Add listed as unsupported; the throw must come from infer.
    ov::InferRequest request = core.compile_model(model, "GPU.0").create_infer_request();
    EXPECT_THROW(request.infer(), ov::Exception);

    // The Core made earlier is kept on purpose: it has to see the new device list. An absent GPU
    // family gives an empty list, unlike the full name of an absent NPU above, which throws.
    ov::sim::setDevices({device("CPU", "Some CPU")});
    EXPECT_THAT(core.get_property("GPU", ov::available_devices), ElementsAre()) << "no GPU, an empty list";
}

TEST_F(OpenVinoStandInTest, CacheFolderHoldsCompiledModelsForTheNextCompilation) {
    // The process id keeps test processes running at once apart. The folder lies two levels deep
    // and neither level exists yet, so compilation must create both.
    const fs::path folder = fs::temp_directory_path() / ("nivra-ov-standin-" + std::to_string(::getpid())) / "cache";
    // Files left by an earlier process with the same id would turn the first compilation into a
    // cache hit and break the count below.
    fs::remove_all(folder.parent_path());
    std::vector<unsigned char> weights = initialState();
    {
        ov::Core core;
        // The folder is given here as a wide string in a property map and further down as a narrow
        // one through cache_dir; both forms must lead to the same place.
        core.set_property(ov::AnyMap{{ov::cache_dir.name(), ov::Any(folder.wstring())}});
        auto model = readAccumulator(core, weights);
        const std::size_t compilations = ov::sim::compilationCount();
        core.compile_model(model, "CPU");
        EXPECT_EQ(ov::sim::compilationCount(), compilations + 1);
        ASSERT_TRUE(fs::exists(folder));
        // One model compiled for one device leaves one entry.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
    // A new Core, so the first one, already destroyed, cannot supply the compiled model; it has to
    // come from the folder.
    ov::Core core;
    core.set_property(ov::cache_dir(folder.string()));
    auto model = readAccumulator(core, weights);
    const std::size_t reads = ov::sim::cacheReadCount();
    ov::InferRequest request = core.compile_model(model, "CPU").create_infer_request();
    EXPECT_EQ(ov::sim::cacheReadCount(), reads + 1);
    // 10 + 1 and 20 + 1: the variable's initial value has to survive the trip through the cache.
    EXPECT_THAT(run(request, 1, 1), ElementsAre(11, 21)) << "the cached model runs";

    // Other weights are another model.
    weights[0] ^= 1;
    // One flipped bit in the constant must miss the cache: the read count stays where the first
    // hit left it, and a second entry appears in the folder.
    core.compile_model(readAccumulator(core, weights), "CPU");
    EXPECT_EQ(ov::sim::cacheReadCount(), reads + 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    fs::remove_all(folder.parent_path());
}

TEST_F(OpenVinoStandInTest, EachResultFillsItsOwnOutputInPlace) {
    ov::Core core;
    // Without constants the model needs no weights, so an empty tensor will do.
    auto model = core.read_model(kTwoOutputs, ov::Tensor());
    ASSERT_EQ(model->outputs().size(), 2u);
    // Outputs follow the order of the Result layers in the description, not the order of
    // execution, in which "pair" comes first.
    EXPECT_EQ(model->outputs()[0].get_any_name(), "square");
    EXPECT_EQ(model->outputs()[1].get_any_name(), "pair");
    ov::InferRequest request = core.compile_model(model, "CPU").create_infer_request();
    // Taken before the inference, to be compared after it: callers may hold on to these pointers.
    const void* square = request.get_tensor("square").data();
    const void* pair = request.get_tensor("pair").data();
    float* x = request.get_tensor("x").data<float>();
    x[0] = 2;
    x[1] = 3;
    request.infer();
    ASSERT_EQ(request.get_tensor("square").data(), square) << "a bound output is never moved";
    ASSERT_EQ(request.get_tensor("pair").data(), pair);
    // 2 * 2 and 3 * 3. "pair" has four floats, 16 bytes, against 8 for "square", so a result sent
    // to the wrong port would show in the values or force the buffer to grow.
    EXPECT_THAT(valuesOf(request, "square"), ElementsAre(4, 9));
    EXPECT_THAT(valuesOf(request, "pair"), ElementsAre(2, 3, 2, 3));
}

TEST_F(OpenVinoStandInTest, MatMulTransposesEitherOperand) {
    ov::Core core;
    // Row by row, W is (1,2), (3,4), (5,6); its 24 bytes match the size the constant declares.
    std::vector<float> w{1, 2, 3, 4, 5, 6};
    auto model = core.read_model(kTransposed, ov::Tensor(ov::element::u8, {w.size() * sizeof(float)}, w.data()));
    ov::InferRequest request = core.compile_model(model, "CPU").create_infer_request();
    float* x = request.get_tensor("x").data<float>();
    x[0] = 1;
    x[1] = 2;
    request.infer();
    // x is (1,2), and each value is its product with one row of W: 1 + 4 = 5, 3 + 8 = 11, 5 + 12 =
    // 17.
    EXPECT_THAT(valuesOf(request, "projected"), ElementsAre(5, 11, 17));
    // The column (1,2) times the row (1,2), stored row by row: 1, 2, then 2, 4.
    EXPECT_THAT(valuesOf(request, "outer"), ElementsAre(1, 2, 2, 4));
}

TEST_F(OpenVinoStandInTest, CompilationRefusesShapesTheGraphDoesNotCompute) {
    ov::Core core;
    std::vector<float> w{1, 2, 3, 4, 5, 6};
    const ov::Tensor weights(ov::element::u8, {w.size() * sizeof(float)}, w.data());
    std::string inner = kTransposed;
    // The first match belongs to "projected". Without the transposition [1,2] meets [3,2], so the
    // inner extents are 2 and 3.
    inner.replace(inner.find("transpose_b=\"true\""), 18, "transpose_b=\"false\"");
    const struct {
        const char* what;
        std::string xml;
        const char* message;
    } cases[] = {
        {"declared [1,3], computed [1,8]", concatIr("<dim>1</dim><dim>3</dim>"), "computes [1,8]"},
        {"inner extents 2 and 3", inner, "do not match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reading stays outside the try block: these descriptions must be accepted here and
        // refused at compilation.
        auto model = core.read_model(c.xml, weights);
        try {
            core.compile_model(model, "CPU");
            // Records the failure without leaving the test, so the next case still runs.
            ADD_FAILURE() << "compiled";
        } catch (const ov::Exception& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
        }
    }
    // A dynamic extent is not a mismatch.
    auto dynamic = core.read_model(concatIr("<dim>1</dim><dim>-1</dim>"), ov::Tensor());
    // The declared -1 leaves the extent open, so the 8 is looked for on the output tensor after
    // the inference.
    ov::InferRequest request = core.compile_model(dynamic, "CPU").create_infer_request();
    std::fill_n(request.get_tensor("x").data<float>(), 4, 1.0f);
    request.infer();
    EXPECT_EQ(request.get_tensor("joined").get_shape(), (ov::Shape{1, 8}));
}

TEST_F(OpenVinoStandInTest, ACacheFolderThatCannotBeWrittenOnlyCostsTheShortcut) {
    // A regular file where the folder's parent should be: neither can be made.
    const fs::path file = fs::temp_directory_path() / ("nivra-ov-standin-file-" + std::to_string(::getpid()));
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // cache is used.
    std::ofstream(file) << "not a folder";
    ov::Core core;
    core.set_property(ov::cache_dir((file / "cache").string()));
    std::vector<unsigned char> weights = initialState();
    const std::size_t compilations = ov::sim::compilationCount();
    ov::InferRequest request = core.compile_model(readAccumulator(core, weights), "CPU").create_infer_request();
    // A real compilation is counted and nothing is thrown, though no entry can be stored.
    EXPECT_EQ(ov::sim::compilationCount(), compilations + 1);
    EXPECT_THAT(run(request, 1, 1), ElementsAre(11, 21));
    fs::remove(file);
}

TEST_F(OpenVinoStandInTest, TensorsOverAHostBufferDoNotCopyIt) {
    float buffer[4] = {1, 2, 3, 4};
    ov::Tensor tensor(ov::element::f32, {2, 2}, buffer);
    EXPECT_EQ(tensor.data(), buffer);
    EXPECT_EQ(tensor.get_byte_size(), sizeof buffer);
    // 3 * 3 floats need 36 bytes and the buffer has 16; a tensor over a caller's memory cannot
    // grow.
    EXPECT_THROW(tensor.set_shape({3, 3}), ov::Exception);
    // A zero extent gives a tensor without storage. Growing it to {2,3} must allocate 24 bytes,
    // after which data() is no longer null.
    ov::Tensor owned(ov::element::f32, {0, 3});
    owned.set_shape({2, 3});
    ASSERT_NE(owned.data(), nullptr);
    EXPECT_EQ(owned.get_size(), 6u);
}

}  // namespace
