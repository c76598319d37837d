#pragma once
// Native callbacks into JavaScript. A JavaScript function becomes a Node-API
// thread-safe function owned through SharedThreadSafeFunction; any thread may post
// an event to it without blocking, and the event's data is turned into JavaScript
// values only on the JavaScript thread.
//
// Threads: Make* and EventLoopHolds run on the JavaScript thread; posting and
// copying or dropping a SharedThreadSafeFunction are allowed on any thread. Posts of
// one function arrive in posting order. A refused post (the function or the host is
// shutting down) drops the event silently.
//
// Lifetime: every posted item owns a copy of the function, so the function is
// released (in abort mode) only when its last owner lets go, on that owner's
// thread. A function does not keep the host's event loop alive by itself: only
// while an owner named to EventLoopHolds runs. When the host environment ends
// first, Node-API closes them; later posts and the final release are then no-ops.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <napi.h>

namespace Nivra::NapiCommon {

// One Node-API thread-safe function and whether the host has closed it already.
class ThreadSafeFunctionHandle {
public:
    // Runs on the JavaScript thread with the host's environment and the function.
    using Call = std::function<void(Napi::Env, Napi::Function)>;

    ThreadSafeFunctionHandle(const ThreadSafeFunctionHandle&) = delete;
    ThreadSafeFunctionHandle& operator=(const ThreadSafeFunctionHandle&) = delete;

    // The handle's own state, shared with the host's finaliser, which may outlive it.
    struct State {
        std::mutex mutex;
        napi_env env = nullptr;
        napi_threadsafe_function function = nullptr;
        bool closed = false;
    };

    explicit ThreadSafeFunctionHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// Releases the thread-safe function in abort mode (unless the host closed it) and
// frees the handle.
void ReleaseThreadSafeFunction(ThreadSafeFunctionHandle* handle);

using SharedThreadSafeFunction = std::shared_ptr<ThreadSafeFunctionHandle>;

// JavaScript thread. Created with no resource object, an unbounded queue and one
// thread. Throws a Napi::Error when Node-API refuses to create it.
SharedThreadSafeFunction MakeSharedThreadSafeFunction(Napi::Env env, const Napi::Function& function,
                                                      const std::string& resourceName);

// Collects every function made on this thread while it lives (innermost collector
// only), so that a handler knows which functions its call handed to the native layer.
class MadeFunctions {
public:
    MadeFunctions();
    ~MadeFunctions();
    MadeFunctions(const MadeFunctions&) = delete;
    MadeFunctions& operator=(const MadeFunctions&) = delete;

    void Add(const SharedThreadSafeFunction& function) { m_functions.push_back(function); }
    const std::vector<SharedThreadSafeFunction>& Functions() const { return m_functions; }

private:
    MadeFunctions* m_previous;
    std::vector<SharedThreadSafeFunction> m_functions;
};

// The functions through which each owner (a name of the addon's choosing) calls
// back. While their owner runs they keep the host's event loop alive, so that a
// script that waits for events does not end; stopped or gone, they do not.
// JavaScript thread.
namespace EventLoopHolds {
// Adds to the owner's functions; they hold the loop at once when the owner runs.
void Add(const std::string& owner, const std::vector<SharedThreadSafeFunction>& functions);
void SetRunning(const std::string& owner, bool running);
void Remove(const std::string& owner);
void Clear();
}  // namespace EventLoopHolds

// Posts `call` to run on the JavaScript thread; the item keeps `function` alive until
// it has run. Never blocks. Answers Node-API's status (napi_ok when queued); nobody
// has to look at it.
napi_status PostCall(const SharedThreadSafeFunction& function, ThreadSafeFunctionHandle::Call call);

// Runs `atEnd` with the environment once the script ends, whichever way (its end,
// process.exit(), an uncaught exception: node's "exit" event), or when the
// environment is torn down without it; `atEnd` must bear being called twice.
void CallAtEnvironmentEnd(Napi::Env env, void (*atEnd)(napi_env));

}  // namespace Nivra::NapiCommon
