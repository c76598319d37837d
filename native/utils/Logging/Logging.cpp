#include "Logging/Logging.h"

#include "MemoryUtils/StringConversions.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <chrono>
#include <thread>

namespace Nivra::Logging {

std::shared_ptr<spdlog::logger> logger;
std::unique_ptr<spdlog::details::periodic_worker> flusher;
std::shared_ptr<spdlog::details::thread_pool> threadPool;

namespace detail {
std::atomic<int> callsInProgress{0};
std::atomic<bool> closedAtExit{false};
}  // namespace detail

namespace {

// How long Shutdown and the exit guard wait for call sites that still use the logger.
constexpr std::chrono::milliseconds kReleaseWait{250};

template <typename Done>
void waitBounded(Done&& done) {
    const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
}

// Defined after the three globals, so destroyed before them at exit; it makes the
// library's registry first, so that the registry outlives it too. From its
// destruction on, call sites on threads that still run log nothing.
struct ExitGuard {
    ExitGuard() { spdlog::default_logger_raw(); }
    ~ExitGuard() {
        detail::closedAtExit.store(true);
        waitBounded([] { return detail::callsInProgress.load() == 0; });
    }
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;
};
const ExitGuard exitGuard;

constexpr std::size_t kMaxFileSize = 2097152;
constexpr std::size_t kMaxFiles = 10;
constexpr std::size_t kQueueSize = 8192;
constexpr std::size_t kWorkerThreads = 1;
constexpr const char* kPattern = "[%D %T.%f]:[%t]:[%L]: %v";

}  // namespace

void SetLevel(const std::shared_ptr<spdlog::logger>& target, LogLevel level) {
    if (target && static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(LogLevel::Critical)) {
        target->set_level(static_cast<spdlog::level::level_enum>(level));
    }
}

void Init(const std::string& loggerName, LogLevel level, const std::wstring& logPath) {
    if (level == LogLevel::Off) {
        spdlog::set_level(spdlog::level::off);
        Shutdown();
        return;
    }
    if (std::atomic_load(&logger) || flusher || threadPool) {
        return;
    }
    try {
        // The sink opens (or creates) the file now and appends to what is there.
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(Nivra::Utils::WideToUtf8(logPath),
                                                                           kMaxFileSize, kMaxFiles, false);
        threadPool = std::make_shared<spdlog::details::thread_pool>(kQueueSize, kWorkerThreads);
        // Not registered with the library, so the library-wide level never reaches it.
        auto created = std::make_shared<spdlog::async_logger>(loggerName, std::move(sink), threadPool,
                                                              spdlog::async_overflow_policy::block);
        created->set_formatter(
            std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local, "\r\n"));
        created->flush_on(spdlog::level::err);
        SetLevel(created, level);
        flusher = std::make_unique<spdlog::details::periodic_worker>(
            [created] {
                // At process exit the pool may already be gone; a failed flush must
                // not escape the flusher's thread.
                try {
                    created->flush();
                } catch (...) {
                }
            },
            std::chrono::seconds(1));
        std::atomic_store_explicit(&logger, std::shared_ptr<spdlog::logger>(std::move(created)),
                                   std::memory_order_release);
    } catch (const std::exception& e) {
        spdlog::default_logger_raw()->log(spdlog::level::err, "Logger init failed: {}", e.what());
    }
}

void Shutdown() {
    if (flusher) {
        auto stopping = std::move(flusher);
        stopping.reset();
    }
    if (auto current = std::atomic_exchange(&logger, std::shared_ptr<spdlog::logger>())) {
        try {
            current->flush();
        } catch (const std::exception&) {
        }
        // A call site on another thread may still hold the logger for a message it is
        // formatting; releasing the pool under it would lose that message. Queued
        // messages hold it too and let go as the pool's worker writes them. A copy
        // kept elsewhere may hold it for good, so the wait is bounded: releasing the
        // pool still writes what is queued, and that copy's later messages are refused
        // by the library.
        waitBounded([&] { return current.use_count() <= 1; });
    }
    // Releasing the last reference ends the pool: queued messages are written and
    // its worker joined before this returns.
    threadPool.reset();
}

void Flush() {
    if (auto current = std::atomic_load(&logger)) {
        current->flush();
    }
}

void PrintInRectangle(const std::string& text) {
    const std::string frame(text.size() + 4, '*');
    NIVRA_LOG_INFO("{}", frame);
    NIVRA_LOG_INFO("* {} *", text);
    NIVRA_LOG_INFO("{}", frame);
}

std::ostream& operator<<(std::ostream& os, LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return os << "'Trace'";
        case LogLevel::Debug: return os << "'Debug'";
        case LogLevel::Info: return os << "'Info'";
        case LogLevel::Warning: return os << "'Warning'";
        case LogLevel::Error: return os << "'Error'";
        case LogLevel::Critical: return os << "'Critical'";
        case LogLevel::Off: return os << "'Off'";
    }
    return os;
}

}  // namespace Nivra::Logging
