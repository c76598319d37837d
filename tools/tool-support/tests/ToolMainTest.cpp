/*
 * Passes bodies that return or throw to runTool and checks the exit status and the exact text on
 * stderr. The fixture points the dump folder variable at a temporary folder, and a helper
 * redirects std::cerr for the length of one call. The environment, the current folder and the
 * package's dump and working directories belong to the whole process, so they are put back after
 * use.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-common/WorkingDirectory.h"
#include "tool-support/ToolMain.h"

namespace {

namespace fs = std::filesystem;
using NIVRA::Tools::runTool;

struct Outcome {
    int status;
    std::string err;
};

// The old buffer must be restored before captured is destroyed, or std::cerr would keep a dangling
// pointer. This relies on runTool returning a status instead of letting the body's exception
// through.
Outcome run(const std::function<int()>& body, const char* usage = "") {
    std::ostringstream captured;
    std::streambuf* const previous = std::cerr.rdbuf(captured.rdbuf());
    const int status = runTool("tool", body, usage);
    std::cerr.rdbuf(previous);
    return {status, captured.str()};
}

class ToolMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart; a leftover folder with
        // the same id is removed first.
        folder = fs::temp_directory_path() / ("nivra-tool-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "cache");
        ::setenv("NIVRA_ASSERT_DUMP_FOLDER", folder.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("NIVRA_ASSERT_DUMP_FOLDER");
        // runTool sets the dump directory and one body sets the working directory; both would
        // otherwise still point into the folder removed below.
        NIVRA::COMMON::setAssertDumpDirectory(L"");
        NIVRA::COMMON::setWorkingDirectory(L"");
        fs::remove_all(folder);
    }
    fs::path folder;
};

}  // namespace

TEST_F(ToolMainTest, EveryFailureIsOneLineAndExitOne) {
    const std::string dump = (folder / "vms-assert-dump.txt").string();
    const struct {
        const char* name;
        std::function<int()> body;
        int status;
        std::string err;
    } cases[] = {
        {"success keeps its status", [] { return 3; }, 3, ""},
        {"a standard exception", []() -> int { throw std::runtime_error("cannot read x"); }, 1,
         "tool: cannot read x\n"},
        {"a package exception of several lines",
         []() -> int { throw NIVRA::COMMON::VmsException("VmsRuntime", "f.cpp", 7, "g"); }, 1,
         "tool: VMS exception was thrown in file f.cpp:7; Function: g; Message: VmsRuntime\n"},
        {"a failed internal check, whose dump goes to the named folder, not the working directory",
         []() -> int {
             NIVRA::COMMON::setWorkingDirectory(
                 (fs::path(std::getenv("NIVRA_ASSERT_DUMP_FOLDER")) / "cache").wstring());
             NIVRA::COMMON::handleAssert("Wrong number of output tensors.", "AsrProcessor.cpp", 412, "Processor");
         },
         1, "tool: internal check failed: Wrong number of output tensors. (AsrProcessor.cpp:412); report in " + dump +
                "\n"},
        {"out of memory", []() -> int { throw std::bad_alloc(); }, 1, "tool: out of memory\n"},
        {"anything else", []() -> int { throw 42; }, 1, "tool: unexpected failure\n"},
        {"a wrong command line", []() -> int { throw NIVRA::Tools::UsageError("unknown option -x"); }, 2,
         "tool: unknown option -x\nusage: tool FILE\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a usage text, so the expected strings also show that only the wrong
        // command line prints it. It lacks a final newline, which runTool adds.
        const Outcome outcome = run(c.body, "usage: tool FILE");
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
    }
    // Checked after the loop: the failed check moved the working directory to "cache", yet its
    // report must lie in the named folder.
    EXPECT_TRUE(fs::is_regular_file(dump));
    EXPECT_FALSE(fs::exists(folder / "cache" / "vms-assert-dump.txt"));
}

TEST_F(ToolMainTest, WithoutANamedFolderTheDumpGoesToTheFolderTheToolRunsIn) {
    ::unsetenv("NIVRA_ASSERT_DUMP_FOLDER");
    const fs::path previous = fs::current_path();
    // With the variable unset, runTool falls back to ".", so the current folder decides where the
    // report goes. It is restored before the assertions, so that a failing one cannot leave it
    // changed.
    fs::current_path(folder);
    const Outcome outcome = run([]() -> int { NIVRA::COMMON::handleAssert("m", "f", 7, "g"); });
    fs::current_path(previous);
    EXPECT_EQ(outcome.status, 1);
    // The path is normalised before printing, so "./vms-assert-dump.txt" appears without its "./".
    EXPECT_EQ(outcome.err, "tool: internal check failed: m (f:7); report in vms-assert-dump.txt\n");
    EXPECT_TRUE(fs::is_regular_file(folder / "vms-assert-dump.txt"));
}
