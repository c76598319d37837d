#pragma once
// The one implementation of IExecutor: wraps a callable that handles the failure.
//
// Threads: see IExecutor; the handler is called on the thread of the failed check.
#include "Asserts/IExecutor.h"
#include "NonCopyable.h"

#include <functional>
#include <string>

namespace Nivra::Utils::Asserts {

class Executor : public IExecutor, public Nivra::Utils::NonCopyable, public Nivra::Utils::NonMovable {
public:
    using Handler = std::function<void(std::string message, const char* condition, const char* file, int line,
                                       const char* function)>;

    // An empty handler is replaced by the default one, which logs the failure at
    // Error and returns, so an installed executor always does something sensible.
    explicit Executor(Handler handler);
    ~Executor() override;

    void Execute(std::string message, const char* condition, const char* file, int line, const char* function) override;

private:
    Handler handler;
};

}  // namespace Nivra::Utils::Asserts
