#include "Logging/Logging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <windows.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Nivra::Logging::LogLevel;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Replaces the logging library's default logger, for the capture's lifetime, with one
// that keeps "[L]: text" lines in memory, so that the library-wide level changes of
// these tests reach a logger of their own.
class DefaultLoggerCapture {
public:
    DefaultLoggerCapture()
        : previous(spdlog::default_logger()),
          capture(
              std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(stream))) {
        capture->set_pattern("[%L]: %v");
        spdlog::set_default_logger(capture);
    }

    ~DefaultLoggerCapture() { spdlog::set_default_logger(previous); }

    DefaultLoggerCapture(const DefaultLoggerCapture&) = delete;
    DefaultLoggerCapture& operator=(const DefaultLoggerCapture&) = delete;

    // Only while no other thread logs to the default logger.
    std::string Text() const { return stream.str(); }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(stream.str());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    std::ostringstream stream;
    std::shared_ptr<spdlog::logger> previous;
    std::shared_ptr<spdlog::logger> capture;
};


constexpr const char* kLoggerName = "wz-test-logname";

struct Line {
    std::string thread;
    char level;
    std::string text;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every line must have exactly the file's layout and end in CRLF.
std::vector<Line> ParseLines(const std::string& content) {
    static const std::regex layout(
        R"(\[\d{2}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6}\]:\[(\d+)\]:\[([TDIWEC])\]: (.*)\r)");
    std::vector<Line> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string raw = content.substr(start, end - start);
        std::smatch match;
        if (std::regex_match(raw, match, layout)) {
            lines.push_back({match[1], match[2].str()[0], match[3]});
        } else {
            ADD_FAILURE() << "unexpected line: " << raw;
        }
    }
    EXPECT_EQ(start, content.size()) << "the file does not end with a line end";
    return lines;
}

std::vector<std::string> Texts(const std::vector<Line>& lines) {
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        texts.push_back(line.text);
    }
    return texts;
}

// Polls until the condition holds or a generous deadline passes; the deadline only
// bounds a failing run.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool LoggingIsTornDown() {
    return !std::atomic_load(&Nivra::Logging::logger) && !Nivra::Logging::flusher && !Nivra::Logging::threadPool;
}

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("nivra-logging-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }

    void TearDown() override {
        Nivra::Logging::Shutdown();
        // Init with Off changes the library-wide level for the whole process.
        spdlog::set_level(spdlog::level::info);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path LogFile() const { return dir / "test.log"; }
    std::vector<Line> FileLines() const { return ParseLines(ReadFile(LogFile())); }

    fs::path dir;
    DefaultLoggerCapture defaultLog;
};

TEST_F(LoggingTest, WritesTheLineLayoutWithCrlf) {
    Nivra::Logging::Init(kLoggerName, LogLevel::Trace, LogFile().wstring());
    NIVRA_LOG_TRACE("trace {}", 0);
    NIVRA_LOG_DEBUG("debug {}", 1);
    NIVRA_LOG_INFO("info {}", 2);
    NIVRA_LOG_WARN("warning {}", 3);
    NIVRA_LOG_ERROR("error {}", 4);
    NIVRA_LOG_CRITICAL("critical {}", 5);
    Nivra::Logging::Shutdown();

    const auto lines = FileLines();
    EXPECT_THAT(Texts(lines), ElementsAre("trace 0", "debug 1", "info 2", "warning 3", "error 4", "critical 5"));
    std::string levels;
    for (const auto& line : lines) {
        levels += line.level;
        EXPECT_EQ(line.thread, std::to_string(GetCurrentThreadId()));
    }
    EXPECT_EQ(levels, "TDIWEC");
}

TEST_F(LoggingTest, PrintInRectangleFramesTheText) {
    Nivra::Logging::Init(kLoggerName, LogLevel::Info, LogFile().wstring());
    Nivra::Logging::PrintInRectangle("Start new session");
    Nivra::Logging::PrintInRectangle("");
    Nivra::Logging::Shutdown();

    const std::string stars(21, '*');
    const auto lines = FileLines();
    EXPECT_THAT(Texts(lines), ElementsAre(stars, "* Start new session *", stars, "****", "*  *", "****"));
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, 'I');
    }
}

TEST_F(LoggingTest, LevelPrinterWritesQuotedNames) {
    const std::pair<int, const char*> cases[] = {{0, "'Trace'"},   {1, "'Debug'"}, {2, "'Info'"},
                                                 {3, "'Warning'"}, {4, "'Error'"}, {5, "'Critical'"},
                                                 {6, "'Off'"},     {7, ""},        {9, ""}};
    for (const auto& [value, name] : cases) {
        SCOPED_TRACE(value);
        std::ostringstream out;
        out << static_cast<LogLevel>(value);
        EXPECT_EQ(out.str(), name);
        // Log messages format the level through the same printer.
        EXPECT_EQ(fmt::format("{}", static_cast<LogLevel>(value)), name);
    }
}

TEST_F(LoggingTest, SecondInitChangesNothing) {
    Nivra::Logging::Init(kLoggerName, LogLevel::Info, LogFile().wstring());
    const auto first = std::atomic_load(&Nivra::Logging::logger);
    Nivra::Logging::Init(kLoggerName, LogLevel::Error, (dir / "second.log").wstring());

    EXPECT_EQ(std::atomic_load(&Nivra::Logging::logger), first);
    EXPECT_EQ(first->level(), spdlog::level::info);
    EXPECT_FALSE(fs::exists(dir / "second.log"));
}

TEST_F(LoggingTest, InitAfterOffAppendsToTheFile) {
    Nivra::Logging::Init(kLoggerName, LogLevel::Info, LogFile().wstring());
    NIVRA_LOG_INFO("first session");
    Nivra::Logging::Init(kLoggerName, LogLevel::Off, LogFile().wstring());
    EXPECT_TRUE(LoggingIsTornDown());
    EXPECT_THAT(ReadFile(LogFile()), HasSubstr("first session"));

    // The library-wide Off does not reach the new logger: only its own level counts.
    Nivra::Logging::Init(kLoggerName, LogLevel::Debug, LogFile().wstring());
    NIVRA_LOG_DEBUG("second session");
    Nivra::Logging::Shutdown();
    EXPECT_THAT(Texts(FileLines()), ElementsAre("first session", "second session"));
}

TEST_F(LoggingTest, OffBeforeSetUpOnlySilencesTheLibrary) {
    Nivra::Logging::Init(kLoggerName, LogLevel::Off, LogFile().wstring());
    EXPECT_TRUE(LoggingIsTornDown());
    EXPECT_FALSE(fs::exists(LogFile()));
    NIVRA_LOG_CRITICAL("not shown");
    EXPECT_THAT(defaultLog.Lines(), IsEmpty());
}

TEST_F(LoggingTest, OnlyKnownLevelsAreApplied) {
    // A value beyond Off still creates the logger, at the library's initial level.
    Nivra::Logging::Init(kLoggerName, static_cast<LogLevel>(7), LogFile().wstring());
    ASSERT_TRUE(std::atomic_load(&Nivra::Logging::logger));
    EXPECT_EQ(std::atomic_load(&Nivra::Logging::logger)->level(), spdlog::level::info);

    auto target = std::make_shared<spdlog::logger>("level-target");
    for (int value = 0; value <= 7; ++value) {
        SCOPED_TRACE(value);
        target->set_level(spdlog::level::warn);
        Nivra::Logging::SetLevel(target, static_cast<LogLevel>(value));
        EXPECT_EQ(target->level(), value <= 5 ? static_cast<spdlog::level::level_enum>(value) : spdlog::level::warn);
    }
}

TEST_F(LoggingTest, ErrorMessageReachesTheDiskAtOnce) {
    Nivra::Logging::Init(kLoggerName, LogLevel::Info, LogFile().wstring());
    // Without the periodic flush only the flush that follows an error can bring the
    // lines to disk before Shutdown.
    Nivra::Logging::flusher.reset();
    NIVRA_LOG_INFO("before the error");
    NIVRA_LOG_ERROR("the error");
    EXPECT_TRUE(WaitFor([&] { return ReadFile(LogFile()).find("the error") != std::string::npos; }));
    EXPECT_THAT(ReadFile(LogFile()), HasSubstr("before the error"));
}

TEST_F(LoggingTest, InfoMessageReachesTheDiskWithoutShutdown) {
    Nivra::Logging::Init(kLoggerName, LogLevel::Info, LogFile().wstring());
    NIVRA_LOG_INFO("routine");
    EXPECT_TRUE(WaitFor([&] { return ReadFile(LogFile()).find("routine") != std::string::npos; }));
}

TEST_F(LoggingTest, ShutdownWritesEverythingQueued) {
    // More than the queue holds, so callers also block on a full queue.
    constexpr int kLines = 20000;
    Nivra::Logging::Init(kLoggerName, LogLevel::Info, LogFile().wstring());
    for (int i = 0; i < kLines; ++i) {
        NIVRA_LOG_INFO("line {}", i);
    }
    Nivra::Logging::Shutdown();

    const auto texts = Texts(FileLines());
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(texts[i], "line " + std::to_string(i));
    }
}

TEST_F(LoggingTest, FailedInitKeepsTheDefaultLoggerAndMayBeRetried) {
    // The sink creates missing directories, so block the path with a regular file.
    const fs::path blocker = dir / "not-a-directory";
    std::ofstream(blocker) << "x";
    Nivra::Logging::Init(kLoggerName, LogLevel::Info, (blocker / "test.log").wstring());
    EXPECT_TRUE(LoggingIsTornDown());
    NIVRA_LOG_INFO("to the default logger");
    EXPECT_THAT(defaultLog.Lines(), ElementsAre(StartsWith("[E]: Logger init failed: "), "[I]: to the default logger"));

    Nivra::Logging::Init(kLoggerName, LogLevel::Info, LogFile().wstring());
    NIVRA_LOG_INFO("after the retry");
    Nivra::Logging::Shutdown();
    EXPECT_THAT(Texts(FileLines()), ElementsAre("after the retry"));
}

std::atomic<int> formatCalls{0};

struct Counted {};

// Formats as nothing, but gives up the processor first: it widens the time a call
// site holds the logger between finding it and queueing the message.
struct Yielding {};

}  // namespace

template <>
struct fmt::formatter<Yielding> {
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
    template <typename Context>
    auto format(const Yielding&, Context& context) const {
        std::this_thread::yield();
        return context.out();
    }
};

template <>
struct fmt::formatter<Counted> {
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
    template <typename Context>
    auto format(const Counted&, Context& context) const {
        ++formatCalls;
        return fmt::format_to(context.out(), "counted");
    }
};

namespace {

TEST_F(LoggingTest, MessagesBelowTheLevelAreNotFormatted) {
    formatCalls = 0;
    Nivra::Logging::Init(kLoggerName, LogLevel::Warning, LogFile().wstring());
    NIVRA_LOG_INFO("{}", Counted{});
    EXPECT_EQ(formatCalls, 0);
    NIVRA_LOG_WARN("{}", Counted{});
    EXPECT_EQ(formatCalls, 1);
    Nivra::Logging::Shutdown();

    // The same holds for the default logger, at its initial Info level.
    NIVRA_LOG_DEBUG("{}", Counted{});
    EXPECT_EQ(formatCalls, 1);
    NIVRA_LOG_INFO("{}", Counted{});
    EXPECT_EQ(formatCalls, 2);
    EXPECT_THAT(defaultLog.Lines(), ElementsAre("[I]: counted"));
}

// A copy of the logger kept elsewhere holds Shutdown up for a moment, not for good.
TEST_F(LoggingTest, ShutdownEndsWhileACopyOfTheLoggerIsHeld) {
    Nivra::Logging::Init(kLoggerName, LogLevel::Info, LogFile().wstring());
    NIVRA_LOG_INFO("before");
    auto held = std::atomic_load(&Nivra::Logging::logger);
    Nivra::Logging::Shutdown();
    EXPECT_TRUE(LoggingIsTornDown());
    EXPECT_THAT(Texts(FileLines()), ElementsAre("before"));
    // The pool is gone: the library refuses the copy's own messages; the call sites
    // go to the default logger.
    EXPECT_THROW(held->info("refused"), spdlog::spdlog_ex);
    NIVRA_LOG_INFO("after");
    held.reset();
    EXPECT_THAT(Texts(FileLines()), ElementsAre("before"));
    EXPECT_THAT(defaultLog.Lines(), ElementsAre("[I]: after"));
}

// Call sites on other threads while logging is set up and torn down again and again:
// every message reaches either the file or the default logger, exactly once, and
// every line in the file is whole.
TEST_F(LoggingTest, CallSitesSurviveConcurrentInitAndShutdown) {
    constexpr int kThreads = 4;
    constexpr int kMessagesEach = 2000;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &finished] {
            for (int i = 0; i < kMessagesEach; ++i) {
                if (i % 97 == 0) {
                    NIVRA_LOG_ERROR("worker {} message {}{}", t, i, Yielding{});
                } else {
                    NIVRA_LOG_INFO("worker {} message {}{}", t, i, Yielding{});
                }
            }
            ++finished;
        });
    }
    for (int cycles = 0; finished < kThreads || cycles < 10; ++cycles) {
        Nivra::Logging::Init(kLoggerName, LogLevel::Info, LogFile().wstring());
        Nivra::Logging::Shutdown();
    }
    for (auto& thread : threads) {
        thread.join();
    }

    std::map<std::string, int> seen;
    for (const auto& text : Texts(FileLines())) {
        ++seen[text];
    }
    for (const auto& line : defaultLog.Lines()) {
        ++seen[line.substr(line.find("]: ") + 3)];
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kMessagesEach; ++i) {
            const std::string text = "worker " + std::to_string(t) + " message " + std::to_string(i);
            ASSERT_EQ(seen[text], 1) << text;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kMessagesEach));
}

}  // namespace
