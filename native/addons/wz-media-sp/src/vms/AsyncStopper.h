#pragma once
// Runs short jobs that must not run on the thread that asks for them (a worker
// cannot stop itself) on threads that this object owns and joins: finished ones
// when the next job starts, the rest in JoinAll and the destructor.
//
// Threads: Run and JoinAll may be called on any thread except a job's own.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "NonCopyable.h"

namespace Nivra::MediaSP {

class AsyncStopper : Utils::NonCopyable, Utils::NonMovable {
public:
    AsyncStopper() = default;
    ~AsyncStopper();

    void Run(std::function<void()> job);
    // Waits for every job started so far.
    void JoinAll();

private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::mutex m_lock;
    std::vector<Job> m_jobs;
};

}  // namespace Nivra::MediaSP
