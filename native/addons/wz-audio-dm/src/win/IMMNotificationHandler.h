#pragma once
// The endpoint notification client: device arrival, removal, state and property
// changes become device events, default changes of the multimedia and
// communications roles default-device events.
//
// Threads: Windows calls the notifications on its own threads, possibly at once;
// the callbacks are set before registration and only read afterwards, and must
// return quickly.
#include "Definitions/Definitions.h"

#include <mmdeviceapi.h>

#include <functional>
#include <memory>
#include <string>

namespace Nivra::AudioDM {

class IMMNotificationHandler : public IMMNotificationClient {
public:
    enum class DeviceEvent : std::uint8_t { Added = 0, Removed = 1, Changed = 2 };
    using DeviceEventCallback = std::function<void(DeviceEvent, const std::string& deviceId)>;
    using DefaultDeviceCallback = std::function<void(AudioDeviceType, const std::string& deviceId)>;

    virtual ~IMMNotificationHandler() = default;
    virtual void SetDeviceEventCallback(DeviceEventCallback callback) = 0;
    virtual void SetDefaultDeviceCallback(DefaultDeviceCallback callback) = 0;
};

using IMMNotificationHandlerPtr = std::shared_ptr<IMMNotificationHandler>;

}  // namespace Nivra::AudioDM
