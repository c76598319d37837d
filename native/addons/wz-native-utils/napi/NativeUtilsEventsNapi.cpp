// The event slots (troubleshooting, application control, process monitor), the
// recordings' callbacks and the permission request.
#include "NativeUtilsNapi.h"

#include "MemoryUtils/StringConversions.h"
#include "ParallelUtils/AsyncInvoke.h"
#include "RequestPermissionWorker.h"
#include "napi-common/SharedThreadSafeFunction.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace Nivra::NativeUtils {

namespace {

using NapiCommon::SharedThreadSafeFunction;

// One slot: the invoker whose worker makes the non-blocking calls, and the
// JavaScript callback. Raisers on service threads copy both under the lock and
// work on their copies, so dropping a slot never frees either under them.
template <typename Event>
class EventSlot {
public:
    using Invoker = Utils::AsyncInvoke<Event, 2>;
    using Arguments = std::vector<napi_value> (*)(Napi::Env, const Event&);

    EventSlot(const char* raiser, const char* invokerName, const char* callbackName, const char* resourceName,
              Arguments arguments)
        : raiser(raiser), invokerName(invokerName), callbackName(callbackName), resourceName(resourceName),
          arguments(arguments) {}

    bool Registered() {
        std::lock_guard lock(mutex);
        return invoker && function;
    }

    // The invoker first (its worker starts), then the function.
    void Register(Napi::Env env, const Napi::Function& callback) {
        auto madeInvoker = std::make_shared<Invoker>(invokerName);
        {
            std::lock_guard lock(mutex);
            invoker = madeInvoker;
        }
        SharedThreadSafeFunction madeFunction = NapiCommon::MakeSharedThreadSafeFunction(env, callback, resourceName);
        // A registered slot keeps a script that only listens running.
        NapiCommon::EventLoopHolds::Add(resourceName, {madeFunction});
        NapiCommon::EventLoopHolds::SetRunning(resourceName, true);
        std::lock_guard lock(mutex);
        function = std::move(madeFunction);
    }

    // In the given order; dropping the invoker joins its worker, so no task of the
    // slot runs afterwards.
    void Drop(bool invokerFirst = true) {
        NapiCommon::EventLoopHolds::Remove(resourceName);
        std::shared_ptr<Invoker> oldInvoker;
        SharedThreadSafeFunction oldFunction;
        {
            std::lock_guard lock(mutex);
            oldInvoker = std::move(invoker);
            oldFunction = std::move(function);
        }
        if (invokerFirst) {
            oldInvoker.reset();
            oldFunction.reset();
        } else {
            oldFunction.reset();
            oldInvoker.reset();
        }
    }

    // On a service thread.
    void Raise(const Event& event) {
        std::shared_ptr<Invoker> current;
        {
            std::lock_guard lock(mutex);
            current = invoker;
        }
        if (!current) {
            NIVRA_LOG_WARN("{}: {} is nullptr", raiser, invokerName);
            return;
        }
        // When two events wait already, the oldest of them is dropped.
        current->Invoke([this](const Event& raised) { Post(raised); }, event);
    }

private:
    // On the invoker's worker: never waits for the JavaScript thread.
    void Post(const Event& event) {
        SharedThreadSafeFunction target;
        {
            std::lock_guard lock(mutex);
            target = function;
        }
        if (!target) {
            NIVRA_LOG_WARN("{}: {} is nullptr", raiser, callbackName);
            return;
        }
        const Arguments toArguments = arguments;
        const napi_status status = NapiCommon::PostCall(target, [event, toArguments](Napi::Env env, Napi::Function callback) {
            callback.Call(env.Undefined(), toArguments(env, event));
        });
        if (status != napi_ok) {
            NIVRA_LOG_WARN("{}: NonBlockingCall failed with status {}", raiser, static_cast<int>(status));
        }
    }

    const char* raiser;
    const char* invokerName;
    const char* callbackName;
    const char* resourceName;
    Arguments arguments;
    std::mutex mutex;
    std::shared_ptr<Invoker> invoker;
    SharedThreadSafeFunction function;
};

template <typename Event>
std::vector<napi_value> NumberAndEmptyArray(Napi::Env env, const Event& event) {
    return {Napi::Number::New(env, static_cast<double>(event)), Napi::Array::New(env)};
}

std::vector<napi_value> CommandLineObject(Napi::Env env, const ProcessMonitorEvent& event) {
    Napi::Object object = Napi::Object::New(env);
    object.Set("commandLine", Napi::String::New(env, event.commandLine));
    return {object};
}

EventSlot<HostTroubleshootingEvent> g_troubleshooting("PowerManagementEventRaiseCB", "g_troubleshootingEventCBInvoke",
                                                      "g_troubleshootingEventCB", "Troubleshooting event raise CB",
                                                      NumberAndEmptyArray<HostTroubleshootingEvent>);
EventSlot<AppControlEvent> g_appControl("AppControlEventRaiseCB", "g_appControlEventCBInvoke", "g_appControlEventCB",
                                        "AppControl event raise CB", NumberAndEmptyArray<AppControlEvent>);
EventSlot<ProcessMonitorEvent> g_processMonitor("ProcessMonitorEventRaiseCB", "g_processMonitorEventCBInvoke",
                                                "g_processMonitorEventCB", "Process monitor event raise CB",
                                                CommandLineObject);

void PowerManagementEventRaiseCB(HostTroubleshootingEvent event) { g_troubleshooting.Raise(event); }
void AppControlEventRaiseCB(AppControlEvent event) { g_appControl.Raise(event); }
void ProcessMonitorEventRaiseCB(ProcessMonitorEvent event) { g_processMonitor.Raise(event); }

// Each recording's callback by file path. Only the JavaScript thread touches the
// map; recorders hold weak references to their callbacks.
std::mutex g_recordingMutex;
std::unordered_map<std::wstring, SharedThreadSafeFunction> g_deviceRecordingEventCBs;

// A recording's callback keeps the event loop alive under this name until the
// recording is stopped.
std::string RecordingOwner(const std::wstring& path) { return "recording " + Utils::WideToUtf8(path); }

// The file path of a recording function's first argument, after its checks.
std::wstring RecordingPath(const Napi::CallbackInfo& info) {
    const std::wstring path = WideArgument(info[0]);
    if (path.empty()) {
        ThrowTypeError(info, "Empty FilePath");
    }
    return path;
}

}  // namespace

void ReleaseEventSlots() {
    g_troubleshooting.Drop();
    g_appControl.Drop();
    g_processMonitor.Drop();
    std::unordered_map<std::wstring, SharedThreadSafeFunction> recordings;
    {
        std::lock_guard lock(g_recordingMutex);
        recordings.swap(g_deviceRecordingEventCBs);
    }
    for (const auto& [path, function] : recordings) {
        NapiCommon::EventLoopHolds::Remove(RecordingOwner(path));
    }
}

Napi::Value StartDeviceRecordingNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Status(info.Env(), NativeUtilsErr::NotInitialized);
    }
    ExpectCount(info, 4);
    if (!IsCString(info[0]) || !IsCString(info[1]) || !info[2].IsNumber() || !info[3].IsFunction()) {
        ThrowTypeError(info, "Wrong argument type");
    }
    const std::wstring path = RecordingPath(info);
    const std::uint32_t maxDuration = info[2].As<Napi::Number>().Uint32Value();
    if (maxDuration >= 65536) {
        ThrowTypeError(info, "Wrong max duration");
    }
    SharedThreadSafeFunction onEvent = NapiCommon::MakeSharedThreadSafeFunction(info.Env(), info[3].As<Napi::Function>(), "");
    std::weak_ptr<NapiCommon::ThreadSafeFunctionHandle> weak = onEvent;
    RecorderErrorCallback callback = [weak](NativeUtilsErr status) {
        const SharedThreadSafeFunction target = weak.lock();
        if (!target) {
            return;  // the recording was stopped or the module destroyed
        }
        NapiCommon::PostCall(target, [status](Napi::Env env, Napi::Function function) {
            function.Call(env.Undefined(), {Napi::Number::New(env, static_cast<double>(status))});
        });
    };
    const NativeUtilsErr status = api->StartDeviceRecording(path, info[1].As<Napi::String>().Utf8Value(),
                                                            static_cast<std::uint16_t>(maxDuration), callback);
    if (status == NativeUtilsErr::NoError) {
        NapiCommon::EventLoopHolds::Add(RecordingOwner(path), {onEvent});
        NapiCommon::EventLoopHolds::SetRunning(RecordingOwner(path), true);
        std::lock_guard lock(g_recordingMutex);
        g_deviceRecordingEventCBs[path] = std::move(onEvent);
    }
    return Status(info.Env(), status);
}

Napi::Value PauseDeviceRecordingNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Status(info.Env(), NativeUtilsErr::NotInitialized);
    }
    ExpectCount(info, 2);
    if (!IsCString(info[0]) || !info[1].IsBoolean()) {
        ThrowTypeError(info, "Wrong argument type");
    }
    const std::wstring path = RecordingPath(info);
    return Status(info.Env(), api->PauseDeviceRecording(path, info[1].As<Napi::Boolean>().Value()));
}

Napi::Value StopDeviceRecordingNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Status(info.Env(), NativeUtilsErr::NotInitialized);
    }
    ExpectCount(info, 1);
    if (!IsCString(info[0])) {
        ThrowTypeError(info, "Wrong argument type");
    }
    const std::wstring path = RecordingPath(info);
    const NativeUtilsErr status = api->StopDeviceRecording(path);
    if (status == NativeUtilsErr::NoError) {
        NapiCommon::EventLoopHolds::Remove(RecordingOwner(path));
        SharedThreadSafeFunction removed;
        std::lock_guard lock(g_recordingMutex);
        const auto found = g_deviceRecordingEventCBs.find(path);
        if (found != g_deviceRecordingEventCBs.end()) {
            removed = std::move(found->second);
            g_deviceRecordingEventCBs.erase(found);
        }
    }
    return Status(info.Env(), status);
}

Napi::Value RegisterTroubleshootingNotificationsNapi(const Napi::CallbackInfo& info) {
    ExpectCount(info, 1);
    if (!info[0].IsFunction()) {
        ThrowTypeError(info, "Wrong argument type");
    }
    const auto api = CurrentApi();
    if (!api) {
        return Status(info.Env(), NativeUtilsErr::NotInitialized);
    }
    if (g_troubleshooting.Registered()) {
        return Status(info.Env(), NativeUtilsErr::TroubleshootingEventAlreadyRegistered);
    }
    g_troubleshooting.Register(info.Env(), info[0].As<Napi::Function>());
    // The slot stays whatever the service answers, until it is unregistered.
    return Status(info.Env(), api->RegisterTroubleshootingNotifications(PowerManagementEventRaiseCB));
}

Napi::Value UnregisterTroubleshootingNotificationsNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Status(info.Env(), NativeUtilsErr::NotInitialized);
    }
    if (!g_troubleshooting.Registered()) {
        return Status(info.Env(), NativeUtilsErr::TroubleshootingEventNotRegistered);
    }
    const NativeUtilsErr status = api->UnregisterTroubleshootingNotifications();
    if (status == NativeUtilsErr::NoError) {
        g_troubleshooting.Drop();
    }
    return Status(info.Env(), status);
}

Napi::Value StartAppControlNapi(const Napi::CallbackInfo& info) {
    ExpectCount(info, 1);
    if (!info[0].IsFunction()) {
        ThrowTypeError(info, "Wrong argument type");
    }
    const auto api = CurrentApi();
    if (!api) {
        return Status(info.Env(), NativeUtilsErr::NotInitialized);
    }
    if (g_appControl.Registered()) {
        return Status(info.Env(), NativeUtilsErr::TroubleshootingEventAlreadyRegistered);
    }
    g_appControl.Register(info.Env(), info[0].As<Napi::Function>());
    const NativeUtilsErr status = api->StartAppControl(AppControlEventRaiseCB);
    if (status != NativeUtilsErr::NoError) {
        g_appControl.Drop();
    }
    return Status(info.Env(), status);
}

Napi::Value StopAppControlNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Status(info.Env(), NativeUtilsErr::NotInitialized);
    }
    ExpectCount(info, 0);
    const NativeUtilsErr status = api->StopAppControl();
    if (status == NativeUtilsErr::NoError) {
        g_appControl.Drop();
    }
    return Status(info.Env(), status);
}

Napi::Value StartProcessMonitoringNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Napi::String::New(info.Env(), "");
    }
    if (info.Length() != 2) {
        ThrowTypeError(info, "NativeUtils::StartProcessMonitoringNapi Wrong number of arguments");
    }
    if (!IsCString(info[0]) || !info[1].IsFunction()) {
        ThrowTypeError(info, "NativeUtils::StartProcessMonitoringNapi Wrong argument type");
    }
    if (g_processMonitor.Registered()) {
        return Status(info.Env(), NativeUtilsErr::TroubleshootingEventAlreadyRegistered);
    }
    g_processMonitor.Register(info.Env(), info[1].As<Napi::Function>());
    const NativeUtilsErr status =
        api->StartProcessMonitoring(info[0].As<Napi::String>().Utf8Value(), ProcessMonitorEventRaiseCB);
    if (status != NativeUtilsErr::NoError) {
        g_processMonitor.Drop(false);
    }
    return Status(info.Env(), status);
}

Napi::Value StopProcessMonitoringNapi(const Napi::CallbackInfo& info) {
    const auto api = CurrentApi();
    if (!api) {
        return Napi::String::New(info.Env(), "");
    }
    const NativeUtilsErr status = api->StopProcessMonitoring();
    g_processMonitor.Drop(false);
    return Status(info.Env(), status);
}

Napi::Value RequestPermissionNapi(const Napi::CallbackInfo& info) {
    if (!CurrentApi()) {
        return Napi::String::New(info.Env(), "");
    }
    ExpectCount(info, 1);
    if (!info[0].IsNumber()) {
        ThrowTypeError(info, "Wrong argument type");
    }
    const std::uint32_t permission = info[0].As<Napi::Number>().Uint32Value();
    if (permission >= 3) {
        ThrowTypeError(info, "Wrong argument value");
    }
    auto* worker = new RequestPermissionWorker(info.Env(), permission);
    worker->Queue();
    return worker->GetPromise();
}

}  // namespace Nivra::NativeUtils
