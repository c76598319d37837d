#pragma once
// The handler of failed internal checks.
//
// Threads: Execute runs on the thread of the failed check, so an implementation must
// accept calls from any thread.
#include <string>

namespace Nivra::Utils::Asserts {

class IExecutor {
public:
    virtual ~IExecutor() = default;
    // Handles one failed check. An exception of the handler passes to the caller.
    virtual void Execute(std::string message, const char* condition, const char* file, int line,
                         const char* function) = 0;
};

}  // namespace Nivra::Utils::Asserts
