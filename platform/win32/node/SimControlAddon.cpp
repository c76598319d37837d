// Test-only Node-API module over the simulated machine's control API, so Node tests
// can declare endpoints, inject faults and read what the virtual microphone and the
// speakers received. It links the same simulator library as the addons, so in one
// node process they all see one machine. Never shipped: wrong arguments throw.
//
// Threads: the JavaScript thread; stepClock and waitForNotifications block it until
// the machine's threads are done.
#include <cstring>
#include <optional>
#include <string>

#include <napi.h>

#include "DeviceManagerControls.h"
#include "sim/Audio.h"
#include "sim/Faults.h"
#include "sim/System.h"

namespace {

// Used for the ids and names that the simulator holds as wide strings; paths, keywords and call
// names go through Utf8 instead.
std::wstring Wide(const Napi::Value& value) {
    if (!value.IsString()) {
        throw Napi::TypeError::New(value.Env(), "expected a string");
    }
    const std::string utf8 = value.As<Napi::String>().Utf8Value();
    // Ids and names of the tests are ASCII; anything else is taken byte by byte.
    return std::wstring(utf8.begin(), utf8.end());
}

// Returns the string's UTF-8 bytes unchanged. A missing argument or property arrives as undefined
// and throws, which is how required fields such as flow are enforced without a separate check.
std::string Utf8(const Napi::Value& value) {
    if (!value.IsString()) {
        throw Napi::TypeError::New(value.Env(), "expected a string");
    }
    return value.As<Napi::String>().Utf8Value();
}

// Refuses numeric strings such as "5" and does not convert them. It checks the type only: range
// and whole-number limits are left to the callers, which cast the double to the type they need.
double Number(const Napi::Value& value) {
    if (!value.IsNumber()) {
        throw Napi::TypeError::New(value.Env(), "expected a number");
    }
    return value.As<Napi::Number>().DoubleValue();
}

// The fallback applies to a missing or undefined argument only. With fallback true, f(id) gives
// true, while f(id, null) and f(id, 0) give false because a value that is present follows
// JavaScript truthiness.
bool Flag(const Napi::CallbackInfo& info, std::size_t index, bool fallback) {
    return index < info.Length() && !info[index].IsUndefined() ? info[index].ToBoolean().Value() : fallback;
}

// The general template has no body; only the double and bool specializations below exist. T is
// deduced from the fallback, so callers must pass exactly one of those types. That is why integer
// defaults are wrapped in double(...): a plain WORD would select a version that is not defined and
// fail to link.
template <typename T>
T Optional(const Napi::Object& object, const char* key, T fallback);

// A key set to undefined counts as absent, but null does not: it reaches Number and throws.
template <>
double Optional(const Napi::Object& object, const char* key, double fallback) {
    return object.Has(key) && !object.Get(key).IsUndefined() ? Number(object.Get(key)) : fallback;
}

// Here null is accepted and means false, unlike in the double version, because ToBoolean converts
// every value and never refuses one.
template <>
bool Optional(const Napi::Object& object, const char* key, bool fallback) {
    return object.Has(key) && !object.Get(key).IsUndefined() ? object.Get(key).ToBoolean().Value() : fallback;
}

EDataFlow FlowOf(const Napi::Value& value) {
    const std::string flow = Utf8(value);
    if (flow == "render") return eRender;
    if (flow == "capture") return eCapture;
    throw Napi::TypeError::New(value.Env(), "flow is 'render' or 'capture'");
}

// Maps one word to one DEVICE_STATE_ value. Combined states cannot be expressed, and an unknown or
// differently cased word throws.
DWORD StateOf(const Napi::Value& value) {
    const std::string state = Utf8(value);
    if (state == "active") return DEVICE_STATE_ACTIVE;
    if (state == "disabled") return DEVICE_STATE_DISABLED;
    if (state == "notpresent") return DEVICE_STATE_NOTPRESENT;
    if (state == "unplugged") return DEVICE_STATE_UNPLUGGED;
    throw Napi::TypeError::New(value.Env(), "state is 'active', 'disabled', 'notpresent' or 'unplugged'");
}

// Starts from the defaults of sim::Format and replaces only the keys that are given, so {rate:
// 44100} changes the rate and leaves the other fields at their defaults.
sim::Format FormatOf(const Napi::Object& object) {
    sim::Format format;
    format.isFloat = Optional(object, "float", format.isFloat);
    format.bitsPerSample = static_cast<WORD>(Optional(object, "bits", double(format.bitsPerSample)));
    // Must follow the bits line, because its fallback is the width just read: {bits: 24} gives 24
    // valid bits, while {bits: 32, validBits: 24} keeps 24 valid bits in a 32-bit sample.
    format.validBitsPerSample = static_cast<WORD>(Optional(object, "validBits", double(format.bitsPerSample)));
    format.sampleRate = static_cast<DWORD>(Optional(object, "rate", double(format.sampleRate)));
    format.channels = static_cast<WORD>(Optional(object, "channels", double(format.channels)));
    format.extensible = Optional(object, "extensible", format.extensible);
    return format;
}

// {generator: 'sine'|'silence', frequency, amplitude} | {wav, loop} | {samples, loop}
sim::Generator GeneratorOf(const Napi::Value& value) {
    if (!value.IsObject()) {
        throw Napi::TypeError::New(value.Env(), "a source is an object");
    }
    const Napi::Object object = value.As<Napi::Object>();
    sim::Generator generator;
    generator.loop = Optional(object, "loop", generator.loop);
    // The keys are tried in a fixed order: wav wins over samples, and samples over generator. A
    // source that carries several of them uses the first and ignores the rest.
    if (object.Has("wav")) {
        generator.kind = sim::Generator::Kind::Wav;
        generator.wavPath = Utf8(object.Get("wav"));
    } else if (object.Has("samples")) {
        const Napi::Value samples = object.Get("samples");
        // The element type is checked before the cast because the data is then read as 32-bit
        // floats; a Float64Array or a plain array is refused here and not misread.
        if (!samples.IsTypedArray() || samples.As<Napi::TypedArray>().TypedArrayType() != napi_float32_array) {
            throw Napi::TypeError::New(value.Env(), "samples is a Float32Array");
        }
        const Napi::Float32Array array = samples.As<Napi::Float32Array>();
        generator.kind = sim::Generator::Kind::Samples;
        // Copies the floats, so the generator does not depend on memory that JavaScript may change
        // or collect after the call. ElementLength counts elements, not bytes, which is what the
        // pointer arithmetic on floats needs.
        generator.samples.assign(array.Data(), array.Data() + array.ElementLength());
    } else {
        // An object with none of the three keys, such as {}, is silence. A generator name other
        // than "sine" also gives silence and no error.
        const std::string kind = object.Has("generator") ? Utf8(object.Get("generator")) : "silence";
        generator.kind = kind == "sine" ? sim::Generator::Kind::Sine : sim::Generator::Kind::Silence;
        generator.frequency = Optional(object, "frequency", generator.frequency);
        generator.amplitude = static_cast<float>(Optional(object, "amplitude", double(generator.amplitude)));
    }
    return generator;
}

// The common result of the calls that have nothing to report.
Napi::Value Undefined(const Napi::CallbackInfo& info) { return info.Env().Undefined(); }

// {isFloat, bits, validBits, rate, channels, bytes: Buffer, samples: Float32Array of
// the first channel as floats in -1..1}
Napi::Value RecordingToJS(Napi::Env env, const sim::Recording& recording) {
    const sim::Format& format = recording.format;
    Napi::Object object = Napi::Object::New(env);
    object.Set("isFloat", format.isFloat);
    object.Set("bits", static_cast<double>(format.bitsPerSample));
    object.Set("validBits", static_cast<double>(format.validBitsPerSample));
    object.Set("rate", static_cast<double>(format.sampleRate));
    object.Set("channels", static_cast<double>(format.channels));
    // Buffer::Copy gives JavaScript its own memory, so the returned object stays valid after the
    // recording, often a temporary in the caller, is destroyed.
    object.Set("bytes", Napi::Buffer<BYTE>::Copy(env, recording.bytes.data(), recording.bytes.size()));
    const std::size_t sampleBytes = format.bitsPerSample / 8;
    // A frame holds one sample of each channel: 16-bit stereo has 2 * 2 = 4 bytes, so 1920 bytes
    // make 480 frames. A channel count of 0 is taken as 1, and a width below 8 bits gives a frame
    // size of 0, which the next line catches before dividing. An incomplete frame at the end is
    // left out of samples but stays in bytes.
    const std::size_t frameBytes = sampleBytes * std::max<WORD>(format.channels, 1);
    const std::size_t frames = frameBytes == 0 ? 0 : recording.bytes.size() / frameBytes;
    Napi::Float32Array samples = Napi::Float32Array::New(env, frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // Steps by whole frames and so lands on the first channel's sample each time; the other
        // channels are available only through bytes.
        const BYTE* at = recording.bytes.data() + i * frameBytes;
        // Stays 0 for a width that no branch below decodes, such as 3 bytes. The array still has
        // one entry per frame, and the raw data is in bytes.
        float sample = 0.0F;
        // The float test must come first, because 32-bit integers are also 4 bytes wide and would
        // otherwise be confused with it. Values are read with memcpy since the byte array gives no
        // promise of alignment for wider types.
        if (format.isFloat && sampleBytes == 4) {
            std::memcpy(&sample, at, 4);
        } else if (sampleBytes == 2) {
            std::int16_t value = 0;
            std::memcpy(&value, at, 2);
            // Dividing by 32768 maps -32768 to exactly -1 and 16384 to 0.5; the largest value,
            // 32767, stays just below 1.
            sample = static_cast<float>(value) / 32768.0F;
        } else if (sampleBytes == 4) {
            std::int32_t value = 0;
            std::memcpy(&value, at, 4);
            // The same scaling with 2^31: 1073741824 gives 0.5. It uses the full 32-bit container
            // whatever validBitsPerSample says, so samples with fewer valid bits are expected in
            // the upper bits.
            sample = static_cast<float>(static_cast<double>(value) / 2147483648.0);
        }
        samples[i] = sample;
    }
    object.Set("samples", samples);
    return object;
}

Napi::Value LoadWorld(const Napi::CallbackInfo& info) {
    Napi::Env env = info.Env();
    std::string json;
    // A string is taken as JSON text as it stands; any other value goes through JSON.stringify
    // first. Without an argument, stringify returns undefined and Utf8 throws, so the current
    // world is not touched.
    if (info[0].IsString()) {
        json = Utf8(info[0]);
    } else {
        const Napi::Object JSON = env.Global().Get("JSON").As<Napi::Object>();
        json = Utf8(JSON.Get("stringify").As<Napi::Function>().Call(JSON, {info[0]}));
    }
    std::string error;
    // A refusal becomes a JavaScript exception carrying the simulator's own message, so a broken
    // world stops the test at the load and not at a later call.
    if (!sim::LoadWorldJson(json, &error)) {
        throw Napi::Error::New(env, "world refused: " + error);
    }
    return env.Undefined();
}

// id, name and flow are required, since reading a missing one gives undefined and the converters
// throw. The other keys keep the defaults of sim::EndpointConfig when absent.
Napi::Value AddEndpoint(const Napi::CallbackInfo& info) {
    if (!info[0].IsObject()) {
        throw Napi::TypeError::New(info.Env(), "an endpoint is an object");
    }
    const Napi::Object object = info[0].As<Napi::Object>();
    sim::EndpointConfig endpoint;
    endpoint.id = Wide(object.Get("id"));
    endpoint.name = Wide(object.Get("name"));
    endpoint.flow = FlowOf(object.Get("flow"));
    // Has is true even for a key set to undefined, so state: undefined throws here, whereas
    // default: undefined, read through Optional, counts as absent.
    if (object.Has("state")) endpoint.state = StateOf(object.Get("state"));
    endpoint.isDefault = Optional(object, "default", false);
    if (object.Has("format")) endpoint.format = FormatOf(object.Get("format").As<Napi::Object>());
    if (object.Has("source")) endpoint.source = GeneratorOf(object.Get("source"));
    if (object.Has("record")) endpoint.recordPath = Utf8(object.Get("record"));
    // A clock that is not an object is ignored without an error. Inside one, each missing key
    // becomes 0.
    if (object.Has("clock") && object.Get("clock").IsObject()) {
        const Napi::Object clock = object.Get("clock").As<Napi::Object>();
        endpoint.clock.ppm = Optional(clock, "ppm", 0.0);
        endpoint.clock.jitterMs = Optional(clock, "jitterMs", 0.0);
        endpoint.clock.glitchEvery = static_cast<unsigned>(Optional(clock, "glitchEvery", 0.0));
    }
    // Comes last on purpose of order: every field has been converted by now, so an object that
    // throws halfway leaves no partly configured endpoint behind.
    sim::AddEndpoint(endpoint);
    return Undefined(info);
}

// Turns the simulator's false into an exception, so a misspelled endpoint id fails the test at
// once. The callers convert their arguments before the simulator call whose result arrives here as
// known.
Napi::Value Answer(const Napi::CallbackInfo& info, bool known) {
    if (!known) {
        throw Napi::Error::New(info.Env(), "no such endpoint");
    }
    return Undefined(info);
}

Napi::Value PlayIntoVirtualSpeaker(const Napi::CallbackInfo& info) {
    if (!info[0].IsBuffer()) {
        throw Napi::TypeError::New(info.Env(), "expected a Buffer");
    }
    const Napi::Buffer<BYTE> bytes = info[0].As<Napi::Buffer<BYTE>>();
    // Hands over the Buffer's own memory without a copy at this point; the length is in bytes, not
    // in frames or samples.
    sim::PlayIntoVirtualSpeaker(bytes.Data(), bytes.Length());
    return Undefined(info);
}

Napi::Value SetPeakValue(const Napi::CallbackInfo& info) {
    // Stays empty when the second argument is missing or is not a number, so setPeakValue(id) and
    // setPeakValue(id, null) both pass no value. That differs from passing 0, which is a real peak
    // of silence.
    std::optional<float> peak;
    if (info.Length() > 1 && info[1].IsNumber()) peak = static_cast<float>(Number(info[1]));
    return Answer(info, sim::SetPeakValue(Wide(info[0]), peak));
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
    // The references to env and exports are used only during Init. The callbacks registered
    // through it capture nothing, so they can safely be called long after Init has returned.
    const auto set = [&](const char* name, auto function) { exports.Set(name, Napi::Function::New(env, function)); };
    set("loadWorld", LoadWorld);
    set("broadcastPowerEvent", [](const Napi::CallbackInfo& info) {
        // Takes the numeric PBT_ value of winuser.h, for example 4 for PBT_APMSUSPEND. The number
        // is passed on without being compared with the known events.
        sim::BroadcastPowerEvent(static_cast<ULONG>(Number(info[0])));
        return Undefined(info);
    });
    set("resetWorld", [](const Napi::CallbackInfo& info) { sim::ResetWorld(); return Undefined(info); });
    set("flushRecordings", [](const Napi::CallbackInfo& info) { sim::FlushRecordings(); return Undefined(info); });
    set("addEndpoint", AddEndpoint);
    set("removeEndpoint",
        [](const Napi::CallbackInfo& info) { return Answer(info, sim::RemoveEndpoint(Wide(info[0]))); });
    set("setEndpointState", [](const Napi::CallbackInfo& info) {
        return Answer(info, sim::SetEndpointState(Wide(info[0]), StateOf(info[1])));
    });
    set("setDefaultEndpoint", [](const Napi::CallbackInfo& info) {
        return Answer(info, sim::SetDefaultEndpoint(FlowOf(info[0]), Wide(info[1])));
    });
    set("setEndpointSource", [](const Napi::CallbackInfo& info) {
        return Answer(info, sim::SetEndpointSource(Wide(info[0]), GeneratorOf(info[1])));
    });
    set("renderedAudio", [](const Napi::CallbackInfo& info) {
        // Does not go through Answer, so this layer raises no error of its own for an id; the test
        // gets whatever recording the simulator returns, converted to an object.
        return RecordingToJS(info.Env(), sim::RenderedAudio(Wide(info[0])));
    });
    set("clearRenderedAudio", [](const Napi::CallbackInfo& info) {
        sim::ClearRenderedAudio(Wide(info[0]));
        return Undefined(info);
    });
    set("installVirtualDevice", [](const Napi::CallbackInfo& info) {
        sim::InstallVirtualDevice();
        return Undefined(info);
    });
    set("removeVirtualDevice", [](const Napi::CallbackInfo& info) {
        sim::RemoveVirtualDevice();
        return Undefined(info);
    });
    set("playIntoVirtualSpeaker", PlayIntoVirtualSpeaker);
    set("virtualMicrophoneAudio",
        [](const Napi::CallbackInfo& info) { return RecordingToJS(info.Env(), sim::VirtualMicrophoneAudio()); });
    set("invalidateEndpoint", [](const Napi::CallbackInfo& info) {
        return Answer(info, sim::InvalidateEndpoint(Wide(info[0]), Flag(info, 1, true)));
    });
    set("setExclusiveMode", [](const Napi::CallbackInfo& info) {
        // The flag defaults to true, so setExclusiveMode(id) switches it on and
        // setExclusiveMode(id, false) switches it off. setAccessDenied and stallEndpoint read
        // their flag the same way.
        return Answer(info, sim::SetExclusiveMode(Wide(info[0]), Flag(info, 1, true)));
    });
    set("setAccessDenied", [](const Napi::CallbackInfo& info) {
        return Answer(info, sim::SetAccessDenied(Wide(info[0]), Flag(info, 1, true)));
    });
    set("failActivation", [](const Napi::CallbackInfo& info) {
        return Answer(info, sim::FailActivation(Wide(info[0]), static_cast<HRESULT>(Number(info[1]))));
    });
    set("stallEndpoint", [](const Napi::CallbackInfo& info) {
        return Answer(info, sim::StallEndpoint(Wide(info[0]), Flag(info, 1, true)));
    });
    set("setPeakValue", SetPeakValue);
    set("disconnectSessions", [](const Napi::CallbackInfo& info) {
        // The reason is given as the enum's number, not as a word, and is not checked against the
        // enum. The result is the count returned by the simulator, so no exception is raised here
        // when it is 0.
        const auto reason = static_cast<AudioSessionDisconnectReason>(static_cast<int>(Number(info[1])));
        return Napi::Number::New(info.Env(), static_cast<double>(sim::DisconnectSessions(Wide(info[0]), reason)));
    });
    set("failApi", [](const Napi::CallbackInfo& info) {
        // The string made by Utf8 is a temporary that lives until the end of this statement; the
        // pointer from c_str() is valid during the call and not after it. failComCall and
        // clearComFailure depend on the same lifetime.
        sim::FailApi(Utf8(info[0]).c_str(), static_cast<DWORD>(Number(info[1])));
        return Undefined(info);
    });
    set("clearApiFailures", [](const Napi::CallbackInfo& info) {
        sim::ClearApiFailures();
        return Undefined(info);
    });
    set("failComCall", [](const Napi::CallbackInfo& info) {
        sim::FailComCall(Utf8(info[0]).c_str(), static_cast<HRESULT>(Number(info[1])));
        return Undefined(info);
    });
    set("clearComFailure", [](const Napi::CallbackInfo& info) {
        sim::ClearComFailure(Utf8(info[0]).c_str());
        return Undefined(info);
    });
    set("setClockRate", [](const Napi::CallbackInfo& info) {
        sim::SetClockRate(Number(info[0]));
        return Undefined(info);
    });
    set("pauseClock", [](const Napi::CallbackInfo& info) {
        sim::PauseClock();
        return Undefined(info);
    });
    set("resumeClock", [](const Napi::CallbackInfo& info) {
        sim::ResumeClock();
        return Undefined(info);
    });
    set("stepClock", [](const Napi::CallbackInfo& info) {
        // The cast drops the fraction, so 2.9 steps 2.
        sim::StepClock(static_cast<unsigned>(Number(info[0])));
        return Undefined(info);
    });
    set("clockPeriods", [](const Napi::CallbackInfo& info) {
        // JavaScript numbers are doubles, so the count is converted; whole numbers stay exact up
        // to 2^53.
        return Napi::Number::New(info.Env(), static_cast<double>(sim::ClockPeriods()));
    });
    set("waitForNotifications", [](const Napi::CallbackInfo& info) {
        sim::WaitForNotifications();
        return Undefined(info);
    });
    set("liveComObjects", [](const Napi::CallbackInfo& info) {
        return Napi::Number::New(info.Env(), static_cast<double>(sim::LiveComObjects()));
    });
    // Adds to the same exports object after the calls above, so both sets share one namespace: a
    // name registered there that already exists here would replace it.
    AddDeviceManagerControls(env, exports);
    return exports;
}

}  // namespace

// Makes Init the entry point that Node runs when the module is loaded; the exports object it
// returns is what require gives the test.
NODE_API_MODULE(nivra_sim, Init)
