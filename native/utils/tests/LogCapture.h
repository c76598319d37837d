#pragma once
// Captures what the utilities log while no addon logger is set up: their call
// sites then write to the library's default logger. The capturing sink is added to
// that logger once, before main, so that it is never changed while threads left
// over from earlier tests may be logging; each LogCapture only clears and reads it.
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Nivra::Testing {

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    static CaptureSink& Instance() {
        static const std::shared_ptr<CaptureSink> sink = [] {
            auto created = std::make_shared<CaptureSink>();
            auto target = spdlog::default_logger();
            // Detached workers of a test end without any synchronisation with the
            // process's exit, so the logger they used is never destroyed at exit.
            static const auto* const keptUntilExit = new std::shared_ptr<spdlog::logger>(target);
            (void)keptUntilExit;
            target->sinks().push_back(created);
            // The utilities log at Debug too, so nothing is filtered.
            target->set_level(spdlog::level::trace);
            return created;
        }();
        return *sink;
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        m_lines.clear();
    }

    std::vector<LogLine> Lines() {
        std::lock_guard lock(mutex_);
        return m_lines;
    }

    // Lines whose text is exactly `text` (any level when `level` is off).
    std::size_t Count(std::string_view text, spdlog::level::level_enum level) {
        std::lock_guard lock(mutex_);
        return CountLocked(text, level);
    }

    bool WaitFor(std::string_view text, spdlog::level::level_enum level, std::size_t count,
                 std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return m_logged.wait_for(lock, timeout, [&] { return CountLocked(text, level) >= count; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        m_lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        m_logged.notify_all();
    }
    void flush_() override {}

private:
    std::size_t CountLocked(std::string_view text, spdlog::level::level_enum level) const {
        return static_cast<std::size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const LogLine& line) {
            return line.text == text && (level == spdlog::level::off || line.level == level);
        }));
    }

    std::vector<LogLine> m_lines;
    std::condition_variable m_logged;
};

// Installs the sink during static initialisation, before any test thread exists.
inline const bool captureSinkInstalled = (CaptureSink::Instance(), true);

// Collects the default logger's lines from construction on.
class LogCapture {
public:
    LogCapture() { CaptureSink::Instance().Clear(); }
    ~LogCapture() { CaptureSink::Instance().Clear(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const { return CaptureSink::Instance().Lines(); }

    std::size_t Count(std::string_view text, spdlog::level::level_enum level = spdlog::level::off) const {
        return CaptureSink::Instance().Count(text, level);
    }

    // Each line as "[L]: text", L being the level's one-letter name.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& line : Lines()) {
            texts.push_back("[" + std::string(spdlog::level::to_short_c_str(line.level)) + "]: " + line.text);
        }
        return texts;
    }

    bool Has(std::string_view text, spdlog::level::level_enum level = spdlog::level::off) const {
        return Count(text, level) > 0;
    }

    // Waits until `count` such lines have been logged since the capture began.
    bool WaitFor(std::string_view text, spdlog::level::level_enum level = spdlog::level::off, std::size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return CaptureSink::Instance().WaitFor(text, level, count, timeout);
    }
};

}  // namespace Nivra::Testing
