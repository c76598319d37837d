/*
 * Pins down the on-disk format of the ASP cache and its behaviour when files are damaged,
 * oversized or shared. Asking for the path also cleans the folder of other caches; writing goes
 * through a temporary file that then replaces the target; reading falls back to an empty cache.
 * Failures reach these tests as log messages, so the fixture captures the log and gives each test
 * a scratch directory. Expected bytes are put together by hand from 64-bit numbers and plain text,
 * independently of the writer.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "SpellerTestSupport.h"
#include "nivra-asr-processor/AspCache.h"

using NIVRA::ASR::AspCache;
using SpellerTest::LogCapture;
using SpellerTest::readBytes;
using SpellerTest::ScratchWorkingDirectory;
using SpellerTest::writeBytes;

namespace {

// Eight bytes, lowest first, built by shifting so that the result does not depend on the machine's
// byte order: 3 becomes 03 followed by seven zero bytes.
std::vector<unsigned char> number(std::uint64_t value) {
    std::vector<unsigned char> out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return out;
}

std::vector<unsigned char> concat(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Bytes without a length or terminator; in the file format each string has its length in front,
// written here with number.
std::vector<unsigned char> text(const std::string& s) {
    return {s.begin(), s.end()};
}

// The key abc with the values abd and "".
const std::vector<unsigned char> kExample =
    concat({number(1), number(3), text("abc"), number(2), number(3), text("abd"), number(0)});

// Writers' temporary files left in the folder.
std::size_t temporaryFiles(const std::filesystem::path& folder) {
    // Looks for .tmp anywhere in the name, since it is not the last part of a temporary name, as
    // the clean-up test below shows.
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().filename().string().find(".tmp") != std::string::npos ? 1 : 0;
    return count;
}

}  // namespace

class AspCacheTest : public ::testing::Test {
protected:
    ScratchWorkingDirectory dir;
    LogCapture log;
    // Must stay last: members are initialised in order, so the directory is in place and the log
    // captured before this call resolves the path and cleans the folder.
    std::filesystem::path path = NIVRA::ASR::getAspCachePath();
};

TEST_F(AspCacheTest, WritesTheDocumentedBytesAndReadsThemBack) {
    EXPECT_EQ(path, dir / "1.0.asp_cache");
    const AspCache example{{"abc", {"abd", ""}}};
    NIVRA::ASR::writeAspCache(path, example);
    EXPECT_EQ(readBytes(path), kExample);
    // Entry count 8, key 8 + 3, value count 8, first value 8 + 3 and the empty value's length 8
    // make 46.
    EXPECT_EQ(kExample.size(), 46u);
    EXPECT_EQ(NIVRA::ASR::readAspCache(path), example);

    NIVRA::ASR::writeAspCache(path, {});
    EXPECT_EQ(readBytes(path), std::vector<unsigned char>(8, 0));
    EXPECT_TRUE(NIVRA::ASR::readAspCache(path).empty());

    const AspCache several{{"rock and roll", {"rock n roll", "rok and role"}}, {"", {}}, {"wi fi", {"wifi"}}};
    NIVRA::ASR::writeAspCache(path, several);
    EXPECT_EQ(NIVRA::ASR::readAspCache(path), several);
    EXPECT_TRUE(log.errors().empty());
    EXPECT_EQ(temporaryFiles(dir.path()), 0u);
}

// Three forms of an empty cache: no file, a file of no bytes and a count of 0. The silent log sets
// them apart from damage.
TEST_F(AspCacheTest, MissingOrEmptyFilesAreEmptyCachesWithoutAMessage) {
    EXPECT_TRUE(NIVRA::ASR::readAspCache(path).empty());
    writeBytes(path, {});
    EXPECT_TRUE(NIVRA::ASR::readAspCache(path).empty());
    writeBytes(path, number(0));
    EXPECT_TRUE(NIVRA::ASR::readAspCache(path).empty());
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(AspCacheTest, FirstOfTwoEqualKeysWinsAndTrailingBytesAreIgnored) {
    const auto entry = [](const std::string& key, const std::string& value) {
        return concat({number(key.size()), text(key), number(1), number(value.size()), text(value)});
    };
    // The count of 2 ends the reading after the second entry, so the last four bytes do not
    // matter.
    writeBytes(path, concat({number(2), entry("k", "first"), entry("k", "second"), text("junk")}));
    EXPECT_EQ(NIVRA::ASR::readAspCache(path), (AspCache{{"k", {"first"}}}));
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(AspCacheTest, DamagedFilesAreEmptyCachesWithAMessage) {
    const std::uint64_t huge = std::uint64_t{1} << 62;
    std::vector<std::pair<std::string, std::vector<unsigned char>>> damaged;
    // Every proper prefix of the 46 bytes, from 1 to 45. Size 0 is left out because a file of no
    // bytes counts as an empty cache.
    for (std::size_t size = 1; size < kExample.size(); ++size) {
        damaged.emplace_back("cut to " + std::to_string(size),
                             std::vector<unsigned char>(kExample.begin(), kExample.begin() + size));
    }
    damaged.emplace_back("entry count", concat({number(huge)}));
    damaged.emplace_back("key length", concat({number(1), number(huge), text("abc")}));
    damaged.emplace_back("value count", concat({number(1), number(3), text("abc"), number(huge)}));
    damaged.emplace_back("value length", concat({number(1), number(3), text("abc"), number(1), number(~0ull)}));
    // Announces two entries but holds one: the bytes from 8 on are the example without its own
    // count.
    damaged.emplace_back("one entry too many",
                         concat({number(2), std::vector<unsigned char>(kExample.begin() + 8, kExample.end())}));
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        log.clear();
        writeBytes(path, bytes);
        EXPECT_TRUE(NIVRA::ASR::readAspCache(path).empty());
        EXPECT_EQ(log.errors(),
                  std::vector<std::string>{"Damaged ASP cache file, starting with an empty cache: " + path.string()});
    }
}

TEST_F(AspCacheTest, CleanUpRemovesOnlyRegularFilesOfOtherVersions) {
    for (const char* name : {"1.0.asp_cache", "0.9.asp_cache", "words.ASP_CACHE", "notes.txt"})
        writeBytes(dir / name, {});
    std::filesystem::create_directory(dir / "folder.asp_cache");
    std::filesystem::create_symlink(dir / "notes.txt", dir / "link.asp_cache");
    // The fixture's own call ran before these files existed, so the clean-up has to be triggered
    // again.
    EXPECT_EQ(NIVRA::ASR::getAspCachePath(), path);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename());
    // Sorted because directory_iterator promises no order. The link stays although its target is a
    // regular file, and the upper-case extension does not match.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"1.0.asp_cache", "folder.asp_cache", "link.asp_cache", "notes.txt",
                                              "words.ASP_CACHE"}));
}

TEST_F(AspCacheTest, WithoutAWorkingDirectoryTheCurrentFolderIsUsed) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    NIVRA::COMMON::setWorkingDirectory(L"");
    for (const char* name : {"1.0.asp_cache", "0.9.asp_cache"})
        writeBytes(dir / name, number(0));
    const auto relative = NIVRA::ASR::getAspCachePath();
    // The current folder belongs to the whole process, so it is restored before the checks, which
    // look through dir and not the relative path.
    std::filesystem::current_path(previous);
    EXPECT_EQ(relative, std::filesystem::path("./1.0.asp_cache"));
    EXPECT_TRUE(std::filesystem::exists(dir / "1.0.asp_cache"));
    EXPECT_FALSE(std::filesystem::exists(dir / "0.9.asp_cache"));
}

TEST_F(AspCacheTest, AMissingWorkingDirectoryTurnsTheCacheOff) {
    NIVRA::COMMON::setWorkingDirectory((dir / "missing").wstring());
    const auto off = NIVRA::ASR::getAspCachePath();
    EXPECT_TRUE(off.empty());
    EXPECT_EQ(log.messages(LogCapture::Level::Warning).size(), 1u);
    // No cache: nothing is read or written, and nothing more is logged.
    NIVRA::ASR::writeAspCache(off, {{"abc", {"abd"}}});
    EXPECT_TRUE(NIVRA::ASR::readAspCache(off).empty());
    EXPECT_TRUE(log.errors().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// What is not a regular file of a sane size is never read: a FIFO would block the
// read, holding the process's cache lock, and a huge file would be read whole.
TEST_F(AspCacheTest, OnlyRegularFilesOfABoundedSizeAreRead) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Held open for writing, so that a reader that opened the FIFO would not block here.
    const int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    EXPECT_TRUE(NIVRA::ASR::readAspCache(path).empty());
    close(writer);
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Failed to open ASP cache file for reading: " + path.string()});
    // The write replaces the FIFO with the file.
    NIVRA::ASR::writeAspCache(path, {{"abc", {"abd", ""}}});
    EXPECT_EQ(readBytes(path), kExample);

    // A sparse file of 1 TiB, and one a byte over the bound that starts like a whole cache.
    for (const std::uint64_t size : {std::uint64_t{1} << 40, NIVRA::ASR::ASP_CACHE_MAX_BYTES + 1}) {
        SCOPED_TRACE(size);
        log.clear();
        // The file starts with a whole cache, and trailing bytes are ignored, so by content alone
        // it would load; the empty result comes from the size bound.
        writeBytes(path, kExample);
        std::filesystem::resize_file(path, size);
        EXPECT_TRUE(NIVRA::ASR::readAspCache(path).empty());
        EXPECT_EQ(log.errors(),
                  std::vector<std::string>{"Damaged ASP cache file, starting with an empty cache: " + path.string()});
    }
    log.clear();
    writeBytes(path, kExample);
    // The bound itself is still accepted; the zero bytes added after the example count as trailing
    // bytes.
    std::filesystem::resize_file(path, NIVRA::ASR::ASP_CACHE_MAX_BYTES);
    EXPECT_EQ(NIVRA::ASR::readAspCache(path), (AspCache{{"abc", {"abd", ""}}}));
    EXPECT_TRUE(log.errors().empty());
}

// Another writer's temporary file (of this or another process) is left to it while it
// may still be written; one left behind long ago goes.
TEST_F(AspCacheTest, CleanUpLeavesFilesBeingWritten) {
    const auto fresh = dir / "1.0.asp_cache.0123456789abcdef.tmp.asp_cache";
    const auto stale = dir / "1.0.asp_cache.fedcba9876543210.tmp.asp_cache";
    writeBytes(fresh, number(0));
    writeBytes(stale, number(0));
    // Both files are alike in name pattern and content, so it is the modification time that
    // decides.
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(NIVRA::ASR::getAspCachePath(), path);
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_FALSE(std::filesystem::exists(stale));
}

// Two processes saving their caches while a third cleans the folder: every save is
// whole and none fails.
TEST_F(AspCacheTest, SavesOfSeveralProcessesAndACleanUpAllSucceed) {
    constexpr int kRounds = 200;
    const auto child = [&](int role) {
        // The parent returns with the pid; the child runs on and ends in _Exit. Role 0 cleans the
        // folder while roles 1 and 2 write and read.
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        int failures = 0;
        LogCapture own;
        const AspCache mine{{"line of " + std::to_string(role), {std::string(4096, static_cast<char>('a' + role))}}};
        for (int i = 0; i < kRounds; ++i) {
            if (role == 0) {
                NIVRA::ASR::getAspCachePath();
                continue;
            }
            NIVRA::ASR::writeAspCache(path, mine);
            const auto read = NIVRA::ASR::readAspCache(path);
            // The file may be the other process's, so just the number of entries is checked: each
            // writer saves one, and an incomplete file would read as empty.
            failures += read.size() == 1 ? 0 : 1;
        }
        for (const auto& error : own.errors())
            std::fprintf(stderr, "process %d: %s\n", role, error.c_str());
        failures += static_cast<int>(own.errors().size());
        // An exit status keeps 8 bits, so 256 failures would look like 0 without the cap. _Exit
        // also skips destructors, so the child does not tear down the fixture the parent still
        // uses.
        std::_Exit(std::min(failures, 100));
    };
    std::vector<pid_t> children;
    for (int role = 0; role < 3; ++role)
        children.push_back(child(role));
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(NIVRA::ASR::readAspCache(path).size(), 1u);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"1.0.asp_cache"});
}

TEST_F(AspCacheTest, FilesThatCannotBeOpenedAreLoggedAndSkipped) {
    // A folder in the cache file's place can be neither read nor replaced.
    std::filesystem::create_directories(path / "inside");
    EXPECT_TRUE(NIVRA::ASR::readAspCache(path).empty());
    NIVRA::ASR::writeAspCache(path, {{"abc", {"abd"}}});
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Failed to open ASP cache file for reading: " + path.string());
    // rfind with position 0 tests for a prefix; the end of the message is left open and printed on
    // failure.
    EXPECT_EQ(errors[1].rfind("Failed to replace ASP cache file: " + path.string(), 0), 0u) << errors[1];
    EXPECT_EQ(temporaryFiles(dir.path()), 0u);

    log.clear();
    const auto unwritable = dir / "missing" / "1.0.asp_cache";
    NIVRA::ASR::writeAspCache(unwritable, {});
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"Failed to open ASP cache file for writing: " + unwritable.string()});
}

TEST_F(AspCacheTest, AFailedWriteIsLoggedAndKeepsThePreviousFile) {
    NIVRA::ASR::writeAspCache(path, {{"abc", {"abd", ""}}});
    // A file-size limit makes the write fail (instead of ending the process) once the
    // signal is ignored.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previousLimit{};
    getrlimit(RLIMIT_FSIZE, &previousLimit);
    // Lowers the soft limit and keeps the hard one, since an unprivileged process could not raise
    // that again.
    rlimit limit = previousLimit;
    // The example's 46 bytes fit in 64; the new cache needs 8 + 8 + 28 + 8 + 8 + 200 = 260.
    limit.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &limit);
    NIVRA::ASR::writeAspCache(path, {{"a long key that does not fit", {std::string(200, 'x')}}});
    // Restored before the checks, as the limit holds for every file the process writes.
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(log.errors(), std::vector<std::string>{"Failed to write ASP cache file: " + path.string()});
    // The earlier content survives because the failed write gets no further than its temporary
    // file.
    EXPECT_EQ(readBytes(path), kExample);
    EXPECT_EQ(temporaryFiles(dir.path()), 0u);
}

TEST_F(AspCacheTest, ConcurrentPassesAlwaysLeaveAWholeFile) {
    const AspCache first{{"abc", {"abd", ""}}};
    const AspCache second{{"rock and roll", {"rock n roll"}}, {"x", {}}};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                NIVRA::ASR::getAspCachePath();
                NIVRA::ASR::writeAspCache(path, t % 2 ? first : second);
                const auto read = NIVRA::ASR::readAspCache(path);
                // Another thread may have written last, so either cache is right, but an empty or
                // mixed one is not.
                EXPECT_TRUE(read == first || read == second);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(log.errors().empty());
}
