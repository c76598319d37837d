// Runs the built ctc-decode on damaged matrices and settings: each is refused with
// one line and exit 1, without allocating what a forged shape asks for.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Only the error output is kept. What the tool prints on standard output is discarded by run().
struct ToolRun {
    int status;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A .npy file of little-endian float64 values with the shape the header states.
std::string npy(const std::string& shape, const std::vector<double>& values) {
    std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + shape + "), }";
    // Pads so that the 10 bytes in front, the header and its newline fill a multiple of 64. For
    // the shape "49000000, 0" the text has 66 characters: 76 % 64 is 12, so 51 spaces and the
    // newline make 118, and 128 with the prefix.
    header.append(63 - (10 + header.size()) % 64, ' ');
    header += '\n';
    std::string bytes = "\x93NUMPY\x01";
    // The zero byte of the version is added on its own, because one inside the literal would end
    // the string there.
    bytes += '\0';
    bytes += static_cast<char>(header.size() & 0xFF);
    bytes += static_cast<char>(header.size() >> 8);
    bytes += header;
    for (const double value : values) bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
    return bytes;
}

class CtcDecodeToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        m_dir = fs::temp_directory_path() / ("ctc-decode-test-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        // Three labels, so a matrix that fits has three columns.
        std::ofstream(m_dir / "labels.txt") << "a\nb\n\n";  // blank last
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path write(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the tool opens it.
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return m_dir / name;
    }

    ToolRun run(const fs::path& probs, const std::string& options = "") {
        const fs::path err = m_dir / "err.txt";
        const std::string command = std::string(CTC_DECODE_PATH) + " --vocabulary " + (m_dir / "labels.txt").string() +
                                    " --probs " + probs.string() + " " + options + " >/dev/null 2>" + err.string();
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(err)};
    }

    fs::path m_dir;
};

TEST_F(CtcDecodeToolTest, RefusesDamagedMatricesAndSettingsWithOneLine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The two shapes are refused by readNpy. The other cases get through the argument parser and
    // the readers, which check neither the values nor the upper limits, and fail afterwards.
    // Frames are counted from 0, so "frame 1" is the second row.
    const struct {
        const char* name;
        std::string bytes;
        const char* options;
        const char* message;
    } cases[] = {
        // 128 bytes that claim 49 million frames of no value.
        {"no-columns.npy", npy("49000000, 0", {}), "", "columns"},
        {"wrong-columns.npy", npy("2, 2", {0.5, 0.5, 0.5, 0.5}), "", "columns"},
        {"nan.npy", npy("2, 3", {0.2, 0.3, 0.5, nan, 0.5, 0.5}), "", "frame 1 holds nan"},
        {"negative.txt", "0.2 0.3 0.5\n0.5 -0.5 1.0\n", "", "frame 1 holds -0.5"},
        {"top-n.txt", "0.2 0.3 0.5\n", "--cutoff-top-n 0", "top-N 0"},
        {"cut.txt", "0.2 0.3 0.5\n", "--cutoff-prob 1.5", "cutoff probability 1.5"},
        {"beam.txt", "0.2 0.3 0.5\n", "--beam 100000000", "beam size 100000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run(write(c.name, c.bytes), c.options);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Exactly one newline means one line of error and nothing after it.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    // Shows that the forged file really is only a header, with no values behind its shape.
    EXPECT_EQ(fs::file_size(m_dir / "no-columns.npy"), 128u);
    // The same matrix, well formed, decodes.
    EXPECT_EQ(run(write("good.npy", npy("2, 3", {0.2, 0.3, 0.5, 0.6, 0.1, 0.3}))).status, 0);
}

}  // namespace
