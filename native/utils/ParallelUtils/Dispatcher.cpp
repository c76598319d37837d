#include "ParallelUtils/Dispatcher.h"

#include <exception>

#include "Logging/Logging.h"
#include "ThreadUtils/ThreadName.h"

namespace Nivra::Utils {

Dispatcher::Dispatcher(std::string name)
    : m_state(std::make_shared<State>()),
      m_worker([state = m_state, name = std::move(name)] { WorkerFunc(state, name); }) {}

Dispatcher::~Dispatcher() {
    Suspend();
    std::deque<Task> unrun;
    {
        std::lock_guard lock(m_state->mutex);
        unrun.swap(m_state->queue);
    }
    // Destroyed outside the lock: what a task holds may add tasks when it goes.
}

void Dispatcher::AddTask(Task task) {
    if (m_state->workerId.load() == std::this_thread::get_id()) {
        try {
            task();
        } catch (const std::exception& e) {
            NIVRA_LOG_ERROR("Dispatcher::AddTask(): Exception on task execution: {}", e.what());
        } catch (...) {
            NIVRA_LOG_ERROR("Dispatcher::AddTask(): Unknown exception on task execution");
        }
        return;
    }
    {
        std::lock_guard lock(m_state->mutex);
        m_state->queue.push_back(std::move(task));
    }
    m_state->wakeUp.notify_one();
}

void Dispatcher::Suspend() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wakeUp.notify_one();
    if (m_state->workerId.load() == std::this_thread::get_id()) {
        // A thread cannot join itself. If another thread holds the worker, it is
        // joining it, and the worker ends when this task returns.
        std::unique_lock worker(m_workerMutex, std::try_to_lock);
        if (worker.owns_lock() && m_worker.joinable()) {
            m_worker.detach();
            NIVRA_LOG_WARN("Dispatcher::Suspend(): Worker thread detached.");
        }
        return;
    }
    std::lock_guard worker(m_workerMutex);
    if (m_worker.joinable()) {
        m_worker.join();
        NIVRA_LOG_DEBUG("Dispatcher::Suspend(): Worker thread stopped");
    }
}

void Dispatcher::WorkerFunc(const std::shared_ptr<State>& state, const std::string& name) {
    SetCurrentThreadName(name);
    state->workerId.store(std::this_thread::get_id());
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wakeUp.wait(lock, [&] { return !state->queue.empty() || state->stop; });
        if (state->stop) {
            break;
        }
        Task task = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            NIVRA_LOG_ERROR("Dispatcher::WorkerFunc(): Exception on task execution: {}", e.what());
        } catch (...) {
            NIVRA_LOG_ERROR("Dispatcher::WorkerFunc(): Unknown exception on task execution");
        }
        // The task (and what it holds) goes before the lock is taken again.
        task = nullptr;
        lock.lock();
    }
    const auto notExecuted = state->queue.size();
    lock.unlock();
    state->workerId.store(std::thread::id());
    NIVRA_LOG_INFO("Dispatcher complete. Not executed tasks: {}", notExecuted);
}

}  // namespace Nivra::Utils
