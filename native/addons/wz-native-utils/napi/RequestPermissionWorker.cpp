#include "RequestPermissionWorker.h"

#include "NativeUtilsNapi.h"

namespace Nivra::NativeUtils {

RequestPermissionWorker::RequestPermissionWorker(Napi::Env env, std::uint32_t permission)
    : Napi::AsyncWorker(env, "generic"), permission(permission), deferred(Napi::Promise::Deferred::New(env)) {}

void RequestPermissionWorker::Execute() {
    // Exceptions must not leave a worker thread: a failure rejects the promise.
    try {
        // Leased, not kept: a Destroy meanwhile waits for this call and then ends
        // the facade itself.
        if (const ApiLease api; api) {
            const PermissionResult answer = api->RequestPermission(permission);
            status = static_cast<std::int32_t>(answer.status);
            result = answer.permission;
        }
    } catch (const std::exception& e) {
        SetError(e.what());
    } catch (...) {
        SetError("Unknown native exception");
    }
}

void RequestPermissionWorker::OnOK() {
    Napi::Object object = Napi::Object::New(Env());
    object.Set("status", Napi::Number::New(Env(), status));
    object.Set("permission", Napi::Number::New(Env(), result));
    deferred.Resolve(object);
}

void RequestPermissionWorker::OnError(const Napi::Error& error) { deferred.Reject(error.Value()); }

}  // namespace Nivra::NativeUtils
