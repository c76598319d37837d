// Test-only module: the Node-API layer's readers, converters and callbacks called
// directly from JavaScript, so tests can see the records that JavaScript values become
// and drive the callbacks from native threads.
#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include <napi.h>

#include "MemoryUtils/StringConversions.h"
#include "NapiConverters.h"
#include "NapiReaders.h"
#include "SharedThreadSafeFunction.h"
#include "processors/ProcessorConfigs.h"

namespace {

using namespace Nivra::MediaSP;

// Uses the record's own stream operator, so what a test reads is the same text that operator<<
// writes anywhere else. A type without that operator does not compile here.
template <typename T>
std::string TextOf(const T& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Common shape of an answer: an object with an error text, where an empty string means none.
// Convert, Read and the argument readers start from it with an empty error and set the property
// again at the end, once the converter or reader has run.
Napi::Object Result(Napi::Env env, const std::string& error) {
    Napi::Object result = Napi::Object::New(env);
    result.Set("error", error);
    return result;
}

// Gives each parameter as an entry of type name and value under the parameter's own name, so a
// test sees which of the typed fields was filled as well as what it holds.
Napi::Value ParameterMapToJS(Napi::Env env, const ParameterMap& parameters) {
    // Indexed by the numeric value of SPParameterType, so the order of these names has to match
    // the values of the enumerators. A new parameter type needs a name here and a case in the
    // switch below.
    static const char* const kTypes[] = {"Bool", "Float", "Int64", "WString"};
    Napi::Object object = Napi::Object::New(env);
    for (const auto& [name, parameter] : parameters) {
        Napi::Object entry = Napi::Object::New(env);
        entry.Set("type", kTypes[static_cast<int>(parameter.type)]);
        switch (parameter.type) {
        case SPParameterType::Bool: entry.Set("value", parameter.boolValue); break;
        case SPParameterType::Float: entry.Set("value", static_cast<double>(parameter.floatValue)); break;
        // A BigInt carries all 64 bits. A JavaScript number is a double and is exact only up to
        // 2^53, so 9007199254740993 would come back as 9007199254740992.
        case SPParameterType::Int64: entry.Set("value", Napi::BigInt::New(env, parameter.int64Value)); break;
        case SPParameterType::WString: entry.Set("value", Nivra::Utils::WideToUtf8(parameter.wstringValue)); break;
        }
        object.Set(name, entry);
    }
    return object;
}

// The enum and the integers go out as plain numbers, so a test compares the format with the
// enumerator's numeric value. The text property adds the printed form of the same spec.
Napi::Value FrameSpecToJS(Napi::Env env, const AudioFrameSpec& spec) {
    Napi::Object object = Napi::Object::New(env);
    object.Set("format", static_cast<double>(spec.sampleSpec.format));
    object.Set("rate", static_cast<double>(spec.sampleSpec.sampleRate));
    object.Set("channels", static_cast<double>(spec.sampleSpec.channels));
    object.Set("duration", static_cast<double>(spec.durationMs));
    object.Set("text", TextOf(spec));
    return object;
}

// Converted speech-recognition configs, so tests can fire their own callbacks.
std::map<std::uint32_t, ASRProcessingConfig> asrConfigs;
// Handles count up from 1 and the counter is not set back when the configs are released, so a
// handle from before a release finds nothing rather than a newer config.
std::uint32_t nextAsrConfig = 1;

// convert(kind, value) -> {error, ...the record}
Napi::Value Convert(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    const std::string kind = info[0].As<Napi::String>().Utf8Value();
    const Napi::Value value = info[1];
    std::string error;
    // The error is filled in at the end. In between, a record or text is added only when the
    // conversion succeeded, so a failed conversion answers an object with nothing but its error.
    Napi::Object result = Result(env, "");
    if (kind == "sampleSpec") {
        // Only the sample part comes from JavaScript. The duration keeps the default of
        // AudioFrameSpec and still shows up in the record and its text.
        AudioFrameSpec spec;
        spec.sampleSpec = ToAudioSampleSpec(value, error);
        if (error.empty()) result.Set("record", FrameSpecToJS(env, spec));
    } else if (kind == "frameSpec") {
        auto spec = ToAudioFrameSpec(value, error);
        // The result itself tells whether there is a spec to show. It is tested before being
        // dereferenced, and the reason for a missing one travels in the error.
        if (spec) result.Set("record", FrameSpecToJS(env, *spec));
    } else if (kind == "mediaSpec") {
        auto spec = ToMediaSpec(value, error);
        if (spec) result.Set("text", TextOf(*spec));
    } else if (kind == "parameters") {
        ParameterMap parameters = ToParameterMap(value, error);
        if (error.empty()) result.Set("record", ParameterMapToJS(env, parameters));
    } else if (kind == "callbacks") {
        CallbackMap callbacks = ToCallbackMap(env, value, error);
        if (error.empty()) result.Set("text", TextOf(callbacks));
    } else if (kind == "graphSpec") {
        auto spec = ToGraphSpec(env, value, error);
        if (spec) {
            result.Set("text", TextOf(*spec));
            // The parameters are given twice: inside the printed spec and as a typed record, where
            // a test can tell an Int64 from a Float of the same value.
            result.Set("record", ParameterMapToJS(env, spec->parameters));
        }
    } else if (kind == "processorSettings") {
        ProcessorSettings settings = ToProcessorSettings(env, value, error);
        if (error.empty()) result.Set("text", TextOf(settings));
    } else if (kind == "processorSpecs") {
        std::vector<ProcessorSpec> specs = ToProcessorSpecs(env, value, error);
        std::string text;
        // The printed specs follow each other with no separator of their own, in the order the
        // converter returned them. An empty list gives an empty text.
        for (const ProcessorSpec& spec : specs) text += TextOf(spec);
        if (error.empty()) result.Set("text", text);
    } else if (kind == "sdkModels") {
        std::vector<SDKModelSpec> models = ToSDKModelSpecs(value, error);
        if (error.empty()) result.Set("text", TextOf(models));
    } else if (kind == "initConfig") {
        InitConfig config = ToInitConfig(value, error);
        if (error.empty()) result.Set("text", TextOf(config));
    } else if (kind == "asrConfig") {
        const std::string streamId = info[2].As<Napi::String>().Utf8Value();
        ASRProcessingConfig config = ToASRProcessingConfig(env, streamId, value, error);
        if (error.empty()) {
            // The text has to be taken before the config is moved into the map below.
            result.Set("text", TextOf(config));
            // The handle is read here and advanced in the next statement, so both use the same
            // number: the first converted config answers 1 and is stored under 1, the next gets 2.
            result.Set("handle", static_cast<double>(nextAsrConfig));
            asrConfigs.emplace(nextAsrConfig++, std::move(config));
        }
    } else {
        // An unknown kind throws instead of filling the error property, so a misspelt kind in a
        // test cannot pass for a conversion that was refused.
        throw Napi::TypeError::New(env, "unknown kind " + kind);
    }
    result.Set("error", error);
    return result;
}

// read(kind, value) -> {error, value}
Napi::Value Read(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    const std::string kind = info[0].As<Napi::String>().Utf8Value();
    // With no second argument the reader gets an empty handle, which is different from
    // JavaScript's undefined. Tests reach the two cases by leaving the argument out or by passing
    // undefined.
    const Napi::Value value = info.Length() > 1 ? info[1] : Napi::Value();
    // An optional third argument is the error text that is already there when the reader runs, so
    // a test can see what a reader does after an earlier failure.
    std::string error = info.Length() > 2 ? info[2].As<Napi::String>().Utf8Value() : std::string();
    Napi::Object result = Result(env, "");
    if (kind == "bool") {
        result.Set("value", AsBool(value, error));
    } else if (kind == "uint32") {
        result.Set("value", static_cast<double>(AsUint32(value, error)));
    } else if (kind == "string") {
        result.Set("value", AsString(value, error));
    } else if (kind == "wstring") {
        // Code points, so tests see what the wide text holds.
        const std::wstring text = AsWString(value, error);
        Napi::Array points = Napi::Array::New(env, text.size());
        for (std::size_t i = 0; i < text.size(); ++i) points.Set(static_cast<std::uint32_t>(i), static_cast<double>(text[i]));
        result.Set("value", points);
    } else if (kind == "object") {
        // For objects, arrays and functions the answer only says whether the reader returned a
        // usable handle.
        result.Set("value", !AsObject(value, error).IsEmpty());
    } else if (kind == "array") {
        result.Set("value", !AsArray(value, error).IsEmpty());
    } else if (kind == "function") {
        result.Set("value", !AsFunction(value, error).IsEmpty());
    } else if (kind == "mediaType" || kind == "fileFormat") {
        // Both kinds go through the same enum reader and differ only in the validator. Naming
        // EnumValidator in one branch gives the conditional expression a single type.
        result.Set("value", static_cast<double>(
                                AsEnum(value, kind == "mediaType" ? EnumValidator(IsMediaType) : IsFileFormatOrMode, error)));
    } else {
        throw Napi::TypeError::New(env, "unknown kind " + kind);
    }
    result.Set("error", error);
    return result;
}

// argumentReader(kind, index) -> a function that applies the argument reader to its
// own arguments and answers {error, value}.
Napi::Value ArgumentReader(const Napi::CallbackInfo& info) {
    const std::string kind = info[0].As<Napi::String>().Utf8Value();
    const std::size_t index = info[1].As<Napi::Number>().Uint32Value();
    // The kind and the index are captured by value because the returned function lives on in
    // JavaScript after this call has ended. Each call has its own error text, so one failed read
    // does not affect the next.
    return Napi::Function::New(info.Env(), [kind, index](const Napi::CallbackInfo& call) -> Napi::Value {
        Napi::Env env = call.Env();
        std::string error;
        Napi::Object result = Result(env, "");
        if (kind == "bool") {
            result.Set("value", GetBoolArgument(call, index, error));
        } else if (kind == "uint32") {
            result.Set("value", static_cast<double>(GetUint32Argument(call, index, error)));
        } else if (kind == "string") {
            result.Set("value", GetStringArgument(call, index, error));
        } else if (kind == "wstring") {
            result.Set("value", Nivra::Utils::WideToUtf8(GetWStringArgument(call, index, error)));
        } else if (kind == "object") {
            result.Set("value", !GetObjectArgument(call, index, error).IsEmpty());
        } else if (kind == "array") {
            result.Set("value", !GetArrayArgument(call, index, error).IsEmpty());
        } else if (kind == "function") {
            result.Set("value", !GetFunctionArgument(call, index, error).IsEmpty());
        } else if (kind == "enum") {
            result.Set("value", static_cast<double>(GetEnumArgument(call, index, IsFileFormatOrMode, error)));
        } else {
            const Napi::Value value = GetValueArgument(call, index, error);
            // An empty handle stands for no JavaScript value at all, so it is turned into null
            // before it is stored as a property.
            result.Set("value", value.IsEmpty() ? env.Null() : value);
        }
        result.Set("error", error);
        return result;
    });
}

// fireCallback(callbackEntries, name, id, parameterEntries, count): converts the
// entries, then calls the named callback `count` times from a native thread. The
// callback map is gone when this returns; the queued events keep the function alive.
Napi::Value FireCallback(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    std::string error;
    CallbackMap callbacks = ToCallbackMap(env, info[0], error);
    const std::string name = info[1].As<Napi::String>().Utf8Value();
    const std::string id = info[2].As<Napi::String>().Utf8Value();
    ParameterMap parameters = ToParameterMap(info[3], error);
    const std::uint32_t count = info[4].As<Napi::Number>().Uint32Value();
    // Both conversions above write to the same error text, so one check after them covers the
    // callbacks and the parameters. Nothing has been posted by then.
    if (!error.empty()) {
        throw Napi::Error::New(env, error);
    }
    const ParameterCallback callback = GetCallback(callbacks, name);
    // Capturing by reference works because the thread is joined before the callback, id and
    // parameters go out of scope. A name without a callback makes the loop do nothing, and the
    // caller still gets undefined.
    std::thread poster([&] {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (callback) callback(id, parameters);
        }
    });
    // The JavaScript thread is blocked here, so no JavaScript handler can run before this function
    // has returned to its caller.
    poster.join();
    return env.Undefined();
}

// Builds the native result from a plain description. The fields are read without checks, so a test
// has to give all four lists, even if they are empty, and each word and speaker with its complete
// set of properties.
ASRResult ResultFrom(const Napi::Object& description) {
    ASRResult result;
    const auto words = [](const Napi::Value& value) {
        std::vector<ASRWord> list;
        const Napi::Array array = value.As<Napi::Array>();
        for (std::uint32_t i = 0; i < array.Length(); ++i) {
            const Napi::Object word = array.Get(i).As<Napi::Object>();
            // The braces fill ASRWord by position: confidence, text, end, start. The end comes
            // before the start, and as both are floats the compiler would not notice if they were
            // swapped.
            list.push_back({word.Get("confidence").As<Napi::Number>().FloatValue(),
                            Nivra::Utils::Utf8ToWide(word.Get("text").As<Napi::String>().Utf8Value()),
                            word.Get("end").As<Napi::Number>().FloatValue(),
                            word.Get("start").As<Napi::Number>().FloatValue()});
        }
        return list;
    };
    const auto speakers = [](const Napi::Value& value) {
        std::vector<ASRSpeaker> list;
        const Napi::Array array = value.As<Napi::Array>();
        for (std::uint32_t i = 0; i < array.Length(); ++i) {
            const Napi::Object speaker = array.Get(i).As<Napi::Object>();
            ASRSpeaker entry;
            entry.id = speaker.Get("id").As<Napi::String>().Utf8Value();
            // Speaker times are read as 64-bit integers, unlike the word times above, which are
            // floats. A fraction is dropped: 12.7 becomes 12.
            entry.start = speaker.Get("start").As<Napi::Number>().Int64Value();
            entry.end = speaker.Get("end").As<Napi::Number>().Int64Value();
            const Napi::Array embedding = speaker.Get("embedding").As<Napi::Array>();
            for (std::uint32_t k = 0; k < embedding.Length(); ++k)
                entry.embedding.push_back(embedding.Get(k).As<Napi::Number>().FloatValue());
            list.push_back(entry);
        }
        return list;
    };
    result.inboundWords = words(description.Get("inboundWords"));
    result.outboundWords = words(description.Get("outboundWords"));
    result.inboundSpeakers = speakers(description.Get("inboundSpeakers"));
    result.outboundSpeakers = speakers(description.Get("outboundSpeakers"));
    // A fixed entry that does not come from the description, so each result fired through here
    // carries one inbound emotion.
    result.inboundEmotions.push_back("music");
    return result;
}

// fireASRResult(handleOrStreamId, streamId, resultDescription): posts a result from
// a native thread through a converted config's own callback (a number) or the
// registry's entry (a string). Answers false when there is no such callback.
Napi::Value FireASRResult(const Napi::CallbackInfo& info) {
    ASRResultCallback callback;
    if (info[0].IsNumber()) {
        const auto found = asrConfigs.find(info[0].As<Napi::Number>().Uint32Value());
        // The callback is copied out of the stored config, so the config stays in the map and can
        // be fired again. An unknown handle leaves the callback empty and leads to the false
        // answer below.
        if (found != asrConfigs.end()) callback = found->second.resultCallback;
    } else if (SharedThreadSafeFunction registered = FindASRResultCallback(info[0].As<Napi::String>().Utf8Value())) {
        callback = MakeASRResultCallback(registered);
    }
    if (!callback) {
        return Napi::Boolean::New(info.Env(), false);
    }
    // The JavaScript values are turned into native ones here, on the JavaScript thread, because
    // Node-API values must not be touched from the thread started below.
    const std::string streamId = info[1].As<Napi::String>().Utf8Value();
    const ASRResult result = ResultFrom(info[2].As<Napi::Object>());
    std::thread([&] { callback(streamId, result); }).join();
    return Napi::Boolean::New(info.Env(), true);
}

// Destroys the stored configs together with the callbacks they hold. Firing one of their handles
// afterwards answers false.
Napi::Value ReleaseASRConfigs(const Napi::CallbackInfo& info) {
    asrConfigs.clear();
    return info.Env().Undefined();
}

// Answers the number of registered callbacks after the action was carried out. Any action other
// than unregister and clear changes nothing, so such a call simply reads the count.
Napi::Value Registry(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    const std::string action = info[0].As<Napi::String>().Utf8Value();
    if (action == "unregister") {
        UnregisterASRResultCallback(info[1].As<Napi::String>().Utf8Value());
    } else if (action == "clear") {
        ClearASRResultCallbacks();
    }
    return Napi::Number::New(env, static_cast<double>(ASRResultCallbackCount()));
}

// postReport(fn, kind, ...): an assert report or a translation result, from a native thread.
Napi::Value PostReport(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    SharedThreadSafeFunction function = MakeSharedThreadSafeFunction(env, info[0].As<Napi::Function>(), "report");
    const std::string kind = info[1].As<Napi::String>().Utf8Value();
    // Written by the posting thread and read here only after the join, so it needs no lock or
    // atomic.
    napi_status status = napi_ok;
    if (kind == "assert") {
        const std::string message = info[2].As<Napi::String>().Utf8Value();
        // Leaving the argument out counts as false, and the report then names a source file. True
        // passes a null file name instead, to cover a report without one.
        const bool withoutFile = info[3].ToBoolean();
        std::thread([&] {
            status = PostAssertReport(function, message, "size > 0", withoutFile ? nullptr : "Capturer.cpp", 42,
                                      "ProcessFrame");
        }).join();
    } else {
        // Any kind other than assert is taken as a translation result. Its three strings are read
        // before the thread starts.
        const Napi::Object object = info[2].As<Napi::Object>();
        const TranslationResult result{object.Get("original").As<Napi::String>().Utf8Value(),
                                       object.Get("language").As<Napi::String>().Utf8Value(),
                                       object.Get("translated").As<Napi::String>().Utf8Value()};
        std::thread([&] { status = PostTranslationResult(function, result); }).join();
    }
    // The status goes out as its number, so 0 (napi_ok) means the post was accepted, not that the
    // JavaScript function has run.
    return Napi::Number::New(env, static_cast<double>(status));
}

// holdCallbacks(entries, postUntilExit): keeps converted callbacks until the process
// ends; with postUntilExit a native thread posts to them until the module unloads,
// across the host's shutdown.
struct HeldCallbacks {
    CallbackMap callbacks;
    std::atomic<bool> stop{false};
    std::thread poster;
    // The flag has to be set before the join, or the poster's loop would not end. The join runs in
    // the destructor's body, before the members are destroyed, so the thread does not see the
    // callback map go away. Without a poster there is nothing to join.
    ~HeldCallbacks() {
        stop = true;
        if (poster.joinable()) poster.join();
    }
};
HeldCallbacks held;

Napi::Value HoldCallbacks(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    std::string error;
    held.callbacks = ToCallbackMap(env, info[0], error);
    if (!error.empty()) {
        throw Napi::Error::New(env, error);
    }
    // Assigning to a thread object that is still joinable ends the process, so a poster is started
    // only when there is none yet.
    if (info[1].ToBoolean() && !held.poster.joinable()) {
        // The lambda needs no captures: the held callbacks have static storage and their
        // destructor joins this thread.
        held.poster = std::thread([] {
            const ParameterMap parameters{{"tick", SPParameter(true)}};
            while (!held.stop) {
                // Each callback gets its own name as the id, so the receiver can tell which of
                // them was posted.
                for (const auto& [name, callback] : held.callbacks) callback(name, parameters);
                // Posting goes on without a pause, which makes it likely that posts are under way
                // at the moment the host shuts down.
                std::this_thread::yield();
            }
        });
    }
    return env.Undefined();
}

// Runs when the module is loaded. The strings are the names under which the tests call these
// functions, so a change here has to be made in the JavaScript tests too.
Napi::Object InitProbe(Napi::Env env, Napi::Object exports) {
    exports.Set("convert", Napi::Function::New(env, Convert));
    exports.Set("read", Napi::Function::New(env, Read));
    exports.Set("argumentReader", Napi::Function::New(env, ArgumentReader));
    exports.Set("fireCallback", Napi::Function::New(env, FireCallback));
    exports.Set("fireASRResult", Napi::Function::New(env, FireASRResult));
    exports.Set("releaseASRConfigs", Napi::Function::New(env, ReleaseASRConfigs));
    exports.Set("registry", Napi::Function::New(env, Registry));
    exports.Set("postReport", Napi::Function::New(env, PostReport));
    exports.Set("holdCallbacks", Napi::Function::New(env, HoldCallbacks));
    return exports;
}

}  // namespace

NODE_API_MODULE(wz_media_sp_probe, InitProbe)
