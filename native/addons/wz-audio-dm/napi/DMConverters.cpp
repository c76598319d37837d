/*
 * Turns native records and events into JavaScript objects and calls. Each native callback made
 * here owns a share of its thread-safe function, copies its arguments into a posted item and
 * returns without waiting for the script. The objects are built only when that item runs, because
 * Node-API values may be created only on the JavaScript thread.
 */
#include "DMConverters.h"

namespace Nivra::AudioDM {

namespace {

// The script gets the type as a plain number, the same form in which it passes types in.
Napi::Number TypeToJS(Napi::Env env, AudioDeviceType type) {
    return Napi::Number::New(env, static_cast<double>(type));
}

// Every record is copied into the queued call, which the JavaScript thread turns
// into an array of objects in list order.
template <typename Record, typename ToJS>
std::function<void(AudioDeviceType, const std::vector<Record>&)> MakeListCallback(
    NapiCommon::SharedThreadSafeFunction function, ToJS toJS) {
    // The function is moved into the closure, so it stays usable for as long as any copy of the
    // native callback exists.
    return [function = std::move(function), toJS](AudioDeviceType type, const std::vector<Record>& records) {
        // The captures are by value because the caller's list may be gone before the item runs.
        // The status is ignored: an event refused during shutdown is lost.
        NapiCommon::PostCall(function, [type, records, toJS](Napi::Env env, Napi::Function fn) {
            // An empty list still leads to a call, with an array of length 0, so the script learns
            // that nothing is left.
            Napi::Array array = Napi::Array::New(env, records.size());
            for (std::size_t i = 0; i < records.size(); ++i) {
                array.Set(static_cast<std::uint32_t>(i), toJS(env, records[i]));
            }
            // An exception thrown by the script's function leaves through here and is handled by
            // the runner of posted items.
            fn.Call(env.Undefined(), {TypeToJS(env, type), array});
        });
    };
}

}  // namespace

// Must run on the JavaScript thread inside a handle scope. The property names are what scripts
// read, so they must not follow a renamed native field.
Napi::Object DeviceInfoToJS(Napi::Env env, const AudioDeviceInfo& device) {
    Napi::Object object = Napi::Object::New(env);
    object.Set("id", Napi::String::New(env, device.id));
    object.Set("containerId", Napi::String::New(env, device.containerId));
    object.Set("name", Napi::String::New(env, device.name));
    object.Set("interfaceName", Napi::String::New(env, device.interfaceName));
    object.Set("description", Napi::String::New(env, device.description));
    object.Set("modelId", Napi::String::New(env, device.modelId));
    object.Set("manufacturer", Napi::String::New(env, device.manufacturer));
    // Enumerations and counts alike go out as numbers, without names.
    object.Set("bus", Napi::Number::New(env, static_cast<double>(device.bus)));
    Napi::Object format = Napi::Object::New(env);
    format.Set("pcmFormat", Napi::Number::New(env, static_cast<double>(device.fmt.pcmFormat)));
    format.Set("sampleRate", Napi::Number::New(env, static_cast<double>(device.fmt.sampleRate)));
    format.Set("channelCount", Napi::Number::New(env, static_cast<double>(device.fmt.channelCount)));
    object.Set("fmt", format);
    object.Set("formFactor", Napi::Number::New(env, static_cast<double>(device.formFactor)));
    object.Set("isMuted", Napi::Boolean::New(env, device.isMuted));
    object.Set("isDefault", Napi::Boolean::New(env, device.isDefault));
    object.Set("isNivra", Napi::Boolean::New(env, device.isNivra));
    object.Set("isDisabled", Napi::Boolean::New(env, device.isDisabled));
    return object;
}

Napi::Object ClientAppInfoToJS(Napi::Env env, const ClientAppInfo& client) {
    Napi::Object object = Napi::Object::New(env);
    object.Set("pid", Napi::Number::New(env, static_cast<double>(client.pid)));
    object.Set("actualPids", Napi::String::New(env, client.actualPids));
    object.Set("appName", Napi::String::New(env, client.appName));
    object.Set("appId", Napi::String::New(env, client.appId));
    object.Set("deviceId", Napi::String::New(env, client.deviceId));
    object.Set("appIcon", Napi::String::New(env, client.appIcon));
    return object;
}

ClientsChangeCallback MakeClientsChangeCallback(NapiCommon::SharedThreadSafeFunction function) {
    // The record type has to be named, since it cannot be deduced from the arguments.
    return MakeListCallback<ClientAppInfo>(std::move(function), ClientAppInfoToJS);
}

DeviceListChangeCallback MakeDeviceListChangeCallback(NapiCommon::SharedThreadSafeFunction function) {
    return MakeListCallback<AudioDeviceInfo>(std::move(function), DeviceInfoToJS);
}

// Carries two plain values, so it needs no list conversion; the script's function receives the
// type first, then the code.
ConfigureErrorCallback MakeConfigureErrorCallback(NapiCommon::SharedThreadSafeFunction function) {
    return [function = std::move(function)](AudioDeviceType type, AudioDMErr code) {
        NapiCommon::PostCall(function, [type, code](Napi::Env env, Napi::Function fn) {
            fn.Call(env.Undefined(), {TypeToJS(env, type), Napi::Number::New(env, static_cast<double>(code))});
        });
    };
}

}  // namespace Nivra::AudioDM
