/*
 * Checks the text of the assert report and where its dump file lands. The report tests call
 * buildAssertReport directly; the fixture tests go through raise(), which returns the thrown text
 * so that it can be compared with the file on disk. The directory settings are process-wide, so
 * the fixture gives each test a fresh folder and puts the settings back afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nivra-common/AssertHandling.h"
#include "nivra-common/VmsException.h"
#include "nivra-common/WorkingDirectory.h"

namespace {

namespace fs = std::filesystem;
using namespace NIVRA::COMMON;

// Takes calendar values as people write them and shifts them to the base of std::tm: 2024 becomes
// 124 and May becomes 4. The fields are read in the local zone, so a report that prints local time
// shows the same digits wherever the test runs.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // -1 lets mktime work out whether daylight saving applies; the 0 from the initialiser would
    // claim standard time and could shift the hour in summer.
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Cuts text at each line break and drops the break, so "a\n\n" gives "a" and "". Text after the
// last break is not returned but fails the test, so a passing report is known to end in a line
// break.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last line break";
    return lines;
}

// Runs handleAssert and hands back the report that it threw; fails if the assert
// is caught as a std::exception or not thrown at all.
std::string raise(const std::string& message, const char* file, int line) {
    try {
        handleAssert(message, file, line, "function");
    } catch (const std::exception&) {
        // Standing first, this handler would take the assert if VmsAssertException derived from
        // std::exception; reaching the next one proves that it does not.
        ADD_FAILURE() << "assert caught as std::exception";
    } catch (const VmsAssertException& e) {
        return e.what();
    }
    ADD_FAILURE() << "assert did not throw";
    return {};
}

// Each test gets its own directory and leaves the process-wide working directory
// (and the current directory) as it found them.
class AssertHandlingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and tests apart; remove_all clears
        // what an aborted run with the same id may have left.
        directory = fs::temp_directory_path() / ("nivra-assert-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory);
        fs::create_directories(directory);
        previousCurrent = fs::current_path();
    }
    void TearDown() override {
        // One test makes the directory current, so step out of it before it is removed.
        fs::current_path(previousCurrent);
        setWorkingDirectory(L"");
        setAssertDumpDirectory(L"");
        fs::remove_all(directory);
    }

    fs::path dumpPath() const { return directory / "vms-assert-dump.txt"; }

    fs::path directory;
    fs::path previousCurrent;
};

TEST(AssertReportTest, HasSixLinesWithTheGivenDate) {
    const std::string report = buildAssertReport("m", "f", 7, "g", localTime(2024, 5, 1, 13, 45, 7));
    EXPECT_EQ(report, "Date: 2024-05-01-13.45.07\nAssertion failed: m\nFile: f\nLine: 7\n\nStack trace:\n");
}

TEST(AssertReportTest, CurrentDateUsesTheSameLayout) {
    const std::vector<std::string> lines = splitLines(buildAssertReport("x", "file.cpp", 12, "g"));
    ASSERT_EQ(lines.size(), 6u);
    // The date is the moment of the call, so only its length and prefix can be checked.
    ASSERT_EQ(lines[0].size(), std::string("Date: 2024-05-01-13.45.07").size());
    EXPECT_EQ(lines[0].substr(0, 6), "Date: ");
    EXPECT_EQ(lines[1], "Assertion failed: x");
    EXPECT_EQ(lines[2], "File: file.cpp");
    EXPECT_EQ(lines[3], "Line: 12");
}

TEST_F(AssertHandlingTest, DumpHoldsTheThrownReport) {
    setWorkingDirectory(directory.wstring());
    const std::string report = raise("index < size", "Tensor.cpp", 7);
    const std::vector<std::string> lines = splitLines(readFile(dumpPath()));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "Assertion failed: index < size");
    EXPECT_EQ(lines[2], "File: Tensor.cpp");
    EXPECT_EQ(lines[3], "Line: 7");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Stack trace:");
    EXPECT_EQ(readFile(dumpPath()), report);
}

TEST_F(AssertHandlingTest, SecondAssertReplacesTheDump) {
    setWorkingDirectory(directory.wstring());
    // The first dump is the longer one, so its tail would show if the file were overwritten
    // without being cut.
    raise("a much longer first message than the second one", "first.cpp", 100);
    const std::string second = raise("short", "second.cpp", 2);
    EXPECT_EQ(readFile(dumpPath()), second);
}

TEST_F(AssertHandlingTest, WithoutWorkingDirectoryDumpsIntoTheCurrentDirectory) {
    setWorkingDirectory(L"");
    EXPECT_EQ(getWorkingDirectory(), L"./");
    // "./" is relative, so the current directory at the time of the assert decides where the dump
    // goes.
    fs::current_path(directory);
    const std::string report = raise("m", "f", 7);
    EXPECT_EQ(readFile(dumpPath()), report);
}

// A host whose working directory holds caches names another folder for the dump.
TEST_F(AssertHandlingTest, ANamedDumpFolderTakesTheDumpInsteadOfTheWorkingDirectory) {
    const fs::path cache = directory / "cache";
    const fs::path chosen = directory / "chosen";
    fs::create_directories(cache);
    fs::create_directories(chosen);
    setWorkingDirectory(cache.wstring());
    setAssertDumpDirectory(chosen.wstring());
    const std::string report = raise("m", "f", 7);
    EXPECT_EQ(readFile(chosen / "vms-assert-dump.txt"), report);
    EXPECT_FALSE(fs::exists(cache / "vms-assert-dump.txt"));
    EXPECT_EQ(getWorkingDirectory(), cache.wstring());
}

TEST_F(AssertHandlingTest, DumpsIntoANonAsciiDirectory) {
    // The folder is named in UTF-8 here and as a wide string below; the dump is found only if both
    // spellings lead to the same path.
    const fs::path named = directory / fs::path(u8"caf\u00e9 \u4e2d");
    fs::create_directory(named);
    setWorkingDirectory(directory.wstring() + L"/caf\u00e9 \u4e2d");
    const std::string report = raise("m", "f", 7);
    EXPECT_EQ(readFile(named / "vms-assert-dump.txt"), report);
}

TEST_F(AssertHandlingTest, DumpDoesNotFollowALinkUnderItsName) {
    setWorkingDirectory(directory.wstring());
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the link is made.
        std::ofstream(directory / "victim.txt") << "keep me";
    }
    fs::create_symlink(directory / "victim.txt", dumpPath());
    const std::string report = raise("m", "f", 7);
    // The report reaches the caller even though no dump is written: the link stays a link and its
    // target keeps its text.
    EXPECT_NE(report.find("Assertion failed: m\n"), std::string::npos);
    EXPECT_EQ(readFile(directory / "victim.txt"), "keep me");
    EXPECT_TRUE(fs::is_symlink(dumpPath()));
}

TEST_F(AssertHandlingTest, UnwritableDirectoryStillThrows) {
    // This folder is never created, so the dump cannot be opened. The throw must not depend on it,
    // and the handler must not make the folder itself.
    setWorkingDirectory((directory / "missing").wstring());
    const std::string report = raise("m", "f", 7);
    EXPECT_NE(report.find("Assertion failed: m\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(directory / "missing"));
}

}  // namespace
