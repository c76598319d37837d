/*
 * Runs posted tasks one at a time on a worker thread, earliest due time first. Post queues a task
 * under the mutex and wakes Run, which sleeps until the first entry is due and calls it with the
 * mutex released, so a task may itself post. Drain blocks until no task runs and none that was due
 * at its call is left, or until the scheduler stops.
 */
#include "Internal.h"

namespace sim::detail {

Scheduler::Scheduler(const char*) : worker([this] { Run(); }) {}

Scheduler::~Scheduler() {
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();
    } else if (worker.joinable()) {
        worker.join();
    }
}

void Scheduler::Post(std::function<void()> task, Clock::duration delay) {
    {
        std::lock_guard lock(mutex);
        tasks.emplace(Clock::now() + delay, std::move(task));
    }
    wake.notify_all();
}

void Scheduler::Drain() {
    if (std::this_thread::get_id() == worker.get_id()) {
        return;
    }
    const auto now = Clock::now();
    std::unique_lock lock(mutex);
    // A task posted with a 50 ms delay just before has a due time past now, so it does not hold
    // the caller back.
    idle.wait(lock, [&] { return stop || (!running && (tasks.empty() || tasks.begin()->first > now)); });
}

void Scheduler::Run() {
    threadId = GetCurrentThreadId();
    std::unique_lock lock(mutex);
    while (!stop) {
        if (tasks.empty()) {
            idle.notify_all();
            wake.wait(lock);
            continue;
        }
        const auto due = tasks.begin()->first;
        if (due > Clock::now()) {
            idle.notify_all();
            wake.wait_until(lock, due);
            continue;
        }
        auto task = std::move(tasks.begin()->second);
        tasks.erase(tasks.begin());
        running = true;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        running = false;
    }
    // Dropped outside the lock: a task's captures may post to this scheduler.
    auto dropped = std::move(tasks);
    tasks.clear();
    idle.notify_all();
    lock.unlock();
}

}  // namespace sim::detail
