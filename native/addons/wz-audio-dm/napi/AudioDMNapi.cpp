// The module wz-audio-dm: twelve JavaScript functions, each checking its
// arguments (a failed check throws a TypeError and the facade is not called),
// converting them into native values and answering the facade's code as a number.
//
// Threads: every function runs on the JavaScript thread; the native callbacks that
// Initialize hands down may be called on any thread.
#include "DMConverters.h"
#include "MemoryUtils/StringConversions.h"
#include "NivraAudioDMApi.h"
#include "napi-common/NapiGuard.h"
#include "napi-common/SharedThreadSafeFunction.h"
#include "napi-common/Strings.h"

#include <fmt/format.h>
#include <napi.h>

#include <charconv>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace Nivra::AudioDM {
namespace {

using NapiCommon::Guarded;
// Device ids, the log path and the report folder become C strings: one with a NUL
// in it is refused as a wrong argument.
using NapiCommon::IsCString;
using NapiCommon::MakeSharedThreadSafeFunction;

// The service's two callbacks keep the event loop alive under this name while it
// is initialised, so a script that only listens sees its device lists.
constexpr char kServiceCallbacks[] = "device manager callbacks";

// The environment whose Initialize made the service: its end is the service's end.
std::mutex ownerMutex;
// Null while no environment owns a running service. It is read and written under ownerMutex,
// because environments of worker threads run on threads of their own: a successful Initialize sets
// it, a successful Destroy clears it.
napi_env owner = nullptr;

// The TypeError is a Napi::Error, so Guarded passes it on unchanged and the script sees it as a
// TypeError. Being noreturn, it lets a caller go on as if the failed case were gone.
[[noreturn]] void Throw(Napi::Env env, const std::string& text) { throw Napi::TypeError::New(env, text); }

// Leaves the handler by exception when the test fails, so the lines after a Check may rely on it.
// The text is built before the test is looked at, even when it passes, so it may use only values
// that can already be read.
void Check(const Napi::CallbackInfo& info, bool passes, const std::string& text) {
    if (!passes) {
        Throw(info.Env(), text);
    }
}

// Node-API reports a function as a type of its own, yet it can carry properties like any object.
// Null and undefined fail here, so the property reads that follow have something to read from.
bool IsObjectLike(const Napi::Value& value) { return value.IsObject() || value.IsFunction(); }

// A failure of the facade reaches the script as this number, not as an exception; exceptions are
// kept for wrong arguments and unexpected native errors.
Napi::Number CodeToJS(Napi::Env env, AudioDMErr code) { return Napi::Number::New(env, static_cast<double>(code)); }

// Only the low byte of the number is the type.
AudioDeviceType TypeOf(const Napi::Value& value) {
    // The value must have passed IsNumber. The mask makes 257 (0x101) the same type as 1, and -1,
    // which converts to 4294967295, becomes 255; no number is refused here.
    return static_cast<AudioDeviceType>(value.As<Napi::Number>().Uint32Value() & 0xFF);
}

// Gives UTF-8. The handlers call it only after IsCString has passed, so the text has no NUL at
// which a C string would end early.
std::string StringOf(const Napi::Value& value) { return value.As<Napi::String>().Utf8Value(); }

// Narrows the JavaScript double to the nearest float, so 0.3 arrives as 0.3f.
float VolumeOf(const Napi::Value& value) { return value.As<Napi::Number>().FloatValue(); }

// The checks shared by the functions that take (type, device id, ...): the count
// and the two first arguments, with the texts of the function's own name.
void CheckTypeAndId(const Napi::CallbackInfo& info, std::size_t count, const std::string& countText,
                    const std::string& name) {
    // The count goes first, so a call with too few arguments is reported as such and not as a
    // wrong argument 2. The match is exact: surplus arguments are refused too.
    Check(info, info.Length() == count, countText);
    Check(info, info[0].IsNumber(), "Wrong argument 1 of " + name);
    Check(info, IsCString(info[1]), "Wrong argument 2 of " + name);
}

void CheckVolumeArgument(const Napi::CallbackInfo& info, const std::string& name) {
    // The type must be settled before the next line converts the value, and the caller must have
    // checked the count already.
    Check(info, info[2].IsNumber(), "Wrong argument 3 of " + name);
    // The range is tested on the narrowed float, the same value that the handler later hands to
    // the facade. For example, 1.00000001 rounds to 1.0f and passes, while 1.1 is refused; both
    // ends, 0 and 1, are allowed.
    const float volume = VolumeOf(info[2]);
    Check(info, !(volume < 0.0f || volume > 1.0f), fmt::format("Invalid volume: {}, Allowed rang [0, 1]", volume));
}

std::shared_ptr<Utils::AudioSampleSpec> ParseSampleSpec(const Napi::CallbackInfo& info, const Napi::Object& spec) {
    // A property that exists but holds undefined gets past this test and is caught by the type
    // test below, with the other text.
    Check(info, spec.Has("format") && spec.Has("rate") && spec.Has("channels"), "Wrong sampleSpec properties");
    const Napi::Value format = spec.Get("format");
    const Napi::Value rate = spec.Get("rate");
    const Napi::Value channels = spec.Get("channels");
    Check(info, format.IsNumber() && rate.IsNumber() && channels.IsNumber(), "Wrong type of sampleSpec properties");
    const std::uint32_t formatValue = format.As<Napi::Number>().Uint32Value();
    // Leaves 0 and 1. A negative number wraps on conversion, -1 to 4294967295, and so fails the
    // same upper bound.
    Check(info, formatValue < 2, "Wrong audio sample format");
    const std::uint32_t channelCount = channels.As<Napi::Number>().Uint32Value();
    // Allows 1 to 255, the range that survives the cast to a byte below; 256 would turn into 0
    // channels if it were let through.
    Check(info, channelCount != 0 && channelCount < 256, "Wrong number of channels");
    auto result = std::make_shared<Utils::AudioSampleSpec>();
    result->format = static_cast<std::uint8_t>(formatValue);
    result->sampleRate = rate.As<Napi::Number>().Uint32Value();
    result->channels = static_cast<std::uint8_t>(channelCount);
    return result;
}

// Shared by the script's Destroy and the end of the environment. The hold on the event loop and
// the owner are given up only when the facade reports success; after a failure both stay, so that
// a later attempt still finds the service owned.
AudioDMErr DestroyService() {
    const AudioDMErr result = Destroy();
    if (result == AudioDMErr::NoError) {
        // Must run on the JavaScript thread, since it changes how the two functions count towards
        // the host's event loop.
        NapiCommon::EventLoopHolds::Remove(kServiceCallbacks);
        std::lock_guard lock(ownerMutex);
        owner = nullptr;
    }
    return result;
}

// A script that ends without Destroy must not leave the service's threads running
// into the exit, where the statics of this module go in an order of their own.
void DestroyAtEnvironmentEnd(napi_env env) {
    {
        std::lock_guard lock(ownerMutex);
        // Another environment's end must not stop a service it did not start. The same test makes
        // the second of the two end calls harmless: once the first has destroyed the service,
        // owner is null and no longer equals env.
        if (owner != env) {
            return;
        }
    }
    // Called after the lock's scope has closed, because DestroyService takes ownerMutex itself and
    // a std::mutex cannot be locked twice by one thread.
    DestroyService();
}

// Checks and converts everything before the facade is called, so a wrong argument leaves the
// service and the event loop holds as they were.
Napi::Value InitializeNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        std::cout << "[Native-addons] AudioDM::InitializeNapi" << std::endl;
        Napi::Env env = info.Env();
        Check(info, info.Length() == 3, "Wrong number of arguments of Initialize");
        Check(info, IsObjectLike(info[0]) && info[1].IsFunction() && info[2].IsFunction(), "Wrong arguments");
        const Napi::Object config = info[0].As<Napi::Object>();
        Check(info, config.Has("logLevel") && config.Has("logPath"), "Wrong configuration properties");
        const Napi::Value logLevel = config.Get("logLevel");
        const Napi::Value logPath = config.Get("logPath");
        // The thresholds are not part of the Has test above. A missing one reads as undefined and
        // is refused by the number test, as a wrong type.
        const Napi::Value startThreshold = config.Get("startStreamEventsDelayThreshold");
        const Napi::Value endThreshold = config.Get("endStreamEventsDelayThreshold");
        Check(info, logLevel.IsNumber() && IsCString(logPath) && startThreshold.IsNumber() && endThreshold.IsNumber(),
              "Wrong type of configuration properties");
        const std::uint32_t level = logLevel.As<Napi::Number>().Uint32Value();
        // Accepts 0 to 6; the bound also keeps the cast to a byte below from changing the value.
        Check(info, level < 7, "Wrong log level");

        AudioDMConfig native;
        native.logLevel = static_cast<std::uint8_t>(level);
        // Read as UTF-16 and widened, unlike the device ids and the report folder, which go down
        // as UTF-8.
        native.logPath = Utils::Utf16ToWString(logPath.As<Napi::String>().Utf16Value());
        native.startStreamEventsDelayThreshold = startThreshold.As<Napi::Number>().Uint32Value();
        native.endStreamEventsDelayThreshold = endThreshold.As<Napi::Number>().Uint32Value();

        auto clients = MakeSharedThreadSafeFunction(env, info[1].As<Napi::Function>(), "Stream clients changed CB");
        auto devices = MakeSharedThreadSafeFunction(env, info[2].As<Napi::Function>(), "Device list changed CB");
        // Keeps a share of both functions, because the originals are moved into the native
        // callbacks on the next line and are empty afterwards, while the holds below still need
        // them.
        const std::vector<NapiCommon::SharedThreadSafeFunction> callbacks{clients, devices};
        const AudioDMErr result = Initialize(native, MakeClientsChangeCallback(std::move(clients)),
                                             MakeDeviceListChangeCallback(std::move(devices)));
        if (result == AudioDMErr::NoError) {
            // Add has to come before SetRunning: for an owner without an entry SetRunning returns
            // at once, and the functions, created without a hold, would not keep the loop alive.
            NapiCommon::EventLoopHolds::Add(kServiceCallbacks, callbacks);
            NapiCommon::EventLoopHolds::SetRunning(kServiceCallbacks, true);
            // Recorded only after success, so a failed first Initialize leaves nothing for the
            // environment's end to destroy.
            std::lock_guard lock(ownerMutex);
            owner = env;
        }
        return CodeToJS(env, result);
    });
}

Napi::Value DestroyNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value { return CodeToJS(info.Env(), DestroyService()); });
}

Napi::Value SetDefaultAudioDeviceNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        CheckTypeAndId(info, 2, "Wrong number of arguments of SetDefaultAudioDevice", "SetDefaultAudioDevice");
        return CodeToJS(info.Env(), SetDefaultAudioDevice(TypeOf(info[0]), StringOf(info[1])));
    });
}

Napi::Value ConfigureNivraDeviceNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Check(info, info.Length() >= 2, "Wrong number of arguments of ConfigureNivraDevice");
        Check(info, info[0].IsNumber() && info[1].IsBoolean() && IsObjectLike(info[2]), "Wrong arguments");
        const AudioDeviceType type = TypeOf(info[0]);
        if (!info[1].As<Napi::Boolean>().Value()) {
            // Switching off needs neither a sample format nor an error callback, so both go down
            // as null and no thread-safe function is created.
            return CodeToJS(info.Env(), ConfigureNivraDevice(type, false, nullptr, nullptr));
        }
        // Only switching on needs the fourth argument, the error callback, so its count is tested
        // here; further arguments are ignored.
        Check(info, info.Length() >= 4, "Wrong number of arguments of ConfigureNivraDevice (show)");
        Check(info, IsObjectLike(info[2]) && info[3].IsFunction(), "Wrong arguments (show)");
        auto spec = ParseSampleSpec(info, info[2].As<Napi::Object>());
        // This function is not given to EventLoopHolds, so waiting for a configuration error does
        // not by itself keep the script running.
        auto errors =
            MakeSharedThreadSafeFunction(info.Env(), info[3].As<Napi::Function>(), "Configure Device Error CB");
        return CodeToJS(info.Env(),
                        ConfigureNivraDevice(type, true, spec, MakeConfigureErrorCallback(std::move(errors))));
    });
}

Napi::Value ChangeMuteStateNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        CheckTypeAndId(info, 3, "Wrong number of arguments of ChangeMuteStateNapi", "ChangeMuteState");
        Check(info, info[2].IsBoolean(), "Wrong argument 3 of ChangeMuteState");
        return CodeToJS(info.Env(),
                        ChangeMuteState(TypeOf(info[0]), StringOf(info[1]), info[2].As<Napi::Boolean>().Value()));
    });
}

Napi::Value SetDeviceVolumeNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        CheckTypeAndId(info, 3, "Wrong number of arguments of SetDeviceVolumeNapi", "SetDeviceVolumeNapi");
        Check(info, info[2].IsNumber(), "Wrong argument 3 of SetDeviceVolumeNapi");
        return CodeToJS(info.Env(), SetDeviceVolume(TypeOf(info[0]), StringOf(info[1]), VolumeOf(info[2])));
    });
}

Napi::Value GetDeviceVolumeNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        CheckTypeAndId(info, 2, "Wrong number of arguments of GetDeviceVolumeNapi", "GetDeviceVolumeNapi");
        float volume = 0.0f;
        if (GetDeviceVolume(TypeOf(info[0]), StringOf(info[1]), volume) != AudioDMErr::NoError) {
            // The script gets -1 for every failure; the facade's own code is not passed on.
            return Napi::Number::New(info.Env(), -1);
        }
        // The volume is rounded to 3 decimals; its shortest decimal form keeps it so
        // as a double (0.3f would otherwise read 0.30000001192092896).
        const std::string text = fmt::format("{}", volume);
        // Starts as the plain widening of the float, which from_chars leaves in place should it
        // fail to parse the text.
        double shortest = volume;
        std::from_chars(text.data(), text.data() + text.size(), shortest);
        return Napi::Number::New(info.Env(), shortest);
    });
}

Napi::Value CollectReportingDataNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Check(info, info.Length() == 1, "Wrong number of arguments");
        Check(info, IsCString(info[0]), "Wrong argument type");
        const std::string folder = StringOf(info[0]);
        // An empty string passes IsCString, so it needs a test and a text of its own.
        Check(info, !folder.empty(), "Wrong reportingFolder");
        return CodeToJS(info.Env(), CollectReportingData(folder));
    });
}

Napi::Value ChangeVolumeMappingDeviceNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        CheckTypeAndId(info, 2, "Wrong number of arguments of ChangeVolumeMappingDeviceNapi",
                       "ChangeVolumeMappingDeviceNapi");
        return CodeToJS(info.Env(), ChangeVolumeMappingDevice(TypeOf(info[0]), StringOf(info[1])));
    });
}

Napi::Value SetVolumeMappingModeNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        Check(info, info.Length() == 2, "Wrong number of arguments of SetVolumeMappingModeNapi");
        Check(info, info[0].IsNumber(), "Wrong argument 1 of SetVolumeMappingModeNapi");
        Check(info, info[1].IsNumber(), "Wrong argument 2 of SetVolumeMappingModeNapi");
        // Keeps the low byte, as TypeOf does for the type: 256 becomes mode 0.
        const auto mode = static_cast<std::uint8_t>(info[1].As<Napi::Number>().Uint32Value() & 0xFF);
        return CodeToJS(info.Env(), SetVolumeMappingMode(TypeOf(info[0]), mode));
    });
}

Napi::Value PreventVolumeExternalChangeNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        CheckTypeAndId(info, 3, "Wrong number of arguments of PreventVolumeExternalChange",
                       "PreventVolumeExternalChange");
        CheckVolumeArgument(info, "PreventVolumeExternalChange");
        return CodeToJS(info.Env(),
                        PreventVolumeExternalChange(TypeOf(info[0]), StringOf(info[1]), VolumeOf(info[2])));
    });
}

Napi::Value DisableVolumeChangePreventionNapi(const Napi::CallbackInfo& info) {
    return Guarded(info, [&]() -> Napi::Value {
        CheckTypeAndId(info, 3, "Wrong number of arguments of DisableVolumeChangePrevention",
                       "DisableVolumeChangePrevention");
        CheckVolumeArgument(info, "DisableVolumeChangePrevention");
        DisableVolumeChangePrevention(TypeOf(info[0]), StringOf(info[1]), VolumeOf(info[2]));
        // The answer is fixed: it tells the script that the arguments passed the checks, nothing
        // about the facade's outcome.
        return CodeToJS(info.Env(), AudioDMErr::NoError);
    });
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
    std::cout << "[Native-addons] AudioDM::Init" << std::endl;
    struct Export {
        const char* name;
        Napi::Function::Callback handler;
    };
    // The names here are what the script calls; the names in the error texts are written
    // separately in each handler, so renaming an export does not change them.
    static constexpr Export kExports[] = {
        {"Initialize", InitializeNapi},
        {"Destroy", DestroyNapi},
        {"SetDefaultAudioDevice", SetDefaultAudioDeviceNapi},
        {"ConfigureNivraDevice", ConfigureNivraDeviceNapi},
        {"ChangeMuteState", ChangeMuteStateNapi},
        {"SetDeviceVolume", SetDeviceVolumeNapi},
        {"GetDeviceVolume", GetDeviceVolumeNapi},
        {"CollectReportingData", CollectReportingDataNapi},
        {"ChangeVolumeMappingDevice", ChangeVolumeMappingDeviceNapi},
        {"SetVolumeMappingMode", SetVolumeMappingModeNapi},
        {"PreventVolumeExternalChange", PreventVolumeExternalChangeNapi},
        {"DisableVolumeChangePrevention", DisableVolumeChangePreventionNapi},
    };
    for (const Export& entry : kExports) {
        exports.Set(entry.name, Napi::Function::New(env, entry.handler));
    }
    // Registered for each environment that loads the module, whether or not it ever calls
    // Initialize; the owner test decides at the end if there is anything to do.
    NapiCommon::CallAtEnvironmentEnd(env, DestroyAtEnvironmentEnd);
    return exports;
}

}  // namespace
}  // namespace Nivra::AudioDM

// Exports napi_register_module_v1 and node_api_module_get_api_version_v1 (version 8).
namespace {
// NODE_API_MODULE pastes the function's name into a new identifier, which a qualified name such as
// Nivra::AudioDM::Init would break, hence this plainly named wrapper.
Napi::Object InitAudioDM(Napi::Env env, Napi::Object exports) { return Nivra::AudioDM::Init(env, exports); }
}  // namespace
NODE_API_MODULE(wz_audio_dm, InitAudioDM)
