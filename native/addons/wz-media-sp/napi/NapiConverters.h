#pragma once
// Conversion of the JavaScript objects that the addon's functions receive into the
// media layer's plain records. Each converter reads the properties in a fixed order
// with the readers of NapiReaders.h, stops at the first problem, writes its message
// into the caller's error string and returns an empty result; the caller discards
// the result whenever the error string is not empty. JavaScript functions found in
// the input become thread-safe native callbacks. A failing Node-API call throws a
// Napi::Error.
//
// Threads: the JavaScript thread only; the records may then be used anywhere.
#include <memory>
#include <string>
#include <vector>

#include <napi.h>

#include "Definitions/Definitions.h"

namespace Nivra::MediaSP {

AudioSampleSpec ToAudioSampleSpec(const Napi::Value& value, std::string& error);
std::shared_ptr<AudioFrameSpec> ToAudioFrameSpec(const Napi::Value& value, std::string& error);
std::shared_ptr<MediaSpec> ToMediaSpec(const Napi::Value& value, std::string& error);
// The first entry of a name wins.
ParameterMap ToParameterMap(const Napi::Value& value, std::string& error);
CallbackMap ToCallbackMap(Napi::Env env, const Napi::Value& value, std::string& error);
std::shared_ptr<GraphSpec> ToGraphSpec(Napi::Env env, const Napi::Value& value, std::string& error);
ProcessorSettings ToProcessorSettings(Napi::Env env, const Napi::Value& value, std::string& error);
std::vector<ProcessorSpec> ToProcessorSpecs(Napi::Env env, const Napi::Value& value, std::string& error);
SDKModelSpec ToSDKModelSpec(const Napi::Value& value, std::string& error);
std::vector<SDKModelSpec> ToSDKModelSpecs(const Napi::Value& value, std::string& error);
InitConfig ToInitConfig(const Napi::Value& value, std::string& error);
// On success the result callback is also registered under the stream id, unless one
// is registered there already; the config's own callback reaches the new function
// either way.
ASRProcessingConfig ToASRProcessingConfig(Napi::Env env, const std::string& streamId, const Napi::Value& value,
                                          std::string& error);

}  // namespace Nivra::MediaSP
