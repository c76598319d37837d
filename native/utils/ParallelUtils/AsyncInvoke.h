#pragma once
// Hands values, each with the task that consumes it, to one worker thread through
// a queue of at most N entries: when it is full the oldest entries are dropped, so
// a producer never waits and a backlog never grows without bound.
//
// Threads: Invoke may be called on any thread, also from inside a task (the entry
// then runs in the next batch); it never waits for the worker. Tasks run one at a
// time, in queue order, on the worker. Stop and the destructor may be called on any
// thread: elsewhere they wait for the batch the worker has taken; on the worker
// itself (an owner released inside its own task) they let the thread go, and it
// ends when the running task returns.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "Logging/Logging.h"
#include "NonCopyable.h"
#include "ThreadUtils/ThreadName.h"

namespace Nivra::Utils {

template <typename T>
class IAsyncInvoke {
public:
    using Task = std::function<void(const T&)>;

    virtual ~IAsyncInvoke() = default;
    // False when the invoker is stopped (nothing is queued) or when older entries
    // were dropped to make room (the new entry is queued all the same).
    virtual bool Invoke(const Task& task, const T& value) = 0;
    // Stops the worker; entries it has not taken are never run. Later calls do nothing.
    virtual void Stop() = 0;
};

template <typename T, std::size_t N>
class AsyncInvoke : public IAsyncInvoke<T>, NonCopyable, NonMovable {
    static_assert(N >= 1, "the queue must hold at least the newest entry");

public:
    using Task = typename IAsyncInvoke<T>::Task;

    // The worker runs under the given name (ThreadName.h); a thread that cannot be
    // started throws std::system_error.
    explicit AsyncInvoke(std::string name = "async-invoke") : m_state(std::make_shared<State>()) {
        m_worker = std::make_unique<std::thread>([state = m_state, name = std::move(name)] {
            SetCurrentThreadName(name);
            Run(state);
        });
    }

    // Stops the worker if it still runs, then destroys the entries left unrun.
    ~AsyncInvoke() override {
        Stop();
        Queue unrun;
        {
            std::lock_guard lock(m_state->mutex);
            unrun.swap(m_state->queue);
        }
        // Destroyed outside the lock: a value's release may come back to Invoke.
    }

    bool Invoke(const Task& task, const T& value) override {
        // Dropped entries are destroyed after the lock is released (declared first),
        // since a value's release may come back to this invoker.
        Queue dropped;
        std::lock_guard lock(m_state->mutex);
        if (m_state->stopped) {
            return false;
        }
        while (m_state->queue.size() >= N) {
            dropped.splice(dropped.end(), m_state->queue, m_state->queue.begin());
        }
        m_state->queue.emplace_back(task, value);
        m_state->wakeUp.notify_one();
        return dropped.empty();
    }

    // Safe on several threads at a time: one joins the worker, the others wait for it.
    void Stop() override {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopped = true;
            m_state->wakeUp.notify_one();
        }
        std::unique_lock worker(m_workerMutex, std::defer_lock);
        const bool onWorker = m_state->workerId.load() == std::this_thread::get_id();
        if (onWorker) {
            // Another thread that holds the worker is joining it: the worker ends
            // when the running task returns.
            if (!worker.try_lock()) {
                return;
            }
        } else {
            worker.lock();
        }
        if (!m_worker) {
            return;
        }
        if (onWorker) {
            // A thread cannot join itself: the worker ends when the running task
            // returns, touching only the state it shares.
            m_state->released = true;
            m_worker->detach();
        } else {
            m_worker->join();
        }
        m_worker.reset();
    }

private:
    using Queue = std::list<std::pair<Task, T>>;

    struct State {
        Queue queue;
        std::mutex mutex;
        std::condition_variable wakeUp;
        bool stopped = false;
        // Set on the worker thread by a Stop that ran inside a task: the rest of the
        // batch may belong to the owner that is going away, so it is not run.
        bool released = false;
        std::atomic<std::thread::id> workerId;
    };

    static void Run(const std::shared_ptr<State>& state) {
        state->workerId.store(std::this_thread::get_id());
        // Cleared when the worker ends, so that a later thread that happens to get the
        // same id is not taken for the worker.
        struct ClearId {
            State& state;
            ~ClearId() { state.workerId.store(std::thread::id()); }
        } clearId{*state};
        for (;;) {
            Queue batch;
            {
                std::unique_lock lock(state->mutex);
                if (state->stopped) {
                    return;
                }
                if (state->queue.empty()) {
                    state->wakeUp.wait(lock);
                    if (state->stopped) {
                        return;
                    }
                }
                batch.swap(state->queue);
            }
            for (auto& [task, value] : batch) {
                try {
                    task(value);
                } catch (const std::exception& e) {
                    NIVRA_LOG_ERROR("AsyncInvoke: Exception on task execution: {}", e.what());
                } catch (...) {
                    NIVRA_LOG_ERROR("AsyncInvoke: Unknown exception on task execution");
                }
                if (state->released) {
                    return;
                }
            }
        }
    }

    std::shared_ptr<State> m_state;
    // Guards m_worker: the one thread that holds it joins or detaches the worker.
    std::mutex m_workerMutex;
    std::unique_ptr<std::thread> m_worker;
};

}  // namespace Nivra::Utils
