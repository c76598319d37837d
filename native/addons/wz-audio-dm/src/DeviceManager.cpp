#include "DeviceManager.h"

#include "Logging/Logging.h"

namespace Nivra::AudioDM {

std::shared_ptr<DeviceManager> DeviceManager::Create(const IDefaultDevicePtr& defaultDevice,
                                                     const IDeviceContainerPtr& micDeviceContainer,
                                                     const IDeviceContainerPtr& spkDeviceContainer) {
    if (!defaultDevice || !micDeviceContainer || !spkDeviceContainer) {
        NIVRA_LOG_ERROR("DeviceManager::Create: defaultDevice, micDeviceContainer or spkDeviceContainer are empty");
        return nullptr;
    }
    return std::make_shared<DeviceManager>(micDeviceContainer, spkDeviceContainer, defaultDevice);
}

DeviceManager::DeviceManager(IDeviceContainerPtr micDeviceContainer, IDeviceContainerPtr spkDeviceContainer,
                             IDefaultDevicePtr defaultDevice)
    : micDeviceContainer(std::move(micDeviceContainer)),
      spkDeviceContainer(std::move(spkDeviceContainer)),
      defaultDevice(std::move(defaultDevice)) {}

IDeviceContainer& DeviceManager::ContainerOf(AudioDeviceType type) {
    return IsMicrophone(type) ? *micDeviceContainer : *spkDeviceContainer;
}

AudioDMErr DeviceManager::Init(const DeviceListChangeCallback& callback) {
    if (!micDeviceContainer->SetDeviceListChangeCallback(callback) ||
        !spkDeviceContainer->SetDeviceListChangeCallback(callback)) {
        NIVRA_LOG_ERROR("DeviceManager::Init: Failed to initialize device containers.");
        return AudioDMErr::InitializationFailed;
    }
    return AudioDMErr::NoError;
}

void DeviceManager::HandleDeviceListChanges(AudioDeviceType type, const DeviceMap& devices) {
    ContainerOf(type).HandleDeviceListChanges(devices);
}

AudioDMErr DeviceManager::SetDefaultDevice(AudioDeviceType type, const std::string& deviceId) {
    if (!defaultDevice->SetDefaultDevice(type, deviceId)) {
        NIVRA_LOG_ERROR("DeviceManager::SetDefaultDevice: Failed to set the default {}. deviceId: {}",
                        static_cast<int>(type), deviceId);
        return AudioDMErr::SetDefaultDeviceFailed;
    }
    return AudioDMErr::NoError;
}

AudioDMErr DeviceManager::GetWorkingDevice(AudioDeviceType type, const std::string& deviceId, DeviceInfo& out) {
    if (!ContainerOf(type).GetDevice(deviceId, out)) {
        NIVRA_LOG_ERROR("DeviceManager::GetWorkingDevice: Unable to find working device in device list. deviceId: {}",
                        deviceId);
        return AudioDMErr::DeviceError;
    }
    return AudioDMErr::NoError;
}

void DeviceManager::Print(std::ostream& out) {
    out << "\n--- DeviceManager ---\n";
    micDeviceContainer->Print(out);
    spkDeviceContainer->Print(out);
    defaultDevice->Print(out);
}

}  // namespace Nivra::AudioDM
