#include "win/PermissionHelper.h"

namespace Nivra::NativeUtils {

PermissionResult PermissionHelper::Granted() { return PermissionResult{NativeUtilsErr::NoError, 1}; }

PermissionResult PermissionHelper::GetPermissionStatus(std::uint32_t) { return Granted(); }

PermissionResult PermissionHelper::RequestPermission(std::uint32_t) { return Granted(); }

std::shared_ptr<IPermissionHelper> CreatePermissionHelper() { return std::make_shared<PermissionHelper>(); }

}  // namespace Nivra::NativeUtils
