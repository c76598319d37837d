#pragma once
// The functions behind the JavaScript interface: they own the one process-wide
// audio service, start and stop the addon's logging, answer NotInitialized while
// no service exists and write the report file "dm_reporting.txt".
//
// Threads: the JavaScript thread only, so the service pointer needs no lock. The
// service's threads reach JavaScript only through the callbacks of Initialize.
#include "IAudioService.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Nivra::AudioDM {

AudioDMErr Initialize(const AudioDMConfig& config, const ClientsChangeCallback& clientsChanged,
                      const DeviceListChangeCallback& deviceListChanged);
AudioDMErr Destroy();
AudioDMErr CollectReportingData(const std::string& reportingFolder);

AudioDMErr ConfigureNivraDevice(AudioDeviceType type, bool load,
                                const std::shared_ptr<Utils::AudioSampleSpec>& sampleSpec,
                                const ConfigureErrorCallback& errorCallback);
AudioDMErr ChangeMuteState(AudioDeviceType type, const std::string& deviceId, bool mute);
AudioDMErr SetDefaultAudioDevice(AudioDeviceType type, const std::string& deviceId);
AudioDMErr SetDeviceVolume(AudioDeviceType type, const std::string& deviceId, float volume);
AudioDMErr GetDeviceVolume(AudioDeviceType type, const std::string& deviceId, float& volume);
AudioDMErr ChangeVolumeMappingDevice(AudioDeviceType type, const std::string& deviceId);
AudioDMErr SetVolumeMappingMode(AudioDeviceType type, std::uint8_t mode);
AudioDMErr PreventVolumeExternalChange(AudioDeviceType type, const std::string& deviceId, float volume);
void DisableVolumeChangePrevention(AudioDeviceType type, const std::string& deviceId, float volume);

// Writes text to path as the report file holds it: every "\n" as CR LF. False, after
// an error line, when the file cannot be opened, written or closed.
bool WriteReportFile(const std::string& path, const std::string& text);

}  // namespace Nivra::AudioDM
