#include "Asserts/ExecutorHolder.h"

#include "Asserts/Executor.h"

#include <utility>

namespace Nivra::Utils::Asserts {

ExecutorHolder::ExecutorHolder() : executor(std::make_unique<Executor>(nullptr)) {}

ExecutorHolder& ExecutorHolder::Instance() {
    static ExecutorHolder holder;
    return holder;
}

void ExecutorHolder::SetExecutor(std::unique_ptr<IExecutor> replacement) {
    if (!replacement) {
        replacement = std::make_unique<Executor>(nullptr);
    }
    executor = std::move(replacement);
}

}  // namespace Nivra::Utils::Asserts
