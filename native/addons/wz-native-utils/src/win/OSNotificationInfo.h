#pragma once
#include "IOSNotificationInfo.h"

namespace Nivra::NativeUtils {

class OSNotificationInfo : public IOSNotificationInfo {
public:
    int QueryNotificationInfo() override;
};

}  // namespace Nivra::NativeUtils
