#pragma once
// One worker thread that runs tasks one at a time, first in, first out.
//
// Threads: AddTask and AddTaskWithResult may be called on any thread. A task added
// on the worker thread itself runs at once, inside the calling task, so a task may
// use its own dispatcher without waiting on itself. Suspend and the destructor may
// be called on any thread, also from inside a task: elsewhere they wait for the
// running task to return; on the worker they let the thread go, and it ends when
// that task returns.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "NonCopyable.h"

namespace Nivra::Utils {

class Dispatcher : NonCopyable, NonMovable {
public:
    using Task = std::function<void()>;

    // Starts the worker under the given name (ThreadName.h); a thread that cannot
    // be started throws std::system_error.
    explicit Dispatcher(std::string name = "dispatcher");
    // Suspends, then destroys the tasks that have not run.
    ~Dispatcher();

    // Does not look at the stop flag: a task added after Suspend is kept and never runs.
    void AddTask(Task task);

    // The callable's result or exception ends in the future. A task that never runs
    // (the dispatcher was suspended) leaves a broken promise once the dispatcher is
    // destroyed, so a caller must not wait on a suspended dispatcher.
    template <typename F>
    std::future<std::invoke_result_t<std::decay_t<F>&>> AddTaskWithResult(F&& callable) {
        using Result = std::invoke_result_t<std::decay_t<F>&>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(callable));
        auto future = task->get_future();
        AddTask([task] { (*task)(); });
        return future;
    }

    // Stops the worker; tasks still queued are not run. Safe to call more than once,
    // also from several threads at a time: one of them joins the worker, the others
    // wait until it has ended (on the worker itself, none waits).
    void Suspend();

private:
    // What the worker uses lives here, shared with the worker thread, so that the
    // worker can finish its task safely when the dispatcher is destroyed from it.
    struct State {
        bool stop = false;
        std::mutex mutex;
        std::condition_variable wakeUp;
        std::deque<Task> queue;
        // The running worker's id; cleared when it ends, so that a later thread that
        // happens to get the same id is not taken for the worker.
        std::atomic<std::thread::id> workerId;
    };

    static void WorkerFunc(const std::shared_ptr<State>& state, const std::string& name);

    std::shared_ptr<State> m_state;
    // Guards m_worker: the one thread that holds it joins or detaches the worker.
    std::mutex m_workerMutex;
    std::thread m_worker;
};

}  // namespace Nivra::Utils
