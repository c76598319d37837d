#include "SharedThreadSafeFunction.h"

#include <unordered_map>
#include <utility>

#include "MemoryUtils/StringConversions.h"

namespace Nivra::MediaSP {
namespace {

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

}  // namespace

namespace EventLoopHolds {

std::string GraphOwner(const std::string& graphId) { return "graph:" + graphId; }

std::string StreamOwner(const std::string& streamId) { return "stream:" + streamId; }

}  // namespace EventLoopHolds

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
