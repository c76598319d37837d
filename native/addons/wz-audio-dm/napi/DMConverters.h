#pragma once
// The device manager's records as JavaScript objects, properties in their fixed
// order, and the native callbacks that post them to JavaScript functions.
//
// Threads: the *ToJS functions on the JavaScript thread; the callbacks may be
// called on any thread and only queue non-blocking calls.
#include "IAudioService.h"
#include "napi-common/SharedThreadSafeFunction.h"

#include <napi.h>

#include <vector>

namespace Nivra::AudioDM {

Napi::Object DeviceInfoToJS(Napi::Env env, const AudioDeviceInfo& device);
Napi::Object ClientAppInfoToJS(Napi::Env env, const ClientAppInfo& client);

// fn(type, [client, ...]).
ClientsChangeCallback MakeClientsChangeCallback(NapiCommon::SharedThreadSafeFunction function);
// fn(type, [device, ...]).
DeviceListChangeCallback MakeDeviceListChangeCallback(NapiCommon::SharedThreadSafeFunction function);
// fn(type, code).
ConfigureErrorCallback MakeConfigureErrorCallback(NapiCommon::SharedThreadSafeFunction function);

}  // namespace Nivra::AudioDM
