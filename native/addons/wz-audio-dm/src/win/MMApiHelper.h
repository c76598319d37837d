#pragma once
// The one place where the device manager talks to Core Audio, the audio policy
// configuration and the Configuration Manager. Every operation makes the Windows
// objects it needs and lets them go, or hands them out in shared pointers; the only
// state is the last good record of each listed endpoint, which stands in for an
// endpoint whose properties or state cannot be read for a moment. Failures are
// logged and answered with false, an empty value or a null pointer; nothing throws.
//
// Threads: any thread, also concurrently. Each operation that calls COM first
// initialises it on the calling thread (multithreaded apartment), except
// IsSessionActive, whose callers have done so.
#include "win/IMMApiHelper.h"

#include <propsys.h>

#include <map>
#include <mutex>
#include <string>

namespace Nivra::AudioDM {

struct IPolicyConfig;

class MMApiHelper : public IMMApiHelper {
public:
    static std::shared_ptr<MMApiHelper> Create();
    ~MMApiHelper() override = default;

    bool SetDefaultMicrophone(const std::string& deviceId) override;
    bool SetDefaultSpeaker(const std::string& deviceId) override;
    IMMDeviceEnumeratorPtr RegisterEndpointNotificationCallback(const IMMNotificationClientPtr& client) override;
    bool UnregisterEndpointNotificationCallback(const IMMNotificationClientPtr& client,
                                                const IMMDeviceEnumeratorPtr& enumerator) override;
    IAudioSessionManager2Ptr RegisterAudioStreamNotificationCallback(
        IMMDevice* device, const IAudioSessionNotificationHandlerPtr& handler) override;
    bool UnregisterStreamNotificationCallback(const IAudioSessionManager2Ptr& manager,
                                              const IAudioSessionNotificationHandlerPtr& handler) override;
    std::pair<bool, IMMDevicePtr> GetDevice(const std::string& deviceId) override;
    std::pair<bool, std::vector<IAudioSessionControlPtr>> GetSessionControls(
        const IAudioSessionManager2Ptr& manager) override;
    bool RegisterForAudioStreamEvent(const IAudioSessionControlPtr& control,
                                     const IAudioSessionEventsHandlerPtr& handler) override;
    bool UnregisterFromAudioStreamEvent(const IAudioSessionControlPtr& control,
                                        const IAudioSessionEventsHandlerPtr& handler) override;
    IAudioEndpointVolumePtr RegisterForAudioEndpointVolumeEvent(
        const std::string& deviceId, const IAudioEndpointVolumeCallbackHandlerPtr& handler) override;
    bool UnregisterFromAudioEndpointVolumeEvent(const IAudioEndpointVolumePtr& volume,
                                                const IAudioEndpointVolumeCallbackHandlerPtr& handler) override;
    std::pair<HRESULT, std::shared_ptr<StreamInfo>> GetSessionInfo(const std::string& deviceId,
                                                                   const IAudioSessionControlPtr& control) override;
    bool IsSessionActive(const IAudioSessionControlPtr& control) override;
    bool GetDeviceTypeById(const std::string& deviceId, AudioDeviceType& type) override;
    bool FetchDefaultDevice(AudioDeviceType type, std::string& deviceId) override;
    bool GetMicrophoneDevices(DeviceMap& devices) override;
    bool GetSpeakerDevices(DeviceMap& devices) override;
    bool FetchDeviceStreamsById(const std::string& deviceId, StreamInfoList& streams) override;
    std::pair<bool, bool> IsNivraDevice(AudioDeviceType type, const std::string& deviceId) override;
    bool SetNivraDeviceEnabled(AudioDeviceType type, const std::string& deviceId) override;
    bool ChangeDeviceMuteState(AudioDeviceType type, const std::string& deviceId, bool mute) override;
    bool SetDeviceVolume(AudioDeviceType type, const std::string& deviceId, float level,
                         const GUID* eventContext) override;
    bool GetNivraDevice(AudioDeviceType type, DeviceInfo& info) override;
    float GetDeviceVolumeScalarValue(AudioDeviceType type, const std::string& deviceId) override;

private:
    IMMDeviceEnumeratorPtr GetDeviceEnumerator();
    std::pair<bool, std::vector<IMMDevicePtr>> GetDevices(AudioDeviceType type);
    bool GetDevicesByType(AudioDeviceType type, DeviceMap& devices);
    // Usable: the record is built; Skipped: the endpoint is not listed (inactive and
    // not ours); Failed: a read failed (id is set when it could be read). complete
    // is cleared when the record was built without the endpoint's data flow.
    enum class DeviceRead { Usable, Skipped, Failed };
    DeviceRead ReadDeviceInfo(const IMMDevicePtr& device, DeviceInfo& info, bool& complete);
    std::shared_ptr<IPropertyStore> GetDevicePropertyStore(const IMMDevicePtr& device);
    bool GetDeviceState(const IMMDevicePtr& device, DeviceState& state);
    bool GetDeviceType(const IMMDevicePtr& device, AudioDeviceType& type);
    std::shared_ptr<IPolicyConfig> GetPolicyConfig();
    bool SetDefaultAudioDevice(const std::string& deviceId);
    bool GetDeviceStateById(const std::string& deviceId, DeviceState& state);
    bool IsDeviceMuted(const IMMDevicePtr& device);
    IAudioEndpointVolumePtr GetDeviceVolumeControl(const IMMDevicePtr& device);
    IAudioEndpointVolumePtr GetDeviceVolumeControlById(const std::string& deviceId);
    bool SetDeviceMuteState(const IMMDevicePtr& device, AudioDeviceType type, bool mute);

    struct LastGood {
        AudioDeviceType type;
        DeviceInfo info;
    };
    std::mutex m_lastGoodMutex;
    std::map<std::string, LastGood> m_lastGood;
};

}  // namespace Nivra::AudioDM
