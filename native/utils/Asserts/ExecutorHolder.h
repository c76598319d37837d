#pragma once
// The process-wide assert executor through which NIVRA_ASSERT reaches the handler.
//
// Threads: Instance may be called first from any thread. Checks may fail on any
// thread while SetExecutor replaces the executor (an addon's Initialize or Destroy):
// each call through `executor` holds the executor it reached until the call
// returns, so a replaced executor is destroyed by the last call still using it.
#include "Asserts/IExecutor.h"
#include "NonCopyable.h"

#include <memory>

namespace Nivra::Utils::Asserts {

class ExecutorHolder : public Nivra::Utils::NonCopyable, public Nivra::Utils::NonMovable {
public:
    // The executor in place, read through the atomic shared-pointer functions;
    // `executor->Execute(...)` keeps it alive for the whole call.
    class Slot {
    public:
        std::shared_ptr<IExecutor> operator->() const;

    private:
        friend class ExecutorHolder;
        std::shared_ptr<IExecutor> current;
    };

    // Created on first use with a default Executor, so it always holds one.
    static ExecutorHolder& Instance();

    // Takes the new executor and lets go of the old one; null puts the default back.
    void SetExecutor(std::unique_ptr<IExecutor> replacement);

    Slot executor;

private:
    ExecutorHolder();
};

}  // namespace Nivra::Utils::Asserts
