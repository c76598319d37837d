/*
 * Passes messages that reach the threshold to a single callback, and drops them while none is set.
 */
#include "nivra-common/Logger.h"

namespace NIVRA::COMMON {

Logger& Logger::getInstance() {
    static Logger instance;
    return instance;
}

void Logger::setLevel(std::int32_t level) {
    m_threshold = level;
}

void Logger::setCallback(Callback callback) {
    m_callback = std::move(callback);
}

bool Logger::accepts(Level level) const {
    const auto value = static_cast<std::int32_t>(level);
    return m_callback && value >= m_threshold && level != Level::Off;
}

void Logger::log(Level level, const char* message) {
    // The lock is held during the callback, so messages arrive one at a time; being recursive, it
    // lets the callback log again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (accepts(level)) {
        m_callback(std::string(message), level);
    }
}

void Logger::log(Level level, const std::string& message) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (accepts(level)) {
        m_callback(message, level);
    }
}

}  // namespace NIVRA::COMMON
