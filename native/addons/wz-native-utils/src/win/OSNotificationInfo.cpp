#include "win/OSNotificationInfo.h"

#include <shellapi.h>

namespace Nivra::NativeUtils {

int OSNotificationInfo::QueryNotificationInfo() {
    QUERY_USER_NOTIFICATION_STATE state{};
    if (FAILED(SHQueryUserNotificationState(&state))) {
        return -1;
    }
    return static_cast<int>(state);
}

std::shared_ptr<IOSNotificationInfo> CreateOSNotificationInfo() { return std::make_shared<OSNotificationInfo>(); }

}  // namespace Nivra::NativeUtils
