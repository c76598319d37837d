#pragma once
#include "IPermissionHelper.h"
#include "NonCopyable.h"

namespace Nivra::NativeUtils {

class PermissionHelper : public IPermissionHelper, Utils::NonCopyable, Utils::NonMovable {
public:
    PermissionResult GetPermissionStatus(std::uint32_t kind) override;
    PermissionResult RequestPermission(std::uint32_t kind) override;

private:
    static PermissionResult Granted();
};

}  // namespace Nivra::NativeUtils
