#pragma once
// The package logger: filters messages by level and forwards the rest to one
// callback installed by the host (the media addon writes them to its own log).
//
// Threading: log may be called from any thread. Calls are serialised by one
// re-entrant mutex that is held while the callback runs, so the callback is never
// entered by two threads at once, and a callback that itself logs through this
// logger re-enters on its own thread instead of deadlocking; such a nested message
// reaches the callback before the outer call returns. setLevel and setCallback
// take no lock: they are called once, before any thread logs.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace NIVRA::COMMON {

class Logger {
public:
    // 0 to 5 are trace to critical in the host's terms; Off never reaches the callback.
    enum class Level : std::int32_t { Trace = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Critical = 5, Off = 6 };
    using Callback = std::function<void(const std::string& message, Level level)>;

    static Logger& getInstance();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void setLevel(std::int32_t level);
    void setCallback(Callback callback);

    // Reaches the callback only when one is set, the level is at least the
    // threshold and the level is not Off.
    void log(Level level, const char* message);
    void log(Level level, const std::string& message);

private:
    Logger() = default;

    bool accepts(Level level) const;

    Callback m_callback;
    std::int32_t m_threshold = static_cast<std::int32_t>(Level::Info);
    std::recursive_mutex m_mutex;
};

}  // namespace NIVRA::COMMON
