#pragma once
// Asks for a permission on a Node-API worker thread and settles the promise of
// "RequestPermission" with {status, permission}.
#include <cstdint>

#include <napi.h>

namespace Nivra::NativeUtils {

class RequestPermissionWorker : public Napi::AsyncWorker {
public:
    RequestPermissionWorker(Napi::Env env, std::uint32_t permission);

    Napi::Promise GetPromise() const { return deferred.Promise(); }

protected:
    void Execute() override;
    void OnOK() override;
    void OnError(const Napi::Error& error) override;

private:
    std::uint32_t permission;
    std::int32_t status = 0;
    std::int32_t result = 0;
    Napi::Promise::Deferred deferred;
};

}  // namespace Nivra::NativeUtils
