/*
 * Tests the command-line tool from outside and the writer from inside. The fixture tests put a
 * description in a scratch directory, run the built program through the shell and look at its exit
 * status, error text and output file. A good description must give a blob that the engine's Weight
 * loads with the same values; bad ones must fail with a fitting reason and leave no file. The last
 * test calls the writer directly to check that a refused entry leaves its bytes unchanged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "native-weights/NativeWeightsDescription.h"
#include "native-weights/NativeWeightsWriter.h"
#include "nivra-inference-engine/Weight.h"

namespace {

namespace fs = std::filesystem;
using NIVRA::BLAS::Tensor;
using NIVRA::Containers::Matrix;
using NIVRA::INFER::NativeWeightsDescription;
using NIVRA::INFER::NativeWeightsWriter;
using NIVRA::INFER::Weight;
using nlohmann::json;

class NativeWeightsToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture do not share a directory
        // even when they run at the same time.
        m_dir = fs::temp_directory_path() /
                ("native-weights-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs the tool on a description; returns its exit status and leaves its error
    // output in m_errors.
    int run(const std::string& description, const fs::path& output) {
        const fs::path input = m_dir / "description.json";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the tool opens it.
        std::ofstream(input) << description;
        const fs::path errors = m_dir / "errors.txt";
        // The single quotes keep paths with spaces whole in the shell. Redirection truncates the
        // error file on each run, so m_errors holds the last run's output alone.
        const std::string command = std::string(NATIVE_WEIGHTS_PATH) + " '" + input.string() + "' '" + output.string() +
                                    "' 2> '" + errors.string() + "'";
        const int raw = std::system(command.c_str());
        std::ifstream in(errors);
        m_errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // std::system returns a wait status, not the exit code, so it has to be decoded. The -1
        // for an abnormal end matches neither of the expected codes, 0 and 1.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    static std::vector<unsigned char> readFile(const fs::path& path) {
        // A file that cannot be opened reads as an empty vector, not as an error.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_dir;
    std::string m_errors;
};

TEST_F(NativeWeightsToolTest, WritesEveryTypeAsTheReaderReadsIt) {
    const std::string description = R"([
        { "key": "Version", "type": "STRING", "values": "0.0.5" },
        { "key": "gain", "type": "FLOAT", "values": 0.5 },
        { "key": "frames", "type": "INT", "values": -3 },
        { "key": "bias", "type": "FLOAT_VECTOR", "values": [0.25, 2] },
        { "key": "W", "type": "MATRIX", "rows": 2, "cols": 2, "values": [1, 2, 3, 4] },
        { "key": "biases", "type": "FLOAT_VECTOR_VECTOR", "values": [[1], [], [2, 3]] },
        { "key": "Ws", "type": "MATRIX_VECTOR", "values": [{ "rows": 1, "cols": 2, "values": [5, 6] }] },
        { "key": "T", "type": "TENSOR", "shape": [2, 1], "values": [7, 8] },
        { "key": "Ts", "type": "TENSOR_VECTOR", "values": [{ "shape": [1], "values": [9] }] }
    ])";
    const fs::path output = m_dir / "weights.bin";
    // Fatal, because the checks below need the file; the tool's error text explains the failure.
    ASSERT_EQ(run(description, output), 0) << m_errors;

    const std::vector<unsigned char> blob = readFile(output);
    // Comparing with the library's own bytes shows that the program itself adds and loses nothing.
    EXPECT_EQ(blob, NativeWeightsDescription::toWriter(json::parse(description)).bytes());
    Weight weight;
    // Fatal as well, since the lines below dereference values that exist only after a successful
    // load.
    ASSERT_TRUE(weight.loadFromBlob(blob));
    EXPECT_EQ(weight.values().size(), 9u);
    EXPECT_EQ(NIVRA::INFER::getWeightVersion(weight), "0.0.5");
    // 0.5 and 0.25 are exact in binary, so plain equality is enough for these floats.
    EXPECT_EQ(*weight.getValue<float>("gain"), 0.5f);
    EXPECT_EQ(*weight.getValue<int>("frames"), -3);
    EXPECT_EQ(*weight.getValue<std::vector<float>>("bias"), (std::vector<float>{0.25f, 2.0f}));
    // Tells the two layouts apart: row by row, 1, 2, 3, 4 has 3 at [1][0], while column by column
    // it would be 2.
    EXPECT_EQ((*weight.getValue<Matrix>("W"))[1][0], 3.0f);
    // The empty inner vector must survive as an element of its own, hence three and not two.
    EXPECT_EQ(weight.getValue<std::vector<std::vector<float>>>("biases")->size(), 3u);
    EXPECT_EQ((*weight.getValue<std::vector<Matrix>>("Ws"))[0][0][1], 6.0f);
    EXPECT_EQ(weight.getValue<Tensor>("T")->getShape(), (Tensor::ShapeType{2, 1}));
    EXPECT_EQ((*weight.getValue<std::vector<Tensor>>("Ts"))[0].getData(), (std::vector<float>{9.0f}));
}

TEST_F(NativeWeightsToolTest, BadDescriptionsAreRefusedWithTheirReason) {
    struct Case {
        const char* description;
        const char* reason;
    };
    // Each reason is a fragment of the expected message. "rows * cols", "zero among several" and
    // "non-empty key" match the writer's own wording, so they also show that its exceptions reach
    // the user. 3000000000 is an integer but exceeds the 32-bit maximum of 2147483647.
    const Case cases[] = {
        {R"({ "key": "x" })", "must be an array"},
        {R"([{ "key": "x", "type": "DOUBLE", "values": 1 }])", "unknown type DOUBLE"},
        {R"([{ "type": "INT", "values": 1 }])", "missing \"key\""},
        {R"([{ "key": "x", "type": "INT", "value": 1 }])", "missing \"values\""},
        {R"([{ "key": "x", "type": "INT", "values": 1, "rows": 1 }])", "unexpected field \"rows\""},
        {R"([{ "key": "x", "type": "INT", "values": 1.5 }])", "expected an integer"},
        {R"([{ "key": "x", "type": "INT", "values": 3000000000 }])", "out of range"},
        {R"([{ "key": "x", "type": "MATRIX", "rows": 2, "cols": 2, "values": [1, 2, 3] }])", "rows * cols"},
        {R"([{ "key": "x", "type": "TENSOR", "shape": [2, -1], "values": [] }])", "non-negative integer extent"},
        {R"([{ "key": "x", "type": "TENSOR", "shape": [0, 3], "values": [] }])", "zero among several"},
        {R"([{ "key": "", "type": "FLOAT", "values": 1 }])", "non-empty key"},
        {R"([{ "key": "ok", "type": "FLOAT", "values": 1 }, { "key": "x", "type": "FLOAT_VECTOR", "values": ["a"] }])",
         "entry 1 (\"x\"): expected a number"},
    };
    for (const Case& c : cases) {
        // The checks in this loop do not stop it, so the trace is what names the failing
        // description.
        SCOPED_TRACE(c.description);
        const fs::path output = m_dir / "refused.bin";
        EXPECT_EQ(run(c.description, output), 1);
        EXPECT_THAT(m_errors, ::testing::HasSubstr(c.reason));
        // All cases share this path, so a file left by one would fail the later ones too.
        EXPECT_FALSE(fs::exists(output));
    }
    // Only the status is checked for malformed JSON, as the message comes from the parser.
    EXPECT_EQ(run("[ not json", m_dir / "refused.bin"), 1);
}

TEST(NativeWeightsWriterTest, ARefusedValueWritesNothing) {
    NativeWeightsWriter writer;
    writer.addFloat("first", 1.0f);
    // A non-empty starting point shows that a rollback keeps earlier entries and does not just
    // clear the buffer.
    const std::vector<unsigned char> before = writer.bytes();
    // 0 times 3 matches the empty list, so only the rule that both dimensions are 0 or neither
    // refuses this.
    EXPECT_THROW(writer.addMatrix("m", {0, 3, {}}), std::invalid_argument);
    EXPECT_THROW(writer.addMatrix("m", {1, 2, {1}}), std::invalid_argument);
    EXPECT_THROW(writer.addTensor("t", {{}, {}}), std::invalid_argument);
    // The second matrix fails after the header, the count and the first matrix are buffered, so
    // this needs a real rollback.
    EXPECT_THROW(writer.addMatrixVector("mv", {{1, 1, {1}}, {1, 1, {}}}), std::invalid_argument);
    // The second tensor's extents multiply to 2^64, one more than 64 bits can hold, and the throw
    // again comes after a good element.
    EXPECT_THROW(writer.addTensorVector("tv", {{{1}, {1}}, {{std::uint64_t{1} << 32, std::uint64_t{1} << 32}, {}}}),
                 std::invalid_argument);
    EXPECT_EQ(writer.bytes(), before);
}

}  // namespace
