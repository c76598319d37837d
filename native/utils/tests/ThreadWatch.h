#pragma once
// Lets a test wait until threads it let go (detached workers, timer threads that
// ended on themselves) have really ended, so that none of them outlives the test:
// such a thread could otherwise log into the next test or still run while the
// process exits. Counts the process's threads as the kernel lists them.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <thread>

namespace Nivra::Testing {

inline std::size_t ProcessThreadCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

class ThreadWatch {
public:
    // A sanitizer may start a helper thread of its own with the first thread of the
    // process; one started and joined here makes sure it is already counted.
    ThreadWatch() {
        std::thread([] {}).join();
        m_baseline = ProcessThreadCount();
    }

    // True once no more threads run than when the watch was made.
    bool WaitUntilBack(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (ProcessThreadCount() > m_baseline) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::size_t m_baseline = 0;
};

}  // namespace Nivra::Testing
