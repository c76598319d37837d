#pragma once
// The device operations of the Core Audio helper that name no Windows object:
// defaults, device lists, sessions by endpoint id, the virtual endpoints, volume
// and mute. Ids are UTF-8 endpoint ids.
//
// Threads: any thread, also concurrently; nothing is shared between calls.
#include "Definitions/Definitions.h"

#include <guiddef.h>

#include <list>
#include <memory>
#include <string>
#include <utility>

namespace Nivra::AudioDM {

using StreamInfoList = std::list<std::shared_ptr<StreamInfo>>;

class IAudioApiHelper {
public:
    virtual ~IAudioApiHelper() = default;

    virtual bool SetDefaultMicrophone(const std::string& deviceId) = 0;
    virtual bool SetDefaultSpeaker(const std::string& deviceId) = 0;
    virtual bool GetDeviceTypeById(const std::string& deviceId, AudioDeviceType& type) = 0;
    virtual bool FetchDefaultDevice(AudioDeviceType type, std::string& deviceId) = 0;
    virtual bool GetMicrophoneDevices(DeviceMap& devices) = 0;
    virtual bool GetSpeakerDevices(DeviceMap& devices) = 0;
    virtual bool FetchDeviceStreamsById(const std::string& deviceId, StreamInfoList& streams) = 0;
    // {success, virtual}; virtual means something only on success.
    virtual std::pair<bool, bool> IsNivraDevice(AudioDeviceType type, const std::string& deviceId) = 0;
    virtual bool SetNivraDeviceEnabled(AudioDeviceType type, const std::string& deviceId) = 0;
    virtual bool ChangeDeviceMuteState(AudioDeviceType type, const std::string& deviceId, bool mute) = 0;
    // The context goes to Windows unchanged (null for none).
    virtual bool SetDeviceVolume(AudioDeviceType type, const std::string& deviceId, float level,
                                 const GUID* eventContext) = 0;
    virtual bool GetNivraDevice(AudioDeviceType type, DeviceInfo& info) = 0;
    // Rounded to 3 decimals; 0.0 when it cannot be read.
    virtual float GetDeviceVolumeScalarValue(AudioDeviceType type, const std::string& deviceId) = 0;
};

}  // namespace Nivra::AudioDM
