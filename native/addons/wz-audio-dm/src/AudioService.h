#pragma once
// Starts and stops the device manager's components in a fixed order, relays the
// device-list and stream-client changes to JavaScript, and forwards every other
// request to the component that does the work.
//
// Threads: the operations run on the JavaScript thread. Changes arrive on the
// event handler's worker and are applied one at a time on asyncInvokeInternal's
// worker; the JavaScript callbacks are called only on asyncInvokeApi's worker.
// Every callback and queued task holds the service weakly.
#include "IAsyncInvokeFactory.h"
#include "IAudioService.h"
#include "IDeviceManager.h"
#include "IDeviceSettingsAdjuster.h"
#include "IEventHandler.h"
#include "INivraDeviceConfigurator.h"
#include "INivraStreamManager.h"
#include "NonCopyable.h"

#include <atomic>

namespace Nivra::AudioDM {

class AudioService : public IAudioService,
                     Utils::NonCopyable,
                     Utils::NonMovable,
                     public std::enable_shared_from_this<AudioService> {
public:
    // Empty when any part is.
    static std::shared_ptr<AudioService> Create(const INivraStreamManagerPtr& nivraStreamManager,
                                                const IDeviceManagerPtr& deviceManager,
                                                const INivraDeviceConfiguratorPtr& nivraDeviceConfigurator,
                                                const IDeviceSettingsAdjusterPtr& deviceSettingsAdjuster,
                                                const IEventHandlerPtr& eventHandler,
                                                const IAsyncInvokeFactoryPtr& asyncInvokeFactory);
    AudioService(INivraStreamManagerPtr nivraStreamManager, IDeviceManagerPtr deviceManager,
                 INivraDeviceConfiguratorPtr nivraDeviceConfigurator, IDeviceSettingsAdjusterPtr deviceSettingsAdjuster,
                 IEventHandlerPtr eventHandler, IAsyncInvokeFactoryPtr asyncInvokeFactory);
    // Releases the members only: the facade calls Destroy first.
    ~AudioService() override = default;

    AudioDMErr Init(const AudioDMConfig& config, const ClientsChangeCallback& clientsChanged,
                    const DeviceListChangeCallback& deviceListChanged) override;
    void Destroy() override;
    AudioDMErr SetupNivraDevice(AudioDeviceType type, bool load,
                                const std::shared_ptr<Utils::AudioSampleSpec>& sampleSpec,
                                const ConfigureErrorCallback& errorCallback) override;
    AudioDMErr ChangeMuteState(AudioDeviceType type, const std::string& deviceId, bool mute) override;
    AudioDMErr SetDefaultDevice(AudioDeviceType type, const std::string& deviceId) override;
    AudioDMErr SetDeviceVolume(AudioDeviceType type, const std::string& deviceId, float volume) override;
    AudioDMErr GetDeviceVolume(AudioDeviceType type, const std::string& deviceId, float& volume) override;
    AudioDMErr SetVolumeMappingDevice(AudioDeviceType type, const std::string& deviceId) override;
    AudioDMErr SetVolumeMappingMode(AudioDeviceType type, std::uint8_t mode) override;
    AudioDMErr PreventVolumeExternalChange(AudioDeviceType type, const std::string& deviceId,
                                           float volume) override;
    void DisableVolumeChangePrevention(AudioDeviceType type, const std::string& deviceId, float volume) override;
    std::ostream& Print(std::ostream& out) override;

private:
    using Weak = std::weak_ptr<AudioService>;

    // asyncInvokeInternal's worker.
    void TriggerStreamClientsChange(AudioDeviceType type, const std::vector<ClientAppInfo>& clients,
                                    const ClientsChangeCallback& clientsChanged);
    void ApplyDeviceListChange(AudioDeviceType type, const DeviceMap& devices);
    void Release();

    IAsyncInvokeFactoryPtr asyncInvokeFactory;
    INivraStreamManagerPtr nivraStreamManager;
    IDeviceManagerPtr deviceManager;
    INivraDeviceConfiguratorPtr nivraDeviceConfigurator;
    IDeviceSettingsAdjusterPtr deviceSettingsAdjuster;
    IEventHandlerPtr eventHandler;
    std::shared_ptr<AudioServiceQueue> asyncInvokeApi;
    std::shared_ptr<AudioServiceQueue> asyncInvokeInternal;
    std::atomic<bool> initialized{false};
};

}  // namespace Nivra::AudioDM
