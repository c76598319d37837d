#pragma once
// Ties the working endpoint of one type to the virtual endpoint of that type:
// locked volumes are set back after changes by others, and in mapping mode a
// volume change of one endpoint of the pair is mirrored to the other. Volumes the
// controller sets carry the process's application context, so that their
// notifications come back as the addon's own.
//
// Threads: volume changes arrive on the volume queue's worker, the other
// operations on the JavaScript thread; one mutex covers each whole operation.
#include "IDeviceTuneUpController.h"
#include "win/IAudioApiHelper.h"

#include <map>
#include <mutex>

namespace Nivra::AudioDM {

class DeviceTuneUpController : public IDeviceTuneUpController {
public:
    // Empty when the helper is.
    static std::shared_ptr<DeviceTuneUpController> Create(const std::shared_ptr<IAudioApiHelper>& audioApiHelper,
                                                          AudioDeviceType type);
    DeviceTuneUpController(std::shared_ptr<IAudioApiHelper> audioApiHelper, AudioDeviceType type);

    void UpdateVolumeMappingMode(std::uint8_t mode) override;
    void SetWorkingDevice(const DeviceInfo& device) override;
    bool DeviceVolumeChanged(const std::string& deviceId, float volume, bool ownChange) override;
    bool PreventVolumeExternalChange(const std::string& deviceId, float volume) override;
    void DisableVolumeChangePrevention(const std::string& deviceId, float volume) override;

    // Brings the pair in line when both endpoints are known.
    void SyncDeviceVolumes();

private:
    // The callers hold the mutex.
    void SyncPair();
    // Refreshes the virtual endpoint, brings the pair in line and drops the locks
    // that the pair no longer covers.
    void AdjustPair(const char* warning);
    void DropLocksOutsideThePair();
    bool HandleVolumeChange(const std::string& deviceId, float volume, bool ownChange);
    bool SetVolume(const std::string& deviceId, float volume);
    bool IsOfPair(const std::string& deviceId) const;

    std::shared_ptr<IAudioApiHelper> audioApiHelper;
    AudioDeviceType type;
    std::uint8_t volumeMappingMode = 0;
    DeviceInfo workingDevice;
    DeviceInfo nivraDevice;
    std::map<std::string, float> lockedVolumes;
    std::mutex mutex;
};

}  // namespace Nivra::AudioDM
