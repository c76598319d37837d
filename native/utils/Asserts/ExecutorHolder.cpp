/*
 * Keeps one executor in a shared slot that failed checks load and SetExecutor exchanges
 * atomically.
 */
#include "Asserts/ExecutorHolder.h"

#include "Asserts/Executor.h"

#include <utility>

namespace Nivra::Utils::Asserts {

std::shared_ptr<IExecutor> ExecutorHolder::Slot::operator->() const {
    // The returned temporary lives until the end of the caller's full expression, so its reference
    // spans the Execute call.
    return std::atomic_load_explicit(&current, std::memory_order_acquire);
}

ExecutorHolder::ExecutorHolder() {
    executor.current = std::make_shared<Executor>(nullptr);
}

ExecutorHolder& ExecutorHolder::Instance() {
    static ExecutorHolder holder;
    return holder;
}

void ExecutorHolder::SetExecutor(std::unique_ptr<IExecutor> replacement) {
    // The default is built before the exchange, so no check finds the slot empty.
    std::shared_ptr<IExecutor> next = replacement ? std::shared_ptr<IExecutor>(std::move(replacement))
                                                  : std::make_shared<Executor>(nullptr);
    // The old executor goes here, or with the last failed check still using it.
    std::atomic_exchange_explicit(&executor.current, std::move(next), std::memory_order_acq_rel);
}

}  // namespace Nivra::Utils::Asserts
