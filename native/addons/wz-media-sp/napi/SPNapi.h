#pragma once
// The media addon as a Node-API module: its initialisation and the 19 handlers it
// puts on the exports object.
//
// Calling convention of every handler (JavaScript thread only): arguments are read
// in index order with the readers of NapiReaders.h into one error string; the first
// refused argument is logged at error level in the handler's own format and
// answered with the number 8 (InvalidArgument), without reading further arguments
// or calling into the media layer. Otherwise the handler returns the media layer's
// MediaSPErr as a number (LoadASRModel and StartASRProcessing: a promise; StartGraph:
// an object {err, msg}). Only a failing Node-API call throws to JavaScript.
#include <napi.h>

namespace Nivra::MediaSP {

// Prints "[Native-addons] MediaSP::Init" and defines the handlers on `exports` in the
// order of the addon's interface.
Napi::Object Init(Napi::Env env, Napi::Object exports);

// Runs Destroy when the addon was initialised from this environment: graphs,
// devices and streams stop while the process is still whole, before its statics go.
void DestroyAtEnvironmentEnd(napi_env env);

Napi::Value GlobalInitializeNapi(const Napi::CallbackInfo& info);
Napi::Value GlobalDestroyNapi(const Napi::CallbackInfo& info);
Napi::Value LoadACModelsNapi(const Napi::CallbackInfo& info);
Napi::Value LoadASRModelNapi(const Napi::CallbackInfo& info);
Napi::Value StartASRProcessingNapi(const Napi::CallbackInfo& info);
Napi::Value StopASRProcessingNapi(const Napi::CallbackInfo& info);
Napi::Value CreateGraphNapi(const Napi::CallbackInfo& info);
Napi::Value StartGraphNapi(const Napi::CallbackInfo& info);
Napi::Value StopGraphNapi(const Napi::CallbackInfo& info);
Napi::Value DeleteGraphNapi(const Napi::CallbackInfo& info);
Napi::Value ChangeGraphSettingsNapi(const Napi::CallbackInfo& info);
Napi::Value CollectReportingDataNapi(const Napi::CallbackInfo& info);
Napi::Value SuspendProcessorNapi(const Napi::CallbackInfo& info);
Napi::Value ResumeProcessorNapi(const Napi::CallbackInfo& info);
Napi::Value ChangeProcessorSettingsNapi(const Napi::CallbackInfo& info);
Napi::Value CreateRecordingNapi(const Napi::CallbackInfo& info);
Napi::Value DestroyRecordingNapi(const Napi::CallbackInfo& info);
Napi::Value CreateTranslationNapi(const Napi::CallbackInfo& info);
Napi::Value DestroyTranslationNapi(const Napi::CallbackInfo& info);

}  // namespace Nivra::MediaSP
