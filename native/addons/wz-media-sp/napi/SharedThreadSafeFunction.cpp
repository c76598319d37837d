#include "SharedThreadSafeFunction.h"

#include <unordered_map>
#include <utility>

#include "MemoryUtils/StringConversions.h"

namespace Nivra::MediaSP {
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

Napi::Value ParameterValueToJS(Napi::Env env, const SPParameter& parameter) {
    switch (parameter.type) {
    case SPParameterType::Bool:
        return Napi::Boolean::New(env, parameter.boolValue);
    case SPParameterType::Float:
        return Napi::Number::New(env, static_cast<double>(parameter.floatValue));
    case SPParameterType::Int64:
        return Napi::Number::New(env, static_cast<double>(parameter.int64Value));
    case SPParameterType::WString:
        return Napi::String::New(env, Utils::WideToUtf8(parameter.wstringValue));
    }
    return env.Undefined();
}

Napi::Array FloatsToJS(Napi::Env env, const std::vector<float>& values) {
    Napi::Array array = Napi::Array::New(env, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        array.Set(static_cast<std::uint32_t>(i), Napi::Number::New(env, static_cast<double>(values[i])));
    }
    return array;
}

std::mutex registryMutex;
std::unordered_map<std::string, SharedThreadSafeFunction> registry;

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

std::string GraphOwner(const std::string& graphId) { return "graph:" + graphId; }

std::string StreamOwner(const std::string& streamId) { return "stream:" + streamId; }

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

napi_status PostParameters(const SharedThreadSafeFunction& function, const std::string& id,
                           const ParameterMap& parameters) {
    return PostCall(function, [id, parameters](Napi::Env env, Napi::Function fn) {
        Napi::Array values = ParametersToJS(env, parameters);
        fn.Call(env.Undefined(), {Napi::String::New(env, id), values});
    });
}

napi_status PostASRResult(const SharedThreadSafeFunction& function, const std::string& streamId,
                          const ASRResult& result) {
    return PostCall(function, [streamId, result](Napi::Env env, Napi::Function fn) {
        Napi::String id = Napi::String::New(env, streamId);
        fn.Call(env.Undefined(), {id, WordsToJS(env, result.inboundWords), WordsToJS(env, result.outboundWords),
                                  SpeakersToJS(env, result.inboundSpeakers),
                                  SpeakersToJS(env, result.outboundSpeakers)});
    });
}

napi_status PostTranslationResult(const SharedThreadSafeFunction& function, const TranslationResult& result) {
    return PostCall(function, [result](Napi::Env env, Napi::Function fn) {
        fn.Call(env.Undefined(), {TranslationResultToJS(env, result)});
    });
}

napi_status PostAssertReport(const SharedThreadSafeFunction& function, const std::string& message,
                             const char* expression, const char* file, std::uint64_t line, const char* functionName) {
    return PostCall(function, [message, expression, file, line, functionName](Napi::Env env, Napi::Function fn) {
        fn.Call(env.Undefined(), {AssertInfoToJS(env, message, expression, file, line, functionName)});
    });
}

ParameterCallback MakeParameterCallback(SharedThreadSafeFunction function) {
    return [function = std::move(function)](const std::string& id, const ParameterMap& parameters) {
        PostParameters(function, id, parameters);
    };
}

ASRResultCallback MakeASRResultCallback(SharedThreadSafeFunction function) {
    return [function = std::move(function)](const std::string& streamId, const ASRResult& result) {
        PostASRResult(function, streamId, result);
    };
}

Napi::Array ParametersToJS(Napi::Env env, const ParameterMap& parameters) {
    Napi::Array array = Napi::Array::New(env, parameters.size());
    std::uint32_t index = 0;
    for (const auto& [name, parameter] : parameters) {
        if (index >= array.Length()) {
            break;
        }
        Napi::Object entry = Napi::Object::New(env);
        entry.Set("name", Napi::String::New(env, name));
        entry.Set("value", ParameterValueToJS(env, parameter));
        array.Set(index++, entry);
    }
    return array;
}

Napi::Array WordsToJS(Napi::Env env, const std::vector<ASRWord>& words) {
    Napi::Array array = Napi::Array::New(env, words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const ASRWord& word = words[i];
        Napi::Object entry = Napi::Object::New(env);
        entry.Set("start", Napi::Number::New(env, static_cast<double>(word.start)));
        entry.Set("end", Napi::Number::New(env, static_cast<double>(word.end)));
        entry.Set("text", Napi::String::New(env, Utils::WideToUtf8(word.text)));
        entry.Set("confidence", Napi::Number::New(env, static_cast<double>(word.confidence)));
        array.Set(static_cast<std::uint32_t>(i), entry);
    }
    return array;
}

Napi::Array SpeakersToJS(Napi::Env env, const std::vector<ASRSpeaker>& speakers) {
    Napi::Array array = Napi::Array::New(env, speakers.size());
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        const ASRSpeaker& speaker = speakers[i];
        Napi::Object entry = Napi::Object::New(env);
        entry.Set("id", Napi::String::New(env, speaker.id));
        entry.Set("start", Napi::Number::New(env, static_cast<double>(speaker.start)));
        entry.Set("end", Napi::Number::New(env, static_cast<double>(speaker.end)));
        entry.Set("embedding", FloatsToJS(env, speaker.embedding));
        entry.Set("auxiliaryEmbedding", FloatsToJS(env, speaker.auxiliaryEmbedding));
        array.Set(static_cast<std::uint32_t>(i), entry);
    }
    return array;
}

Napi::Object TranslationResultToJS(Napi::Env env, const TranslationResult& result) {
    Napi::Object object = Napi::Object::New(env);
    object.Set("original", Napi::String::New(env, result.original));
    object.Set("language", Napi::String::New(env, result.language));
    object.Set("translated", Napi::String::New(env, result.translated));
    return object;
}

Napi::Object AssertInfoToJS(Napi::Env env, const std::string& message, const char* expression, const char* file,
                            std::uint64_t line, const char* functionName) {
    if (expression == nullptr || file == nullptr || functionName == nullptr) {
        throw Napi::Error::New(env, "Assert report without its expression, file or function");
    }
    Napi::Object object = Napi::Object::New(env);
    object.Set("message", Napi::String::New(env, message));
    object.Set("expression", Napi::String::New(env, expression));
    object.Set("file", Napi::String::New(env, file));
    object.Set("line", Napi::Number::New(env, static_cast<double>(line)));
    object.Set("function", Napi::String::New(env, functionName));
    return object;
}

void RegisterASRResultCallback(const std::string& streamId, const SharedThreadSafeFunction& function) {
    std::lock_guard lock(registryMutex);
    registry.emplace(streamId, function);
}

void UnregisterASRResultCallback(const std::string& streamId) {
    std::lock_guard lock(registryMutex);
    registry.erase(streamId);
}

void ClearASRResultCallbacks() {
    std::lock_guard lock(registryMutex);
    registry.clear();
}

SharedThreadSafeFunction FindASRResultCallback(const std::string& streamId) {
    std::lock_guard lock(registryMutex);
    const auto found = registry.find(streamId);
    return found == registry.end() ? nullptr : found->second;
}

std::size_t ASRResultCallbackCount() {
    std::lock_guard lock(registryMutex);
    return registry.size();
}

}  // namespace Nivra::MediaSP
