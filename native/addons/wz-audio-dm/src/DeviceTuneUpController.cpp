#include "DeviceTuneUpController.h"

#include "Logging/Logging.h"

#include <cmath>

namespace Nivra::AudioDM {

namespace {

// Two volumes this close already agree: the endpoints' own steps are coarser.
constexpr float kMappingTolerance = 0.005f;
// The virtual microphone never drives the working one below this.
constexpr float kMinimumMappedMicrophoneVolume = 0.1f;

}  // namespace

std::shared_ptr<DeviceTuneUpController> DeviceTuneUpController::Create(
    const std::shared_ptr<IAudioApiHelper>& audioApiHelper, AudioDeviceType type) {
    if (!audioApiHelper) {
        NIVRA_LOG_ERROR("DeviceTuneUpController::Create: audioApiHelper is null");
        return nullptr;
    }
    return std::make_shared<DeviceTuneUpController>(audioApiHelper, type);
}

DeviceTuneUpController::DeviceTuneUpController(std::shared_ptr<IAudioApiHelper> audioApiHelper,
                                               AudioDeviceType type)
    : audioApiHelper(std::move(audioApiHelper)), type(type) {}

void DeviceTuneUpController::UpdateVolumeMappingMode(std::uint8_t mode) {
    std::lock_guard lock(mutex);
    volumeMappingMode = mode;
    NIVRA_LOG_INFO("DeviceTuneUpController::UpdateVolumeMappingMode: volumeMappingMode : {}", mode);
    if (mode == 1) {
        SyncPair();
    }
}

void DeviceTuneUpController::SyncDeviceVolumes() {
    std::lock_guard lock(mutex);
    SyncPair();
}

void DeviceTuneUpController::SyncPair() {
    if (nivraDevice.id.empty() || workingDevice.id.empty()) {
        NIVRA_LOG_WARN("DeviceTuneUpController::SyncDeviceVolumes: Nivra or working device is empty.");
        return;
    }
    AdjustPair("DeviceTuneUpController::SyncDeviceVolumes: Failed to adjust nivra device volume, type: {}");
}

void DeviceTuneUpController::SetWorkingDevice(const DeviceInfo& device) {
    std::lock_guard lock(mutex);
    workingDevice = device;
    NIVRA_LOG_INFO("DeviceTuneUpController::SetWorkingDevice: Working deviceId: {}, type: {}", workingDevice.id,
                   static_cast<int>(type));
    AdjustPair("DeviceTuneUpController::SetWorkingDevice: Failed to adjust nivra device volume, type: {}");
}

void DeviceTuneUpController::AdjustPair(const char* warning) {
    if (audioApiHelper->GetNivraDevice(type, nivraDevice)) {
        HandleVolumeChange(workingDevice.id, audioApiHelper->GetDeviceVolumeScalarValue(type, workingDevice.id),
                           false);
    } else {
        nivraDevice.id.clear();
        NIVRA_LOG_WARN(fmt::runtime(warning), static_cast<int>(type));
    }
    DropLocksOutsideThePair();
}

void DeviceTuneUpController::DropLocksOutsideThePair() {
    // Changes are looked at only for the pair: a lock on an endpoint that left it
    // would hold nothing, and would come back to life if the endpoint returned.
    for (auto locked = lockedVolumes.begin(); locked != lockedVolumes.end();) {
        if (IsOfPair(locked->first)) {
            ++locked;
            continue;
        }
        NIVRA_LOG_WARN("DeviceTuneUpController::DropLocksOutsideThePair: Volume change prevention dropped, the device "
                       "is neither the working nor the nivra device any more. DeviceId: {}, volume: {}, type: {}",
                       locked->first, locked->second, static_cast<int>(type));
        locked = lockedVolumes.erase(locked);
    }
}

bool DeviceTuneUpController::IsOfPair(const std::string& deviceId) const {
    return !deviceId.empty() && (deviceId == nivraDevice.id || deviceId == workingDevice.id);
}

bool DeviceTuneUpController::DeviceVolumeChanged(const std::string& deviceId, float volume, bool ownChange) {
    std::lock_guard lock(mutex);
    return HandleVolumeChange(deviceId, volume, ownChange);
}

bool DeviceTuneUpController::HandleVolumeChange(const std::string& deviceId, float volume, bool ownChange) {
    if (!IsOfPair(deviceId)) {
        return true;
    }
    float v = RoundToDecimals(volume, 3);
    const bool isVirtual = deviceId == nivraDevice.id;
    const std::string& otherId = isVirtual ? workingDevice.id : nivraDevice.id;
    const float h = RoundToDecimals(audioApiHelper->GetDeviceVolumeScalarValue(type, otherId), 3);
    NIVRA_LOG_INFO("[VOLUME_CHANGED]: DeviceTuneUpController::DeviceVolumeChanged: {} device volume changed. "
                   "DeviceId: {}, Volume: {}, OtherDeviceId: {}, OtherDeviceVolume: {}, Type: {}",
                   isVirtual ? "Nivra" : "Working", deviceId, v, otherId, h, static_cast<int>(type));

    const auto locked = lockedVolumes.find(deviceId);
    if (locked != lockedVolumes.end()) {
        NIVRA_LOG_INFO("DeviceTuneUpController::DeviceVolumeChanged: Volume change is locked for device: {}",
                       deviceId);
        if (ownChange) {
            NIVRA_LOG_INFO("DeviceTuneUpController::DeviceVolumeChanged: Volume changed by Nivra. Updating locked "
                           "device volume: {}",
                           v);
            locked->second = v;
        } else {
            NIVRA_LOG_INFO("DeviceTuneUpController::DeviceVolumeChanged: Volume changed, New volume {}. Restoring "
                           "locked device volume: {},",
                           volume, locked->second);
            SetVolume(deviceId, locked->second);
        }
        return true;
    }
    if (ownChange) {
        NIVRA_LOG_INFO("DeviceTuneUpController::DeviceVolumeChanged: Volume changed by Nivra.");
        return true;
    }
    if (volumeMappingMode == 0 || otherId.empty()) {
        return true;
    }
    if (isVirtual && IsMicrophone(type) && v < kMinimumMappedMicrophoneVolume) {
        v = kMinimumMappedMicrophoneVolume;
    }
    if (std::fabs(v - h) <= kMappingTolerance) {
        return true;
    }
    SetVolume(otherId, v);
    return true;
}

bool DeviceTuneUpController::SetVolume(const std::string& deviceId, float volume) {
    const GUID context = GetAppContextGUID();
    return audioApiHelper->SetDeviceVolume(type, deviceId, volume, &context);
}

bool DeviceTuneUpController::PreventVolumeExternalChange(const std::string& deviceId, float volume) {
    std::lock_guard lock(mutex);
    NIVRA_LOG_INFO("DeviceTuneUpController::PreventVolumeExternalChange: Preventing volume change for device: {}, "
                   "volume: {}",
                   deviceId, volume);
    // Changes are looked at only for the pair, so a lock on any other endpoint
    // would never be restored.
    if (!IsOfPair(deviceId)) {
        NIVRA_LOG_ERROR("DeviceTuneUpController::PreventVolumeExternalChange: Device is neither the working nor the "
                        "nivra device, the lock would never act. DeviceId: {}, type: {}",
                        deviceId, static_cast<int>(type));
        return false;
    }
    if (!SetVolume(deviceId, volume)) {
        NIVRA_LOG_ERROR("DeviceTuneUpController::PreventVolumeExternalChange:Failed to set initial device volume. "
                        "DeviceId: {}, volume: {}",
                        deviceId, volume);
        return false;
    }
    lockedVolumes[deviceId] = volume;
    return true;
}

void DeviceTuneUpController::DisableVolumeChangePrevention(const std::string& deviceId, float volume) {
    std::lock_guard lock(mutex);
    NIVRA_LOG_INFO("DeviceTuneUpController::DisableVolumeChangePrevention: Disabling volume change prevention for "
                   "device: {}, volume: {}",
                   deviceId, volume);
    const auto locked = lockedVolumes.find(deviceId);
    if (locked == lockedVolumes.end()) {
        NIVRA_LOG_WARN("DeviceTuneUpController::DisableVolumeChangePrevention: Volume change prevention is not "
                          "enabled for device: {}, volume: {}",
                          deviceId, volume);
        return;
    }
    lockedVolumes.erase(locked);
    if (!SetVolume(deviceId, volume)) {
        NIVRA_LOG_ERROR("DeviceTuneUpController::DisableVolumeChangePrevention: Failed to set device volume: {}, "
                        "volume: {}",
                        deviceId, volume);
    }
}

}  // namespace Nivra::AudioDM
