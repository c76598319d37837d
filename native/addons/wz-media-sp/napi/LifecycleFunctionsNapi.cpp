// The JavaScript functions that start and end the addon, the recordings and the
// report file, and the three that have nothing behind them and answer 2 once their
// arguments pass.
#include <cstdio>
#include <iostream>
#include <mutex>

#include "Logging/Logging.h"
#include "NapiConverters.h"
#include "NapiGuard.h"
#include "NapiReaders.h"
#include "SPAPI/SPAPI.h"
#include "SPNapi.h"
#include "SharedThreadSafeFunction.h"

namespace Nivra::MediaSP {
namespace {

constexpr double kInvalidArgument = static_cast<double>(MediaSPErr::InvalidArgument);
constexpr double kNotImplemented = static_cast<double>(MediaSPErr::NotImplemented);

// The environment whose Initialize made the addon's singletons: its callbacks are the
// ones the media layer holds, so its end is the addon's end.
std::mutex ownerMutex;
napi_env owner = nullptr;

MediaSPErr Destroy() {
    const MediaSPErr destroyed = GlobalDestroy();
    if (destroyed == MediaSPErr::NoError) {
        ClearASRResultCallbacks();
        EventLoopHolds::Clear();
        std::lock_guard lock(ownerMutex);
        owner = nullptr;
    }
    return destroyed;
}

// Reads one string id that must not be empty; logs and answers false otherwise.
bool ReadId(const Napi::CallbackInfo& info, std::size_t index, const char* format, const char* emptyText,
            std::string& id) {
    std::string error;
    id = GetStringArgument(info, index, error);
    if (!error.empty()) {
        NIVRA_LOG_ERROR(fmt::runtime(format), error);
        return false;
    }
    if (id.empty()) {
        NIVRA_LOG_ERROR("{}", emptyText);
        return false;
    }
    return true;
}

}  // namespace

Napi::Value GlobalInitializeNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        std::cout << "[Native-addons] MediaSP::Initialize" << std::endl;
        Napi::Env env = info.Env();
        std::string error;
        const auto refuse = [&] {
            NIVRA_LOG_ERROR("MediaSP::Initialize. {}", error);
            return Napi::Number::New(env, kInvalidArgument);
        };

        Napi::Object configObject = GetObjectArgument(info, 0, error);
        if (!error.empty()) return refuse();
        const InitConfig config = ToInitConfig(configObject, error);
        if (!error.empty()) return refuse();
        Napi::Function errorCallback = GetFunctionArgument(info, 1, error);
        if (!error.empty()) return refuse();

        // Failed checks may happen on any thread: the handler only posts the report.
        SharedThreadSafeFunction function = MakeSharedThreadSafeFunction(env, errorCallback, "Global error CB");
        GlobalErrorHandler handler = [function](const std::string& message, const char* condition, const char* file,
                                                std::uint64_t line, const char* functionName) {
            PostAssertReport(function, message, condition, file, line, functionName);
        };
        const MediaSPErr initialized = GlobalInitialize(config, handler);
        if (initialized == MediaSPErr::NoError) {
            std::lock_guard lock(ownerMutex);
            owner = env;
        }
        return CodeToJS(env, initialized);
    });
}

Napi::Value GlobalDestroyNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        return CodeToJS(info.Env(), Destroy());
    });
}

void DestroyAtEnvironmentEnd(napi_env env) {
    {
        std::lock_guard lock(ownerMutex);
        if (owner != env) {
            return;
        }
    }
    Destroy();
}

Napi::Value CreateRecordingNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Napi::Env env = info.Env();
        std::string error;
        const auto refuse = [&] {
            NIVRA_LOG_ERROR("MediaSP::CreateRecording. {}", error);
            return Napi::Number::New(env, kInvalidArgument);
        };

        const std::string recordingId = GetStringArgument(info, 0, error);
        if (!error.empty()) return refuse();
        if (recordingId.empty()) {
            NIVRA_LOG_ERROR("MediaSP::CreateRecording. Empty recordingId");
            return Napi::Number::New(env, kInvalidArgument);
        }
        const auto format = static_cast<MediaFileFormat>(GetEnumArgument(info, 1, IsFileFormatOrMode, error));
        if (!error.empty()) return refuse();
        const auto mode = static_cast<RecordingMode>(GetEnumArgument(info, 2, IsFileFormatOrMode, error));
        if (!error.empty()) return refuse();
        const std::uint32_t bitrate = GetUint32Argument(info, 3, error);
        if (!error.empty()) return refuse();
        Napi::Object frameObject = GetObjectArgument(info, 4, error);
        if (!error.empty()) return refuse();
        auto frameSpec = ToAudioFrameSpec(frameObject, error);
        if (!error.empty()) return refuse();
        const std::wstring filePath = GetWStringArgument(info, 5, error);
        if (!error.empty()) return refuse();
        if (filePath.empty()) {
            NIVRA_LOG_ERROR("MediaSP::CreateRecording. Empty filePath");
            return Napi::Number::New(env, kInvalidArgument);
        }

        return CodeToJS(env, CreateRecording(recordingId, format, mode, bitrate, frameSpec, filePath));
    });
}

Napi::Value DestroyRecordingNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        std::string recordingId;
        if (!ReadId(info, 0, "MediaSP::DestroyRecording. {}", "MediaSP::DestroyRecording. Empty recordingId",
                    recordingId)) {
            return Napi::Number::New(info.Env(), kInvalidArgument);
        }
        return CodeToJS(info.Env(), DestroyRecording(recordingId));
    });
}

Napi::Value CollectReportingDataNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        std::string collectDir;
        if (!ReadId(info, 0, "MediaSP::CollectReportingData. {}", "MediaSP::CollectReportingData. Empty collectDir",
                    collectDir)) {
            return Napi::Number::New(info.Env(), kInvalidArgument);
        }
        return CodeToJS(info.Env(), CollectReportingData(collectDir));
    });
}

Napi::Value LoadACModelsNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Napi::Env env = info.Env();
        std::string error;
        const auto refuse = [&] {
            NIVRA_LOG_ERROR("MediaSP::LoadACModels. {}", error);
            return Napi::Number::New(env, kInvalidArgument);
        };

        Napi::Object baseObject = GetObjectArgument(info, 0, error);
        if (!error.empty()) return refuse();
        const SDKModelSpec baseModel = ToSDKModelSpec(baseObject, error);
        if (!error.empty()) return refuse();
        Napi::Value voiceValue = GetValueArgument(info, 1, error);
        if (!error.empty()) return refuse();
        Napi::Array voiceArray = AsArray(voiceValue, error);
        if (!error.empty()) return refuse();
        const std::vector<SDKModelSpec> voiceModels = ToSDKModelSpecs(voiceArray, error);
        if (!error.empty()) return refuse();

        NIVRA_LOG_ERROR("MediaSP::LoadACModels. Not implemented. baseModel: {}, voiceModels: {}", baseModel,
                        voiceModels);
        return Napi::Number::New(env, kNotImplemented);
    });
}

Napi::Value CreateTranslationNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Napi::Env env = info.Env();
        static constexpr const char* kFormat = "MediaSP::CreateTranslationNapi. {}";
        std::string translatorId;
        std::string subscriptionKey;
        std::string subscriptionRegion;
        std::string fromLanguage;
        std::string toLanguage;
        std::string synthVoiceRole;
        if (!ReadId(info, 0, kFormat, "MediaSP::CreateTranslationNapi. Empty translatorId", translatorId) ||
            !ReadId(info, 1, kFormat, "MediaSP::CreateTranslationNapi. Empty subscriptionKey", subscriptionKey) ||
            !ReadId(info, 2, kFormat, "MediaSP::CreateTranslationNapi. Empty subscriptionRegion",
                    subscriptionRegion) ||
            !ReadId(info, 3, kFormat, "MediaSP::CreateTranslationNapi. Empty fromLanguage", fromLanguage) ||
            !ReadId(info, 4, kFormat, "MediaSP::CreateTranslationNapi. Empty toLanguage", toLanguage) ||
            !ReadId(info, 5, kFormat, "MediaSP::CreateTranslationNapi. Empty synthVoiceRole", synthVoiceRole)) {
            return Napi::Number::New(env, kInvalidArgument);
        }
        std::string error;
        const std::uint32_t sssTimeout = GetUint32Argument(info, 6, error);
        Napi::Function resultCallback;
        if (error.empty()) {
            resultCallback = GetFunctionArgument(info, 7, error);
        }
        if (!error.empty()) {
            NIVRA_LOG_ERROR("MediaSP::CreateTranslationNapi. {}", error);
            return Napi::Number::New(env, kInvalidArgument);
        }

        // The path a translation engine would deliver on; the key stays out of the log.
        SharedThreadSafeFunction function = MakeSharedThreadSafeFunction(env, resultCallback, "Translation result CB");
        const auto forwarder = [function](const TranslationResult& result) { PostTranslationResult(function, result); };
        (void)forwarder;
        NIVRA_LOG_ERROR(
            "MediaSP::CreateTranslation. Not implemented. translatorId: {}, subscriptionRegion: {}, fromLanguage: {}, "
            "toLanguage: {}, synthVoiceRole: {}, sssTimeout: {}",
            translatorId, subscriptionRegion, fromLanguage, toLanguage, synthVoiceRole, sssTimeout);
        return Napi::Number::New(env, kNotImplemented);
    });
}

Napi::Value DestroyTranslationNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        std::string translatorId;
        if (!ReadId(info, 0, "MediaSP::DestroyTranslationNapi. {}", "MediaSP::DestroyTranslationNapi. Empty translatorId",
                    translatorId)) {
            return Napi::Number::New(info.Env(), kInvalidArgument);
        }
        NIVRA_LOG_ERROR("MediaSP::DestroyTranslation. Not implemented. translatorId: {}", translatorId);
        return Napi::Number::New(info.Env(), kNotImplemented);
    });
}

}  // namespace Nivra::MediaSP
