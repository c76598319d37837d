#pragma once
// Waits, within a generous bound, for a state that no event announces (a counter of
// another thread, what the simulated machine holds), looking again every millisecond.
#include <chrono>
#include <thread>

namespace Nivra::Testing {

template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace Nivra::Testing
