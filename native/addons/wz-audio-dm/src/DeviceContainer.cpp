#include "DeviceContainer.h"

#include "Logging/Logging.h"

#include <sstream>

namespace Nivra::AudioDM {
namespace {

int TypeNumber(AudioDeviceType type) { return static_cast<int>(type); }

template <typename T>
std::string PrintForm(const T& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

std::shared_ptr<DeviceContainer> DeviceContainer::Create(AudioDeviceType type) {
    return std::make_shared<DeviceContainer>(type);
}

DeviceContainer::DeviceContainer(AudioDeviceType type) : type(type) {}

bool DeviceContainer::SetDeviceListChangeCallback(const DeviceListChangeCallback& callback) {
    std::lock_guard callbackLock(callbackMutex);
    {
        std::lock_guard devicesLock(devicesMutex);
        devices.clear();
    }
    deviceListChangeCallback = callback;
    return true;
}

void DeviceContainer::HandleDeviceListChanges(const DeviceMap& newDevices) {
    NIVRA_LOG_DEBUG("DeviceContainer::HandleDeviceListChanges: type: {}, {}", TypeNumber(type), PrintForm(newDevices));
    std::scoped_lock lock(callbackMutex, devicesMutex);
    DeviceMap oldDevices;
    oldDevices.swap(devices);
    for (const auto& [id, device] : newDevices) {
        if (device) {
            devices.emplace(id, std::make_shared<DeviceInfo>(*device));
        }
    }

    bool changed = false;
    for (const auto& [id, device] : devices) {
        const auto old = oldDevices.find(id);
        if (old == oldDevices.end() || *old->second != *device) {
            changed = true;
            break;
        }
        oldDevices.erase(old);
    }
    if (changed || !oldDevices.empty()) {
        TriggerDeviceListChange();
    } else {
        NIVRA_LOG_INFO("DeviceContainer::HandleDeviceListChanges: type: {}, no changes", TypeNumber(type));
    }
}

void DeviceContainer::TriggerDeviceListChange() {
    if (!deviceListChangeCallback) {
        return;
    }
    std::vector<AudioDeviceInfo> outgoing;
    for (const auto& [id, device] : devices) {
        // A virtual device goes out whatever its state.
        if (device->deviceState == DeviceState::Active || device->isNivra) {
            AudioDeviceInfo info;
            ToAudioDeviceInfo(*device, info);
            outgoing.push_back(std::move(info));
        }
    }
    NIVRA_LOG_INFO("DeviceContainer::TriggerDeviceListChange: type: {}, {}", TypeNumber(type), PrintForm(outgoing));
    deviceListChangeCallback(type, outgoing);
}

bool DeviceContainer::GetDevice(const std::string& deviceId, DeviceInfo& out) {
    std::lock_guard lock(devicesMutex);
    const auto found = devices.find(deviceId);
    if (found == devices.end()) {
        return false;
    }
    out = *found->second;
    return true;
}

bool DeviceContainer::HasNivraDevice() {
    std::lock_guard lock(devicesMutex);
    for (const auto& [id, device] : devices) {
        if (device->isNivra) {
            return true;
        }
    }
    return false;
}

void DeviceContainer::Print(std::ostream& out) {
    out << "\n--- DeviceContainer ---\n"
        << "DeviceType: " << (IsMicrophone(type) ? "Microphone\n" : "SPeaker\n");
    std::unique_lock lock(devicesMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        out << "Could not lock the mutex to get the devices\n";
        return;
    }
    out << "Devices ...\n";
    for (const auto& [id, device] : devices) {
        out << *device << "\n";
    }
}

}  // namespace Nivra::AudioDM
