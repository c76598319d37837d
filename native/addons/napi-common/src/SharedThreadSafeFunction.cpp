#include "napi-common/SharedThreadSafeFunction.h"

#include <unordered_map>
#include <utility>

namespace Nivra::NapiCommon {
namespace {

using State = ThreadSafeFunctionHandle::State;

// One queued event: its own copy of the function keeps the function alive until the
// event has run or been dropped.
struct PendingCall {
    SharedThreadSafeFunction function;
    ThreadSafeFunctionHandle::Call call;
};

// The host calls this once the function is gone: after the final release, or when the
// environment ends first. From then on the handle must not be touched.
void FinalizeFunction(napi_env /*env*/, void* finalizeData, void* /*hint*/) {
    auto* state = static_cast<std::shared_ptr<State>*>(finalizeData);
    {
        std::lock_guard lock((*state)->mutex);
        (*state)->closed = true;
        (*state)->function = nullptr;
    }
    delete state;
}

// JavaScript thread. env is null when the host drops queued items at its shutdown.
// Nothing may escape into the host: a JavaScript exception stays pending there.
void RunPendingCall(napi_env env, napi_value jsFunction, void* /*context*/, void* data) {
    auto* pending = static_cast<PendingCall*>(data);
    if (env != nullptr && jsFunction != nullptr && pending != nullptr) {
        try {
            Napi::HandleScope scope(env);
            pending->call(Napi::Env(env), Napi::Function(env, jsFunction));
        } catch (const Napi::Error& error) {
            // Left pending for the host, unless the host is already shutting down and
            // refuses even that.
            try {
                error.ThrowAsJavaScriptException();
            } catch (...) {
            }
        } catch (...) {
            // A native failure while building the values ends this delivery only.
        }
    }
    delete pending;
}

thread_local MadeFunctions* currentCollector = nullptr;

// JavaScript thread of the function's environment.
void SetKeepsEventLoopAlive(const SharedThreadSafeFunction& function, bool keepAlive) {
    const std::shared_ptr<State>& state = function->state();
    std::lock_guard lock(state->mutex);
    if (state->closed || state->function == nullptr) {
        return;
    }
    if (keepAlive) {
        napi_ref_threadsafe_function(state->env, state->function);
    } else {
        napi_unref_threadsafe_function(state->env, state->function);
    }
}

struct Hold {
    std::vector<SharedThreadSafeFunction> functions;
    bool running = false;
};

std::mutex holdsMutex;
std::unordered_map<std::string, Hold> holds;

struct EnvironmentEnd {
    napi_env env;
    void (*atEnd)(napi_env);
};

void OnEnvironmentCleanup(void* data) {
    auto* end = static_cast<EnvironmentEnd*>(data);
    end->atEnd(end->env);
    delete end;
}

}  // namespace

void ReleaseThreadSafeFunction(ThreadSafeFunctionHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    {
        const std::shared_ptr<State>& state = handle->state();
        std::lock_guard lock(state->mutex);
        if (!state->closed && state->function != nullptr) {
            napi_release_threadsafe_function(state->function, napi_tsfn_abort);
            state->closed = true;
        }
    }
    delete handle;
}

SharedThreadSafeFunction MakeSharedThreadSafeFunction(Napi::Env env, const Napi::Function& function,
                                                      const std::string& resourceName) {
    auto state = std::make_shared<State>();
    auto* finalizeData = new std::shared_ptr<State>(state);
    napi_threadsafe_function created = nullptr;
    const napi_status status = napi_create_threadsafe_function(
        env, function, nullptr, Napi::String::New(env, resourceName), 0, 1, finalizeData, FinalizeFunction, nullptr,
        RunPendingCall, &created);
    if (status != napi_ok) {
        delete finalizeData;
        throw Napi::Error::New(env);
    }
    state->env = env;
    state->function = created;
    // Only a running owner keeps the host alive (EventLoopHolds).
    if (napi_unref_threadsafe_function(env, created) != napi_ok) {
        napi_release_threadsafe_function(created, napi_tsfn_abort);
        throw Napi::Error::New(env);
    }
    SharedThreadSafeFunction shared(new ThreadSafeFunctionHandle(std::move(state)), ReleaseThreadSafeFunction);
    if (currentCollector != nullptr) {
        currentCollector->Add(shared);
    }
    return shared;
}

MadeFunctions::MadeFunctions() : m_previous(currentCollector) { currentCollector = this; }

MadeFunctions::~MadeFunctions() { currentCollector = m_previous; }

namespace EventLoopHolds {

void Add(const std::string& owner, const std::vector<SharedThreadSafeFunction>& functions) {
    std::lock_guard lock(holdsMutex);
    Hold& hold = holds[owner];
    for (const auto& function : functions) {
        SetKeepsEventLoopAlive(function, hold.running);
        hold.functions.push_back(function);
    }
}

void SetRunning(const std::string& owner, bool running) {
    std::lock_guard lock(holdsMutex);
    const auto found = holds.find(owner);
    if (found == holds.end() || found->second.running == running) {
        return;
    }
    found->second.running = running;
    for (const auto& function : found->second.functions) {
        SetKeepsEventLoopAlive(function, running);
    }
}

void Remove(const std::string& owner) {
    SetRunning(owner, false);
    std::lock_guard lock(holdsMutex);
    holds.erase(owner);
}

void Clear() {
    std::lock_guard lock(holdsMutex);
    for (const auto& [owner, hold] : holds) {
        for (const auto& function : hold.functions) {
            SetKeepsEventLoopAlive(function, false);
        }
    }
    holds.clear();
}

}  // namespace EventLoopHolds

napi_status PostCall(const SharedThreadSafeFunction& function, ThreadSafeFunctionHandle::Call call) {
    if (!function) {
        return napi_invalid_arg;
    }
    auto* pending = new PendingCall{function, std::move(call)};
    napi_status status = napi_closing;
    {
        const std::shared_ptr<State>& state = function->state();
        std::lock_guard lock(state->mutex);
        if (!state->closed && state->function != nullptr) {
            status = napi_call_threadsafe_function(state->function, pending, napi_tsfn_nonblocking);
        }
    }
    if (status != napi_ok) {
        delete pending;  // the caller still holds the function, so this is never its last owner
    }
    return status;
}

void CallAtEnvironmentEnd(Napi::Env env, void (*atEnd)(napi_env)) {
    Napi::Object process = env.Global().Get("process").As<Napi::Object>();
    process.Get("on").As<Napi::Function>().Call(
        process, {Napi::String::New(env, "exit"),
                  Napi::Function::New(env, [atEnd](const Napi::CallbackInfo& info) { atEnd(info.Env()); })});
    auto* end = new EnvironmentEnd{env, atEnd};
    if (napi_add_env_cleanup_hook(env, OnEnvironmentCleanup, end) != napi_ok) {
        delete end;
        throw Napi::Error::New(env);
    }
}

}  // namespace Nivra::NapiCommon
