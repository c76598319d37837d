#pragma once
// The shell's notification state for the current user.
//
// Threads: JavaScript thread; no state.
#include <memory>

namespace Nivra::NativeUtils {

class IOSNotificationInfo {
public:
    virtual ~IOSNotificationInfo() = default;
    // The shell's state value, or -1 when the query fails.
    virtual int QueryNotificationInfo() = 0;
};

std::shared_ptr<IOSNotificationInfo> CreateOSNotificationInfo();

}  // namespace Nivra::NativeUtils
