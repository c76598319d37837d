// The JavaScript functions of speech recognition. LoadASRModel and
// StartASRProcessing answer a promise settled by their worker, or 8 for a refused
// argument; StopASRProcessing answers at once.
#include "LoadASRModelWorker.h"
#include "Logging/Logging.h"
#include "NapiConverters.h"
#include "NapiGuard.h"
#include "NapiReaders.h"
#include "SPAPI/SPAPI.h"
#include "SPNapi.h"
#include "SharedThreadSafeFunction.h"
#include "StartASRProcessingWorker.h"

namespace Nivra::MediaSP {
namespace {

// Held as a double because that is what a JavaScript number is made from.
constexpr double kInvalidArgument = static_cast<double>(MediaSPErr::InvalidArgument);

}  // namespace

Napi::Value LoadASRModelNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Napi::Env env = info.Env();
        std::string error;
        // Captures error by reference, so it logs the text of whichever reader failed just before
        // the call.
        const auto refuse = [&] {
            NIVRA_LOG_ERROR("MediaSP::LoadASRModel. {}", error);
            return Napi::Number::New(env, kInvalidArgument);
        };

        std::wstring asrModelPath = GetWStringArgument(info, 0, error);
        if (!error.empty()) return refuse();
        const bool forceCpuInference = GetBoolArgument(info, 1, error);
        if (!error.empty()) return refuse();
        Napi::Array words = GetArrayArgument(info, 2, error);
        if (!error.empty()) return refuse();
        std::vector<std::string> customVocabulary;
        // The error is checked after each element, since AsString reports a refusal through it.
        // With three words and the second refused, the loop ends at index 1 and no worker is made.
        for (std::uint32_t index = 0; index < words.Length(); ++index) {
            customVocabulary.push_back(AsString(words.Get(index), error));
            if (!error.empty()) return refuse();
        }

        // The worker deletes itself once it has settled its promise.
        auto* worker = new LoadASRModelWorker(env, std::move(asrModelPath), forceCpuInference,
                                              std::move(customVocabulary));
        // The promise is taken before the worker is queued, and the pointer is not used after
        // Queue, because the worker's lifetime is then its own.
        Napi::Promise promise = worker->Promise();
        worker->Queue();
        return promise;
    });
}

Napi::Value StartASRProcessingNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Napi::Env env = info.Env();
        // Declared ahead of the readers; what it lists goes to the worker in the last step only,
        // so a refused call hands nothing on.
        MadeFunctions made;
        std::string error;
        const auto refuse = [&] {
            NIVRA_LOG_ERROR("MediaSP::StartASRProcessing. {}", error);
            return Napi::Number::New(env, kInvalidArgument);
        };

        std::string streamId = GetStringArgument(info, 0, error);
        if (!error.empty()) return refuse();
        // An empty id is no error to the reader, so it is tested here. It has its own log line, as
        // refuse would print an error that has no text.
        if (streamId.empty()) {
            NIVRA_LOG_ERROR("MediaSP::StartASRProcessing. Empty streamId");
            return Napi::Number::New(env, kInvalidArgument);
        }
        Napi::Object inboundObject = GetObjectArgument(info, 1, error);
        if (!error.empty()) return refuse();
        auto inboundFrameSpec = ToAudioFrameSpec(inboundObject, error);
        if (!error.empty()) return refuse();
        Napi::Object outboundObject = GetObjectArgument(info, 2, error);
        if (!error.empty()) return refuse();
        auto outboundFrameSpec = ToAudioFrameSpec(outboundObject, error);
        if (!error.empty()) return refuse();
        std::wstring inRecFilePath = GetWStringArgument(info, 3, error);
        if (!error.empty()) return refuse();
        std::wstring outRecFilePath = GetWStringArgument(info, 4, error);
        if (!error.empty()) return refuse();
        // Read after the other arguments: the conversion below registers a callback on success,
        // and an earlier place would leave it registered when a later argument was refused.
        Napi::Object configObject = GetObjectArgument(info, 5, error);
        if (!error.empty()) return refuse();
        // Registers the stream's result callback when it succeeds.
        ASRProcessingConfig config = ToASRProcessingConfig(env, streamId, configObject, error);
        if (!error.empty()) return refuse();

        // streamId is moved away here, so the config, which needs it for its callback, has to be
        // built before.
        auto* worker = new StartASRProcessingWorker(env, std::move(streamId), std::move(inboundFrameSpec),
                                                    std::move(outboundFrameSpec), std::move(inRecFilePath),
                                                    std::move(outRecFilePath), std::move(config),
                                                    made.Functions());
        Napi::Promise promise = worker->Promise();
        worker->Queue();
        return promise;
    });
}

Napi::Value StopASRProcessingNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Napi::Env env = info.Env();
        std::string error;
        const std::string streamId = GetStringArgument(info, 0, error);
        // Tested only when the read succeeded; a refused read falls through to the shared check
        // below, which logs its text.
        if (error.empty() && streamId.empty()) {
            NIVRA_LOG_ERROR("MediaSP::StopASRProcessing. Empty streamId");
            return Napi::Number::New(env, kInvalidArgument);
        }
        bool discardResults = false;
        // Skipped after a failed read, so the first error is the one logged.
        if (error.empty()) {
            discardResults = GetBoolArgument(info, 1, error);
        }
        if (!error.empty()) {
            NIVRA_LOG_ERROR("MediaSP::StopASRProcessing. {}", error);
            return Napi::Number::New(env, kInvalidArgument);
        }

        const MediaSPErr stopped = StopASRProcessing(streamId, discardResults);
        // The callback stays registered during the stop call and goes only when that succeeds. On
        // another code both the callback and the hold are left in place.
        if (stopped == MediaSPErr::NoError) {
            UnregisterASRResultCallback(streamId);
            EventLoopHolds::Remove(EventLoopHolds::StreamOwner(streamId));
        }
        return CodeToJS(env, stopped);
    });
}

}  // namespace Nivra::MediaSP
