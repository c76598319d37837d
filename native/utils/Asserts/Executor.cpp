/*
 * Passes each failed check to a stored callable, which the constructor makes sure is never empty.
 */
#include "Asserts/Executor.h"

#include "Logging/Logging.h"

#include <utility>

namespace Nivra::Utils::Asserts {

namespace {

void LogFailure(std::string message, const char* condition, const char* file, int line, const char* function) {
    NIVRA_LOG_ERROR("Assert failed: Msg: '{}', Condition: {} in {}:{} Fn: {}", message, condition, file, line,
                    function);
}

}  // namespace

Executor::Executor(Handler handler) : handler(std::move(handler)) {
    if (!this->handler) {
        // Execute calls the handler without testing it, and an empty std::function would throw
        // std::bad_function_call there instead of reporting the failure.
        this->handler = LogFailure;
    }
}

Executor::~Executor() = default;

void Executor::Execute(std::string message, const char* condition, const char* file, int line, const char* function) {
    handler(std::move(message), condition, file, line, function);
}

}  // namespace Nivra::Utils::Asserts
