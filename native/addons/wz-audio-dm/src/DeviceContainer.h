#pragma once
// The last device list of one type. A new list is compared with it field by field
// and goes out, whole and as AudioDeviceInfo records, only when something
// differs: a device came, went or changed (a default or mute change too).
#include "IDeviceContainer.h"

#include <mutex>

namespace Nivra::AudioDM {

class DeviceContainer : public IDeviceContainer {
public:
    static std::shared_ptr<DeviceContainer> Create(AudioDeviceType type);
    explicit DeviceContainer(AudioDeviceType type);
    ~DeviceContainer() override = default;

    bool SetDeviceListChangeCallback(const DeviceListChangeCallback& callback) override;
    void HandleDeviceListChanges(const DeviceMap& devices) override;
    bool GetDevice(const std::string& deviceId, DeviceInfo& out) override;
    bool HasNivraDevice() override;
    void Print(std::ostream& out) override;

private:
    // Called with both mutexes held.
    void TriggerDeviceListChange();

    const AudioDeviceType type;
    DeviceListChangeCallback deviceListChangeCallback;
    // Deep copies of the caller's records, never shared with it.
    DeviceMap devices;
    std::mutex callbackMutex;
    std::mutex devicesMutex;
};

}  // namespace Nivra::AudioDM
