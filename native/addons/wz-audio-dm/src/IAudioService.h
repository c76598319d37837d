#pragma once
// The one service object behind the facade.
//
// Threads: every operation on the JavaScript thread.
#include "Definitions/Definitions.h"
#include "IDeviceContainer.h"
#include "INivraStreamContainer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace Nivra::AudioDM {

// Never called: the virtual device reports no errors back.
using ConfigureErrorCallback = std::function<void(AudioDeviceType, AudioDMErr)>;

class IAudioService {
public:
    virtual ~IAudioService() = default;
    virtual AudioDMErr Init(const AudioDMConfig& config, const ClientsChangeCallback& clientsChanged,
                            const DeviceListChangeCallback& deviceListChanged) = 0;
    virtual void Destroy() = 0;
    virtual AudioDMErr SetupNivraDevice(AudioDeviceType type, bool load,
                                        const std::shared_ptr<Utils::AudioSampleSpec>& sampleSpec,
                                        const ConfigureErrorCallback& errorCallback) = 0;
    virtual AudioDMErr ChangeMuteState(AudioDeviceType type, const std::string& deviceId, bool mute) = 0;
    virtual AudioDMErr SetDefaultDevice(AudioDeviceType type, const std::string& deviceId) = 0;
    virtual AudioDMErr SetDeviceVolume(AudioDeviceType type, const std::string& deviceId, float volume) = 0;
    virtual AudioDMErr GetDeviceVolume(AudioDeviceType type, const std::string& deviceId, float& volume) = 0;
    virtual AudioDMErr SetVolumeMappingDevice(AudioDeviceType type, const std::string& deviceId) = 0;
    virtual AudioDMErr SetVolumeMappingMode(AudioDeviceType type, std::uint8_t mode) = 0;
    virtual AudioDMErr PreventVolumeExternalChange(AudioDeviceType type, const std::string& deviceId,
                                                   float volume) = 0;
    virtual void DisableVolumeChangePrevention(AudioDeviceType type, const std::string& deviceId, float volume) = 0;
    virtual std::ostream& Print(std::ostream& out) = 0;
};

}  // namespace Nivra::AudioDM
