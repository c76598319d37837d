#include "nivra-common/AssertHandling.h"

#include <ctime>

#include "nivra-common/ExceptionAssertHandler.h"
#include "nivra-common/FileDumpAssertHandler.h"
#include "nivra-common/VmsException.h"

namespace NIVRA::COMMON {
namespace {

// The report keeps a section for a call stack; no stack is captured on this
// platform, so the section stays empty.
std::string stackTrace(int depth, int skip) {
    static_cast<void>(depth);
    static_cast<void>(skip);
    return {};
}

std::string formatLocalTime(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    char text[32];
    const std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d-%H.%M.%S", &local);
    return std::string(text, length);
}

}  // namespace

std::string buildAssertReport(const std::string& message, const char* file, int line, const char* function,
                              std::chrono::system_clock::time_point now) {
    static_cast<void>(function);
    return "Date: " + formatLocalTime(now) + "\n" + "Assertion failed: " + message + "\n" +
           "File: " + std::string(file) + "\n" + "Line: " + std::to_string(line) + "\n\n" + "Stack trace:\n" +
           stackTrace(100, 3);
}

std::string buildAssertReport(const std::string& message, const char* file, int line, const char* function) {
    return buildAssertReport(message, file, line, function, std::chrono::system_clock::now());
}

std::vector<std::unique_ptr<AssertHandler>> makeDefaultAssertHandlers() {
    std::vector<std::unique_ptr<AssertHandler>> handlers;
    handlers.push_back(std::make_unique<FileDumpAssertHandler>());
    handlers.push_back(std::make_unique<ExceptionAssertHandler>());
    return handlers;
}

void handleAssert(const std::string& message, const char* file, int line, const char* function) {
    const std::string report = buildAssertReport(message, file, line, function);
    const auto handlers = makeDefaultAssertHandlers();
    for (const auto& handler : handlers) {
        handler->handle(report);
    }
    // The default list ends with a throwing handler; this keeps the promise not to
    // return even if that ever changes.
    throw VmsAssertException(report);
}

}  // namespace NIVRA::COMMON
