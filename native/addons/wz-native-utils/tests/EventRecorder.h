#pragma once
// Keeps the values a service's callback receives on the service's thread, and
// lets a test wait for them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace Nivra::Testing {

template <typename T>
class EventRecorder {
public:
    std::function<void(T)> Callback() {
        return [this](T value) {
            std::lock_guard lock(mutex);
            values.push_back(value);
            changed.notify_all();
        };
    }

    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return values.size() >= count; });
    }

    std::vector<T> Events() {
        std::lock_guard lock(mutex);
        return values;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<T> values;
};

}  // namespace Nivra::Testing
