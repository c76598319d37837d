#pragma once
// Owns the two device containers and the default device, and routes every call to
// the container of its type.
#include "IDefaultDevice.h"
#include "IDeviceManager.h"

namespace Nivra::AudioDM {

class DeviceManager : public IDeviceManager, public std::enable_shared_from_this<DeviceManager> {
public:
    // Empty when any part is missing.
    static std::shared_ptr<DeviceManager> Create(const IDefaultDevicePtr& defaultDevice,
                                                 const IDeviceContainerPtr& micDeviceContainer,
                                                 const IDeviceContainerPtr& spkDeviceContainer);
    DeviceManager(IDeviceContainerPtr micDeviceContainer, IDeviceContainerPtr spkDeviceContainer,
                  IDefaultDevicePtr defaultDevice);
    ~DeviceManager() override = default;

    AudioDMErr Init(const DeviceListChangeCallback& callback) override;
    void HandleDeviceListChanges(AudioDeviceType type, const DeviceMap& devices) override;
    AudioDMErr SetDefaultDevice(AudioDeviceType type, const std::string& deviceId) override;
    AudioDMErr GetWorkingDevice(AudioDeviceType type, const std::string& deviceId, DeviceInfo& out) override;
    void Print(std::ostream& out) override;

private:
    IDeviceContainer& ContainerOf(AudioDeviceType type);

    const IDeviceContainerPtr micDeviceContainer;
    const IDeviceContainerPtr spkDeviceContainer;
    const IDefaultDevicePtr defaultDevice;
};

}  // namespace Nivra::AudioDM
