#pragma once
// The application's permission questions. On this platform every permission is
// granted: status NoError and permission 1, without asking the system.
//
// Threads: any thread; no state.
#include "NativeUtilsDefinitions.h"

#include <memory>

namespace Nivra::NativeUtils {

class IPermissionHelper {
public:
    virtual ~IPermissionHelper() = default;
    virtual PermissionResult GetPermissionStatus(std::uint32_t kind) = 0;
    virtual PermissionResult RequestPermission(std::uint32_t kind) = 0;
};

std::shared_ptr<IPermissionHelper> CreatePermissionHelper();

}  // namespace Nivra::NativeUtils
