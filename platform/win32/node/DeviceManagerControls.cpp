// The control calls of the device manager's surfaces for Node tests: endpoint
// volume, sessions of other processes, per-role defaults and the policy calls,
// device nodes and processes.
//
// Threads: the JavaScript thread.
#include "DeviceManagerControls.h"

#include "sim/Audio.h"
#include "sim/DeviceTree.h"
#include "sim/Processes.h"

namespace {

// Converts nothing: a number, null or a missing argument (which reads as undefined) throws a
// TypeError, so a mistyped test call stops here and does not reach the simulator with an invented
// id.
std::string Text(const Napi::Value& value) {
    if (!value.IsString()) {
        throw Napi::TypeError::New(value.Env(), "expected a string");
    }
    return value.As<Napi::String>().Utf8Value();
}

// Ids and names of the tests are ASCII; anything else is taken byte by byte.
std::wstring WideText(const Napi::Value& value) {
    const std::string text = Text(value);
    // Each UTF-8 byte becomes one wide character, so a two-byte letter turns into two. Narrow
    // undoes this byte for byte, which lets an id given by a test come back as the same string.
    return std::wstring(text.begin(), text.end());
}

// Keeps only the low byte of each wide character. That is lossless for ASCII and for text made by
// WideText, but not for other wide text.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

double NumberOf(const Napi::Value& value) {
    if (!value.IsNumber()) {
        throw Napi::TypeError::New(value.Env(), "expected a number");
    }
    return value.As<Napi::Number>().DoubleValue();
}

EDataFlow Flow(const Napi::Value& value) {
    const std::string flow = Text(value);
    // Both names are checked before the choice, so the final line can take everything other than
    // "render" as capture. The match is exact, including case.
    if (flow != "render" && flow != "capture") {
        throw Napi::TypeError::New(value.Env(), "flow is 'render' or 'capture'");
    }
    return flow == "render" ? eRender : eCapture;
}

// Tests name a role by word, not by enum number, and an unknown word throws and does not fall back
// to a default role.
ERole Role(const Napi::Value& value) {
    const std::string role = Text(value);
    if (role == "console") return eConsole;
    if (role == "multimedia") return eMultimedia;
    if (role == "communications") return eCommunications;
    throw Napi::TypeError::New(value.Env(), "role is 'console', 'multimedia' or 'communications'");
}

AudioSessionState SessionState(const Napi::Value& value) {
    const std::string state = Text(value);
    if (state == "inactive") return AudioSessionStateInactive;
    if (state == "active") return AudioSessionStateActive;
    if (state == "expired") return AudioSessionStateExpired;
    throw Napi::TypeError::New(value.Env(), "state is 'inactive', 'active' or 'expired'");
}

// An absent key is false. A present one follows JavaScript truthiness, so 0 and undefined are
// false while the string "false" is true.
bool FlagOf(const Napi::Object& object, const char* key) {
    return object.Has(key) && object.Get(key).ToBoolean().Value();
}

// Takes the endpoint id and a session object. Only instanceId is required: a missing one reads as
// undefined and WideText throws. All values are converted before sim::AddSession runs, so a bad
// field adds no session.
Napi::Value AddSession(const Napi::CallbackInfo& info) {
    const auto session = info[1].As<Napi::Object>();
    sim::SessionConfig config;
    config.instanceId = WideText(session.Get("instanceId"));
    // An absent pid gives 0, but a pid key that is present with the value undefined goes to
    // NumberOf and throws. The state and displayName keys work the same way.
    config.processId = session.Has("pid") ? static_cast<DWORD>(NumberOf(session.Get("pid"))) : 0;
    config.state = session.Has("state") ? SessionState(session.Get("state")) : AudioSessionStateInactive;
    config.displayName = session.Has("displayName") ? WideText(session.Get("displayName")) : std::wstring();
    config.systemSounds = FlagOf(session, "systemSounds");
    config.multiProcess = FlagOf(session, "multiProcess");
    return Napi::Boolean::New(info.Env(), sim::AddSession(WideText(info[0]), config));
}

// Returns null when the simulator has no volume for the id, so a test can tell that from a level
// of 0 or a muted endpoint.
Napi::Value EndpointVolume(const Napi::CallbackInfo& info) {
    const auto volume = sim::EndpointVolume(WideText(info[0]));
    if (!volume) {
        return info.Env().Null();
    }
    auto object = Napi::Object::New(info.Env());
    object.Set("level", volume->level);
    object.Set("muted", volume->muted);
    object.Set("callbacks", static_cast<double>(volume->callbacks));
    return object;
}

// Works on a local list and keeps its order, so element 0 in JavaScript is the first call the
// simulator returned. An empty list gives an empty array, not null.
Napi::Value PolicyCalls(const Napi::CallbackInfo& info) {
    const auto calls = sim::PolicyCalls();
    auto array = Napi::Array::New(info.Env(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        auto call = Napi::Object::New(info.Env());
        call.Set("method", calls[i].method);
        call.Set("id", Narrow(calls[i].id));
        call.Set("argument", calls[i].argument);
        array.Set(static_cast<uint32_t>(i), call);
    }
    return array;
}

Napi::Value AddDevNode(const Napi::CallbackInfo& info) {
    const auto node = info[0].As<Napi::Object>();
    sim::DevNodeConfig config;
    config.instanceId = WideText(node.Get("instanceId"));
    config.parent = node.Has("parent") ? WideText(node.Get("parent")) : std::wstring();
    config.enumerator = node.Has("enumerator") ? WideText(node.Get("enumerator")) : std::wstring();
    // Unlike the flags read by FlagOf, this one defaults to true: {instanceId} alone is present,
    // and only a falsy value such as present: false makes the node absent.
    config.present = !node.Has("present") || node.Get("present").ToBoolean().Value();
    sim::AddDevNode(config);
    return info.Env().Undefined();
}

}  // namespace

void AddDeviceManagerControls(Napi::Env env, Napi::Object exports) {
    // Captures env and exports by reference, which holds because it is used only while this
    // function runs. The registered callbacks capture nothing and take their environment from
    // info.
    const auto set = [&](const char* name, auto function) { exports.Set(name, Napi::Function::New(env, function)); };
    set("setEndpointVolume", [](const Napi::CallbackInfo& info) {
        // A failure comes back as false and is not thrown, so the test must check the result. A
        // missing third argument reads as undefined and means not muted.
        return Napi::Boolean::New(info.Env(), sim::SetEndpointVolume(WideText(info[0]),
                                                                     static_cast<float>(NumberOf(info[1])),
                                                                     info[2].ToBoolean().Value()));
    });
    set("endpointVolume", EndpointVolume);
    set("addSession", AddSession);
    set("setSessionState", [](const Napi::CallbackInfo& info) {
        return Napi::Boolean::New(info.Env(),
                                  sim::SetSessionState(WideText(info[0]), WideText(info[1]), SessionState(info[2])));
    });
    set("setDefaultEndpointForRole", [](const Napi::CallbackInfo& info) {
        return Napi::Boolean::New(info.Env(),
                                  sim::SetDefaultEndpointForRole(Flow(info[0]), Role(info[1]), WideText(info[2])));
    });
    set("defaultEndpoint", [](const Napi::CallbackInfo& info) {
        return Napi::String::New(info.Env(), Narrow(sim::DefaultEndpoint(Flow(info[0]), Role(info[1]))));
    });
    set("policyCalls", PolicyCalls);
    set("clearPolicyCalls", [](const Napi::CallbackInfo& info) {
        sim::ClearPolicyCalls();
        return info.Env().Undefined();
    });
    set("addDevNode", AddDevNode);
    set("addProcess", [](const Napi::CallbackInfo& info) {
        // The last two arguments are optional by count: addProcess(10, "a.exe") passes false and
        // an empty string. A fourth argument given explicitly as undefined counts as passed, and
        // WideText throws for it.
        sim::AddProcess({static_cast<DWORD>(NumberOf(info[0])), WideText(info[1]),
                         info.Length() > 2 && info[2].ToBoolean().Value(),
                         info.Length() > 3 ? WideText(info[3]) : std::wstring()});
        return info.Env().Undefined();
    });
}
