#pragma once
// The addon's process-wide asynchronous logger and the call-site macros.
//
// Threads: Init, Shutdown and Flush are called from the addon's JavaScript thread
// only. The NIVRA_LOG_* macros may be used on any thread at any time, also while
// Init or Shutdown runs on another thread: each call takes a counted reference to
// the logger for its duration, so it reaches either the logger or the library's
// default logger, never one that is being destroyed.
#include <spdlog/async_logger.h>
#include <spdlog/details/periodic_worker.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/spdlog.h>

#include <fmt/ostream.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace Nivra::Logging {

// Values 0 to 5 are the library's levels trace to critical; Off tears logging down.
enum class LogLevel : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Critical = 5, Off = 6 };

// Empty until Init. Destroyed at exit in reverse order (pool, flusher, logger) when
// Shutdown was not called; from then on the call sites log nothing. The logger is
// read and replaced only through the atomic shared-pointer functions because call
// sites on other threads read it without a lock. (This standard library's std::atomic<std::shared_ptr> ends its load with a
// relaxed unlock, a data race against a concurrent store.)
extern std::shared_ptr<spdlog::logger> logger;
extern std::unique_ptr<spdlog::details::periodic_worker> flusher;
extern std::shared_ptr<spdlog::details::thread_pool> threadPool;

void Init(const std::string& loggerName, LogLevel level, const std::wstring& logPath);
void Shutdown();
void Flush();
void SetLevel(const std::shared_ptr<spdlog::logger>& target, LogLevel level);
// Three Info lines: asterisks, "* text *", asterisks; the asterisk lines are four
// longer than the text's byte length.
void PrintInRectangle(const std::string& text);

// Writes the level's name in single quotes ("'Info'"); other values write nothing.
std::ostream& operator<<(std::ostream& os, LogLevel level);

namespace detail {

// Call sites in progress, and whether the process has begun to destroy the logger
// and the library's registry at exit: a thread still running then (a detached
// worker, a timer's last tick) logs nothing. Both are trivially destructible, so
// they outlive every object that is destroyed at exit.
extern std::atomic<int> callsInProgress;
extern std::atomic<bool> closedAtExit;

class CallScope {
public:
    CallScope() { callsInProgress.fetch_add(1); }
    ~CallScope() { callsInProgress.fetch_sub(1); }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    bool open() const { return !closedAtExit.load(); }
};

template <typename... Args>
void Log(const spdlog::source_loc& location, spdlog::level::level_enum level,
         spdlog::format_string_t<Args...> format, Args&&... args) {
    const CallScope scope;
    if (!scope.open()) {
        return;
    }
    if (auto current = std::atomic_load_explicit(&logger, std::memory_order_acquire)) {
        // A call that outlasts Shutdown's wait finds the pool gone; its message is
        // dropped rather than thrown at the caller.
        try {
            current->log(location, level, format, std::forward<Args>(args)...);
        } catch (const spdlog::spdlog_ex&) {
        }
    } else {
        spdlog::default_logger_raw()->log(spdlog::source_loc{}, level, format, std::forward<Args>(args)...);
    }
}

}  // namespace detail
}  // namespace Nivra::Logging

template <>
struct fmt::formatter<Nivra::Logging::LogLevel> : fmt::ostream_formatter {};

#define NIVRA_LOG_AT(level, ...)                                                                                 \
    ::Nivra::Logging::detail::Log(                                                                               \
        ::spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__FUNCTION__)}, level, __VA_ARGS__)

#define NIVRA_LOG_TRACE(...) NIVRA_LOG_AT(::spdlog::level::trace, __VA_ARGS__)
#define NIVRA_LOG_DEBUG(...) NIVRA_LOG_AT(::spdlog::level::debug, __VA_ARGS__)
#define NIVRA_LOG_INFO(...) NIVRA_LOG_AT(::spdlog::level::info, __VA_ARGS__)
#define NIVRA_LOG_WARN(...) NIVRA_LOG_AT(::spdlog::level::warn, __VA_ARGS__)
#define NIVRA_LOG_ERROR(...) NIVRA_LOG_AT(::spdlog::level::err, __VA_ARGS__)
#define NIVRA_LOG_CRITICAL(...) NIVRA_LOG_AT(::spdlog::level::critical, __VA_ARGS__)
