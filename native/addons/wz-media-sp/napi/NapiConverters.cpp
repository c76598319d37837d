#include "NapiConverters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "NapiReaders.h"
#include "SharedThreadSafeFunction.h"

namespace Nivra::MediaSP {
namespace {

Napi::Value Property(const Napi::Object& object, const char* name) { return object.Get(name); }

// A JavaScript number as the nearest float; beyond the float range it is infinite
// rather than undefined behaviour.
float ToFloat(double number) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (number > kMax) {
        return std::numeric_limits<float>::infinity();
    }
    if (number < -kMax) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(number);
}

bool ToParameter(const Napi::Value& value, SPParameter& parameter, std::string& error) {
    switch (value.IsEmpty() ? napi_undefined : value.Type()) {
    case napi_boolean:
        parameter = SPParameter(value.As<Napi::Boolean>().Value());
        return true;
    case napi_number:
        parameter = SPParameter(ToFloat(value.As<Napi::Number>().DoubleValue()));
        return true;
    case napi_string:
        parameter = SPParameter(AsWString(value, error));
        return true;
    case napi_bigint: {
        bool lossless = false;
        parameter = SPParameter(static_cast<std::int64_t>(value.As<Napi::BigInt>().Int64Value(&lossless)));
        return true;
    }
    default:
        error = "Wrong type for parameter value";
        return false;
    }
}

// Walks an array by index, reading its length again after every element, and stops
// at the first element that `read` refuses.
template <typename Read>
void ForEachElement(const Napi::Array& array, std::string& error, Read read) {
    for (std::uint32_t index = 0; index < array.Length(); ++index) {
        read(array.Get(index));
        if (!error.empty()) {
            return;
        }
    }
}

}  // namespace

AudioSampleSpec ToAudioSampleSpec(const Napi::Value& value, std::string& error) {
    const Napi::Object object = AsObject(value, error);
    if (!error.empty()) {
        return {};
    }
    AudioSampleSpec spec;
    spec.format = static_cast<AudioSampleFormat>(AsEnum(Property(object, "format"), IsSampleFormat, error));
    if (!error.empty()) {
        return {};
    }
    spec.sampleRate = AsUint32(Property(object, "rate"), error);
    if (!error.empty()) {
        return {};
    }
    // A count in one byte: clamped, so 258 channels never become 2.
    const std::uint32_t channels = AsUint32(Property(object, "channels"), error);
    if (!error.empty()) {
        return {};
    }
    spec.channels = static_cast<std::uint8_t>(std::min<std::uint32_t>(channels, 255));
    return spec;
}

std::shared_ptr<AudioFrameSpec> ToAudioFrameSpec(const Napi::Value& value, std::string& error) {
    const Napi::Object object = AsObject(value, error);
    if (!error.empty()) {
        return nullptr;
    }
    const Napi::Value sampleSpecValue = Property(object, "sampleSpec");
    AsObject(sampleSpecValue, error);
    if (!error.empty()) {
        return nullptr;
    }
    const AudioSampleSpec sampleSpec = ToAudioSampleSpec(sampleSpecValue, error);
    if (!error.empty()) {
        return nullptr;
    }
    const std::uint32_t duration = AsUint32(Property(object, "duration"), error);
    if (!error.empty()) {
        return nullptr;
    }
    auto spec = std::make_shared<AudioFrameSpec>();
    spec->sampleSpec = sampleSpec;
    spec->durationMs = duration;
    return spec;
}

std::shared_ptr<MediaSpec> ToMediaSpec(const Napi::Value& value, std::string& error) {
    const Napi::Object object = AsObject(value, error);
    if (!error.empty()) {
        return nullptr;
    }
    auto spec = std::make_shared<MediaSpec>();
    spec->id = AsString(Property(object, "id"), error);
    if (!error.empty()) {
        return nullptr;
    }
    spec->name = AsString(Property(object, "name"), error);
    if (!error.empty()) {
        return nullptr;
    }
    spec->type = static_cast<MediaType>(AsEnum(Property(object, "type"), IsMediaType, error));
    if (!error.empty()) {
        return nullptr;
    }
    return spec;
}

ParameterMap ToParameterMap(const Napi::Value& value, std::string& error) {
    const Napi::Array array = AsArray(value, error);
    if (!error.empty()) {
        return {};
    }
    ParameterMap parameters;
    ForEachElement(array, error, [&](const Napi::Value& element) {
        const Napi::Object entry = AsObject(element, error);
        if (!error.empty()) {
            return;
        }
        std::string name = AsString(Property(entry, "name"), error);
        if (!error.empty()) {
            return;
        }
        SPParameter parameter;
        if (ToParameter(Property(entry, "value"), parameter, error)) {
            parameters.emplace(std::move(name), std::move(parameter));
        }
    });
    if (!error.empty()) {
        return {};
    }
    return parameters;
}

CallbackMap ToCallbackMap(Napi::Env env, const Napi::Value& value, std::string& error) {
    const Napi::Array array = AsArray(value, error);
    if (!error.empty()) {
        return {};
    }
    CallbackMap callbacks;
    ForEachElement(array, error, [&](const Napi::Value& element) {
        const Napi::Object entry = AsObject(element, error);
        if (!error.empty()) {
            return;
        }
        std::string name = AsString(Property(entry, "name"), error);
        if (!error.empty()) {
            return;
        }
        const Napi::Function function = AsFunction(Property(entry, "callback"), error);
        if (!error.empty() || callbacks.count(name) != 0) {
            return;  // a later entry of a name is checked but not kept
        }
        SharedThreadSafeFunction shared = MakeSharedThreadSafeFunction(env, function, name);
        callbacks.emplace(std::move(name), MakeParameterCallback(std::move(shared)));
    });
    if (!error.empty()) {
        return {};
    }
    return callbacks;
}

std::shared_ptr<GraphSpec> ToGraphSpec(Napi::Env env, const Napi::Value& value, std::string& error) {
    const Napi::Object object = AsObject(value, error);
    if (!error.empty()) {
        return nullptr;
    }
    auto spec = std::make_shared<GraphSpec>();
    spec->id = AsString(Property(object, "id"), error);
    if (!error.empty()) {
        return nullptr;
    }
    if (spec->id.empty()) {
        error = "Empty graph id";
        return nullptr;
    }
    spec->parameters = ToParameterMap(Property(object, "parameters"), error);
    if (!error.empty()) {
        return nullptr;
    }
    spec->callbacks = ToCallbackMap(env, Property(object, "callbacks"), error);
    if (!error.empty()) {
        return nullptr;
    }
    return spec;
}

ProcessorSettings ToProcessorSettings(Napi::Env env, const Napi::Value& value, std::string& error) {
    const Napi::Object object = AsObject(value, error);
    if (!error.empty()) {
        return {};
    }
    ProcessorSettings settings;
    settings.parameters = ToParameterMap(Property(object, "parameters"), error);
    if (!error.empty()) {
        return {};
    }
    settings.callbacks = ToCallbackMap(env, Property(object, "callbacks"), error);
    if (!error.empty()) {
        return {};
    }
    return settings;
}

std::vector<ProcessorSpec> ToProcessorSpecs(Napi::Env env, const Napi::Value& value, std::string& error) {
    const Napi::Array array = AsArray(value, error);
    if (!error.empty()) {
        return {};
    }
    std::vector<ProcessorSpec> specs;
    ForEachElement(array, error, [&](const Napi::Value& element) {
        const Napi::Object object = AsObject(element, error);
        if (!error.empty()) {
            return;
        }
        ProcessorSpec spec;
        spec.id = AsString(Property(object, "id"), error);
        if (!error.empty()) {
            return;
        }
        spec.type = static_cast<ProcessorType>(AsEnum(Property(object, "type"), IsProcessorType, error));
        if (!error.empty()) {
            return;
        }
        spec.suspended = AsBool(Property(object, "suspended"), error);
        if (!error.empty()) {
            return;
        }
        spec.settings = ToProcessorSettings(env, object, error);
        if (error.empty()) {
            specs.push_back(std::move(spec));
        }
    });
    if (!error.empty()) {
        return {};
    }
    return specs;
}

SDKModelSpec ToSDKModelSpec(const Napi::Value& value, std::string& error) {
    const Napi::Object object = AsObject(value, error);
    if (!error.empty()) {
        return {};
    }
    SDKModelSpec spec;
    spec.type = static_cast<SDKModelType>(AsEnum(Property(object, "type"), IsSDKModelType, error));
    if (!error.empty()) {
        return {};
    }
    spec.name = AsString(Property(object, "name"), error);
    if (!error.empty()) {
        return {};
    }
    spec.path = AsWString(Property(object, "path"), error);
    if (!error.empty()) {
        return {};
    }
    return spec;
}

std::vector<SDKModelSpec> ToSDKModelSpecs(const Napi::Value& value, std::string& error) {
    const Napi::Array array = AsArray(value, error);
    if (!error.empty()) {
        return {};
    }
    std::vector<SDKModelSpec> models;
    ForEachElement(array, error, [&](const Napi::Value& element) {
        AsObject(element, error);
        if (!error.empty()) {
            return;
        }
        SDKModelSpec model = ToSDKModelSpec(element, error);
        if (error.empty()) {
            models.push_back(std::move(model));
        }
    });
    if (!error.empty()) {
        return {};
    }
    return models;
}

InitConfig ToInitConfig(const Napi::Value& value, std::string& error) {
    const Napi::Object object = AsObject(value, error);
    if (!error.empty()) {
        return {};
    }
    InitConfig config;
    config.logLevel = static_cast<Logging::LogLevel>(AsEnum(Property(object, "logLevel"), IsLogLevel, error));
    if (!error.empty()) {
        return {};
    }
    config.logPath = AsWString(Property(object, "logPath"), error);
    if (!error.empty()) {
        return {};
    }
    config.modelsDir = AsWString(Property(object, "modelsDir"), error);
    if (!error.empty()) {
        return {};
    }
    config.sdkModels = ToSDKModelSpecs(Property(object, "sdkModels"), error);
    if (!error.empty()) {
        return {};
    }
    config.workingDir = AsWString(Property(object, "workingDir"), error);
    if (!error.empty()) {
        return {};
    }
    return config;
}

ASRProcessingConfig ToASRProcessingConfig(Napi::Env env, const std::string& streamId, const Napi::Value& value,
                                          std::string& error) {
    const Napi::Object object = AsObject(value, error);
    if (!error.empty()) {
        return {};
    }
    ASRProcessingConfig config;
    config.asrModelPath = AsWString(Property(object, "asrModelPath"), error);
    if (!error.empty()) {
        return {};
    }
    if (config.asrModelPath.empty()) {
        error = "Empty ASR model path";
        return {};
    }
    const auto readFlag = [&](const char* name, bool& flag) {
        if (error.empty()) {
            flag = AsBool(Property(object, name), error);
        }
    };
    readFlag("enablePc", config.enablePc);
    readFlag("enableItn", config.enableItn);
    readFlag("enableRepetitionRemoval", config.enableRepetitionRemoval);
    readFlag("enablePiiFiltering", config.enablePiiFiltering);
    readFlag("enableVad", config.enableVad);
    readFlag("diarizeInbound", config.diarizeInbound);
    readFlag("diarizeOutbound", config.diarizeOutbound);
    if (!error.empty()) {
        return {};
    }
    const Napi::Array vocabulary = AsArray(Property(object, "customVocabulary"), error);
    if (!error.empty()) {
        return {};
    }
    ForEachElement(vocabulary, error, [&](const Napi::Value& element) {
        if (element.IsString()) {
            config.customVocabulary.push_back(element.As<Napi::String>().Utf8Value());
        } else {
            error = "Wrong type for vocabulary word";
        }
    });
    readFlag("enableAuxiliaryEmbeddings", config.enableAuxiliaryEmbeddings);
    readFlag("enableBeautification", config.enableBeautification);
    readFlag("forceCpuInference", config.forceCpuInference);
    if (!error.empty()) {
        return {};
    }
    const Napi::Function callback = AsFunction(Property(object, "resultCallback"), error);
    if (!error.empty()) {
        return {};
    }
    // Only now that every property has been read: a refused config registers nothing.
    SharedThreadSafeFunction shared = MakeSharedThreadSafeFunction(env, callback, streamId);
    RegisterASRResultCallback(streamId, shared);
    config.resultCallback = MakeASRResultCallback(std::move(shared));
    return config;
}

}  // namespace Nivra::MediaSP
