#pragma once
// Passes on a stream of values only when a value differs from the last one passed,
// after holding back values outside the no-snooze set for the snooze interval.
// Values are filtered one at a time on the filter's own worker, whose queue keeps
// only the newest waiting value, so a burst collapses to its last value.
//
// Threads: emitEvent may be called on any thread and never waits. Handlers run on
// the filter's worker, in connection order. Destroying the filter stops the worker
// (after the value it is filtering) and drops the waiting one.
#include "Logging/Logging.h"
#include "ParallelUtils/AsyncInvoke.h"
#include "Signals/WzSignal.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <type_traits>

namespace Nivra::Utils {

template <typename T>
class HighFrequencyEventFilter : public WzSignal<void(const T&)> {
public:
    HighFrequencyEventFilter(std::set<T> noSnooze, T initialValue, std::int32_t snoozeIntervalMs)
        : snoozeIntervalMs(snoozeIntervalMs),
          noSnoozeSet(std::move(noSnooze)),
          invoker("event-filter"),
          lastValue(initialValue) {}

    ~HighFrequencyEventFilter() { invoker.Stop(); }

    void emitEvent(const T& value) {
        invoker.Invoke([this](const T& queued) { Filter(queued); }, value);
    }

private:
    static auto Printable(const T& value) {
        if constexpr (std::is_enum_v<T>) {
            return static_cast<std::underlying_type_t<T>>(value);
        } else {
            return value;
        }
    }

    void Filter(const T& value) {
        if (noSnoozeSet.count(value) == 0) {
            NIVRA_LOG_INFO("HighFrequencyEventFilter::emitEvent: snooze event: Value: {}", Printable(value));
            if (snoozeIntervalMs > 0) {
                const auto now = std::chrono::steady_clock::now();
                const auto interval = std::chrono::milliseconds(snoozeIntervalMs);
                const auto deadline = now > std::chrono::steady_clock::time_point::max() - interval
                                          ? std::chrono::steady_clock::time_point::max()
                                          : now + interval;
                std::this_thread::sleep_until(deadline);
            }
        }
        if (value != lastValue) {
            NIVRA_LOG_INFO("HighFrequencyEventFilter::emitEvent: Event triggered, Value: {}", Printable(value));
            lastValue = value;
            this->Emit(value);
        } else {
            NIVRA_LOG_INFO("HighFrequencyEventFilter::emitEvent: Value is not changed, event skiped, Value: {}",
                           Printable(value));
        }
    }

    const std::int32_t snoozeIntervalMs;
    const std::set<T> noSnoozeSet;
    AsyncInvoke<T, 1> invoker;
    // Read and written on the worker only.
    T lastValue;
};

}  // namespace Nivra::Utils
