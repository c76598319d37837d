#pragma once
// The JavaScript interface of the system utilities: the module's facade
// reference, its 30 functions and the guard that keeps every C++ exception out of
// the host.
//
// Threads: the functions run on the JavaScript thread; CurrentApi may be read on
// any thread.
#include "NativeUtilsApi.h"

#include "napi-common/NapiGuard.h"
#include "napi-common/Strings.h"

#include <memory>
#include <shared_mutex>
#include <stdexcept>

#include <napi.h>

namespace Nivra::NativeUtils {

// Sets the 30 functions on `exports` and returns it.
Napi::Object Init(Napi::Env env, Napi::Object exports);

// The facade while the module is initialised, else empty. JavaScript thread.
std::shared_ptr<NativeUtilsApi> CurrentApi();

// The facade for a use off the JavaScript thread (the permission worker): while a
// lease lives, Destroy and Initialize wait before they let the leased facade go, so
// no facade outlives its Destroy (its end shuts logging down, which a new session
// shares). Empty when the module is not initialised.
class ApiLease {
public:
    ApiLease();
    ApiLease(const ApiLease&) = delete;
    ApiLease& operator=(const ApiLease&) = delete;

    NativeUtilsApi* get() const { return api_.get(); }
    NativeUtilsApi* operator->() const { return api_.get(); }
    explicit operator bool() const { return api_ != nullptr; }

private:
    std::shared_lock<std::shared_mutex> lock_;  // released after api_
    std::shared_ptr<NativeUtilsApi> api_;
};
// What Destroy does: the event slots and recording callbacks go, then the facade.
void DestroyModule();

// Argument checks and values shared by the functions: a TypeError with the text,
// an exact argument count, a string read as UTF-16, a status as a number.
[[noreturn]] void ThrowTypeError(const Napi::CallbackInfo& info, const char* text);
void ExpectCount(const Napi::CallbackInfo& info, std::size_t count);
std::wstring WideArgument(const Napi::Value& value);
Napi::Number Status(Napi::Env env, NativeUtilsErr status);
// Strings handed on as C strings (names, paths, keys, patterns) pass this check
// in place of the plain string check.
using NapiCommon::IsCString;

// Runs a function's body so that no exception but a JavaScript error leaves it: a
// standard exception becomes a JavaScript error with its text, anything else one
// with a fixed text.
template <Napi::Value (*Body)(const Napi::CallbackInfo&)>
Napi::Value Guarded(const Napi::CallbackInfo& info) {
    return NapiCommon::Guarded(info, [&]() -> Napi::Value {
        try {
            return Body(info);
        } catch (const Napi::Error&) {
            throw;
        } catch (const std::exception&) {
            throw;
        } catch (...) {
            throw std::runtime_error("Unknown native exception");
        }
    });
}

Napi::Value InitializeNapi(const Napi::CallbackInfo& info);
Napi::Value DestroyNapi(const Napi::CallbackInfo& info);
Napi::Value GetDeviceIDNapi(const Napi::CallbackInfo& info);
Napi::Value GetCpuArchNapi(const Napi::CallbackInfo& info);
Napi::Value StoreSecItemNapi(const Napi::CallbackInfo& info);
Napi::Value GetSecItemValueNapi(const Napi::CallbackInfo& info);
Napi::Value DiscardSecItemNapi(const Napi::CallbackInfo& info);
Napi::Value DecryptOldValueNapi(const Napi::CallbackInfo& info);
Napi::Value GetCertificateNapi(const Napi::CallbackInfo& info);
Napi::Value FetchNivraDriverVersionNapi(const Napi::CallbackInfo& info);
Napi::Value QueryNotificationInfoNapi(const Napi::CallbackInfo& info);
Napi::Value GetSystemEventInfoNapi(const Napi::CallbackInfo& info);
Napi::Value GetApplicationInfoNapi(const Napi::CallbackInfo& info);
Napi::Value GetHardwareInfoNapi(const Napi::CallbackInfo& info);
Napi::Value CollectCrashReportDataNapi(const Napi::CallbackInfo& info);
Napi::Value GetServiceStatusNapi(const Napi::CallbackInfo& info);
Napi::Value SetNivraIsPromotedValueNapi(const Napi::CallbackInfo& info);
Napi::Value GetPermissionStatusNapi(const Napi::CallbackInfo& info);
Napi::Value GetPerformanceModeNapi(const Napi::CallbackInfo& info);
Napi::Value EnableHardwareUtilizationMonitoringNapi(const Napi::CallbackInfo& info);

// Events, recordings and the permission request (NativeUtilsEventsNapi.cpp).
Napi::Value StartDeviceRecordingNapi(const Napi::CallbackInfo& info);
Napi::Value PauseDeviceRecordingNapi(const Napi::CallbackInfo& info);
Napi::Value StopDeviceRecordingNapi(const Napi::CallbackInfo& info);
Napi::Value RegisterTroubleshootingNotificationsNapi(const Napi::CallbackInfo& info);
Napi::Value UnregisterTroubleshootingNotificationsNapi(const Napi::CallbackInfo& info);
Napi::Value StartAppControlNapi(const Napi::CallbackInfo& info);
Napi::Value StopAppControlNapi(const Napi::CallbackInfo& info);
Napi::Value StartProcessMonitoringNapi(const Napi::CallbackInfo& info);
Napi::Value StopProcessMonitoringNapi(const Napi::CallbackInfo& info);
Napi::Value RequestPermissionNapi(const Napi::CallbackInfo& info);
// Drops the three event slots (each invoker before its function) and every
// recording's callback.
void ReleaseEventSlots();

}  // namespace Nivra::NativeUtils
