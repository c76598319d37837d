#pragma once
// The process-wide assert executor through which NIVRA_ASSERT reaches the handler.
//
// Threads: Instance may be called first from any thread. SetExecutor takes no lock:
// the addons replace the executor only while nothing that asserts is running.
#include "Asserts/IExecutor.h"
#include "NonCopyable.h"

#include <memory>

namespace Nivra::Utils::Asserts {

class ExecutorHolder : public Nivra::Utils::NonCopyable, public Nivra::Utils::NonMovable {
public:
    // Created on first use with a default Executor, so it always holds one.
    static ExecutorHolder& Instance();

    // Takes the new executor and destroys the old one; null puts the default back.
    void SetExecutor(std::unique_ptr<IExecutor> replacement);

    std::unique_ptr<IExecutor> executor;

private:
    ExecutorHolder();
};

}  // namespace Nivra::Utils::Asserts
