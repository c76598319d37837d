#pragma once
// The media addon's callbacks into JavaScript over the shared thread-safe functions
// (napi-common/SharedThreadSafeFunction.h): its events, their JavaScript values,
// the owners that hold the event loop, and the process-wide registry of the
// speech-recognition result callbacks by stream id.
//
// Threads: the registry and the owners run on the JavaScript thread; the Post*
// functions on any thread, never blocking.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <napi.h>

#include "Definitions/Definitions.h"
#include "napi-common/SharedThreadSafeFunction.h"

namespace Nivra::MediaSP {

using NapiCommon::MadeFunctions;
using NapiCommon::MakeSharedThreadSafeFunction;
using NapiCommon::PostCall;
using NapiCommon::SharedThreadSafeFunction;
using NapiCommon::ThreadSafeFunctionHandle;

// Each graph and speech stream is an owner of the functions it calls back through.
namespace EventLoopHolds {
using NapiCommon::EventLoopHolds::Add;
using NapiCommon::EventLoopHolds::Clear;
using NapiCommon::EventLoopHolds::Remove;
using NapiCommon::EventLoopHolds::SetRunning;
std::string GraphOwner(const std::string& graphId);
std::string StreamOwner(const std::string& streamId);
}  // namespace EventLoopHolds

// fn(id, [{name, value}, ...]) with the entries in the map's iteration order.
napi_status PostParameters(const SharedThreadSafeFunction& function, const std::string& id,
                           const ParameterMap& parameters);
// fn(streamId, inboundWords, outboundWords, inboundSpeakers, outboundSpeakers).
napi_status PostASRResult(const SharedThreadSafeFunction& function, const std::string& streamId,
                          const ASRResult& result);
// fn({original, language, translated}).
napi_status PostTranslationResult(const SharedThreadSafeFunction& function, const TranslationResult& result);
// fn({message, expression, file, line, function}). The three texts are the static
// strings of the failed check and travel as pointers; a null one fails the delivery.
napi_status PostAssertReport(const SharedThreadSafeFunction& function, const std::string& message,
                             const char* expression, const char* file, std::uint64_t line, const char* functionName);

// The callbacks stored in specs: each holds the shared function and posts to it.
ParameterCallback MakeParameterCallback(SharedThreadSafeFunction function);
ASRResultCallback MakeASRResultCallback(SharedThreadSafeFunction function);

// JavaScript values of the events (JavaScript thread).
Napi::Array ParametersToJS(Napi::Env env, const ParameterMap& parameters);
Napi::Array WordsToJS(Napi::Env env, const std::vector<ASRWord>& words);
Napi::Array SpeakersToJS(Napi::Env env, const std::vector<ASRSpeaker>& speakers);
Napi::Object TranslationResultToJS(Napi::Env env, const TranslationResult& result);
Napi::Object AssertInfoToJS(Napi::Env env, const std::string& message, const char* expression, const char* file,
                            std::uint64_t line, const char* functionName);

// The speech-recognition result callbacks by stream id. Register keeps an existing
// entry; unregistering an absent id does nothing.
void RegisterASRResultCallback(const std::string& streamId, const SharedThreadSafeFunction& function);
void UnregisterASRResultCallback(const std::string& streamId);
void ClearASRResultCallbacks();
// The registered function of a stream, or null; for checks and tests.
SharedThreadSafeFunction FindASRResultCallback(const std::string& streamId);
std::size_t ASRResultCallbackCount();

}  // namespace Nivra::MediaSP
