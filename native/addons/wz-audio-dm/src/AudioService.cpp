#include "AudioService.h"

#include "Logging/Logging.h"

#include <sstream>

namespace Nivra::AudioDM {

std::shared_ptr<AudioService> AudioService::Create(const INivraStreamManagerPtr& nivraStreamManager,
                                                   const IDeviceManagerPtr& deviceManager,
                                                   const INivraDeviceConfiguratorPtr& nivraDeviceConfigurator,
                                                   const IDeviceSettingsAdjusterPtr& deviceSettingsAdjuster,
                                                   const IEventHandlerPtr& eventHandler,
                                                   const IAsyncInvokeFactoryPtr& asyncInvokeFactory) {
    if (!nivraStreamManager || !deviceManager || !nivraDeviceConfigurator || !deviceSettingsAdjuster ||
        !eventHandler || !asyncInvokeFactory) {
        NIVRA_LOG_ERROR("AudioService::Create: deviceManager, nivraStreamManager, nivraDeviceConfigurator, "
                        "deviceSettingsAdjuster, eventHandler or  asyncInvokeFactory are null.");
        return nullptr;
    }
    return std::make_shared<AudioService>(nivraStreamManager, deviceManager, nivraDeviceConfigurator,
                                          deviceSettingsAdjuster, eventHandler, asyncInvokeFactory);
}

AudioService::AudioService(INivraStreamManagerPtr nivraStreamManager, IDeviceManagerPtr deviceManager,
                           INivraDeviceConfiguratorPtr nivraDeviceConfigurator,
                           IDeviceSettingsAdjusterPtr deviceSettingsAdjuster, IEventHandlerPtr eventHandler,
                           IAsyncInvokeFactoryPtr asyncInvokeFactory)
    : asyncInvokeFactory(std::move(asyncInvokeFactory)),
      nivraStreamManager(std::move(nivraStreamManager)),
      deviceManager(std::move(deviceManager)),
      nivraDeviceConfigurator(std::move(nivraDeviceConfigurator)),
      deviceSettingsAdjuster(std::move(deviceSettingsAdjuster)),
      eventHandler(std::move(eventHandler)) {}

AudioDMErr AudioService::Init(const AudioDMConfig& config, const ClientsChangeCallback& clientsChanged,
                              const DeviceListChangeCallback& deviceListChanged) {
    if (initialized) {
        NIVRA_LOG_ERROR("AudioService::Init: already initialized.");
        return AudioDMErr::InitializationFailed;
    }
    asyncInvokeApi = asyncInvokeFactory->Create();
    if (!asyncInvokeApi) {
        NIVRA_LOG_ERROR("AudioService::Init: asyncInvokeApi creation failed.");
        Release();
        return AudioDMErr::InitializationFailed;
    }
    asyncInvokeInternal = asyncInvokeFactory->Create();
    if (!asyncInvokeInternal) {
        NIVRA_LOG_ERROR("AudioService::Init: asyncInvokeInternal creation failed.");
        Release();
        return AudioDMErr::InitializationFailed;
    }
    AudioDMErr result = nivraDeviceConfigurator->Initialize();
    if (result != AudioDMErr::NoError) {
        Release();
        return result;
    }
    const Weak weak = weak_from_this();

    // Runs on asyncInvokeInternal's worker, inside HandleDeviceListChanges.
    result = deviceManager->Init(
        [weak, deviceListChanged](AudioDeviceType type, const std::vector<AudioDeviceInfo>& devices) {
            const auto service = weak.lock();
            if (!service) {
                return;
            }
            service->asyncInvokeApi->Invoke(
                [deviceListChanged, type, devices](const Weak&) {
                    if (deviceListChanged) {
                        deviceListChanged(type, devices);
                    }
                },
                weak);
        });
    if (result != AudioDMErr::NoError) {
        Release();
        return result;
    }
    result = nivraStreamManager->Init(
        [weak, clientsChanged](AudioDeviceType type, const std::vector<ClientAppInfo>& clients) {
            if (const auto service = weak.lock()) {
                service->TriggerStreamClientsChange(type, clients, clientsChanged);
            }
        });
    if (result != AudioDMErr::NoError) {
        Release();
        return result;
    }

    eventHandler->SetConfiguration(config);
    // Runs on the event handler's worker.
    eventHandler->SetDeviceListChangeCallback([weak](AudioDeviceType type, const DeviceMap& devices) {
        if (const auto service = weak.lock()) {
            service->asyncInvokeInternal->Invoke(
                [type, devices](const Weak& task) {
                    if (const auto target = task.lock()) {
                        target->ApplyDeviceListChange(type, devices);
                    }
                },
                weak);
        }
    });
    eventHandler->SetStreamChangeCallback([weak](AudioDeviceType type, const StreamInfoList& streams) {
        if (const auto service = weak.lock()) {
            service->asyncInvokeInternal->Invoke(
                [type, streams](const Weak& task) {
                    if (const auto target = task.lock()) {
                        target->nivraStreamManager->HandleStreamListChanges(type, streams);
                    }
                },
                weak);
        }
    });
    if (!eventHandler->StartMonitor()) {
        Release();
        return AudioDMErr::InitializationFailed;
    }
    initialized = true;
    return AudioDMErr::NoError;
}

void AudioService::ApplyDeviceListChange(AudioDeviceType type, const DeviceMap& devices) {
    deviceManager->HandleDeviceListChanges(type, devices);
    // The virtual devices are revisited on every update, changed or not.
    for (const auto& [id, device] : devices) {
        if (device && device->isNivra) {
            nivraDeviceConfigurator->EnableNivraDevice(type, id, device->deviceState != DeviceState::Disabled);
        }
    }
}

void AudioService::TriggerStreamClientsChange(AudioDeviceType type, const std::vector<ClientAppInfo>& clients,
                                              const ClientsChangeCallback& clientsChanged) {
    if (clients.empty()) {
        NIVRA_LOG_INFO("AudioService::TriggerStreamClientsChange: type: {}, Empty list", static_cast<int>(type));
    } else {
        std::ostringstream text;
        for (const ClientAppInfo& client : clients) {
            float volume = 0.0f;
            deviceSettingsAdjuster->GetVolume(type, client.deviceId, volume);
            text << "\n{pid: " << client.pid << ", actualPids: " << client.actualPids << ", appName: " << client.appName
                 << ", deviceId: " << client.deviceId << ", volume: " << volume << "}";
        }
        NIVRA_LOG_INFO("AudioService::TriggerStreamClientsChange: type: {}{}", static_cast<int>(type), text.str());
    }
    asyncInvokeApi->Invoke(
        [clientsChanged, type, clients](const Weak&) {
            if (clientsChanged) {
                clientsChanged(type, clients);
            }
        },
        weak_from_this());
}

void AudioService::Release() {
    if (eventHandler) {
        eventHandler->StopMonitor();
    }
    if (nivraDeviceConfigurator) {
        nivraDeviceConfigurator->Uninitialize();
    }
    // Each queue joins its worker as it goes; waiting tasks are discarded.
    asyncInvokeInternal.reset();
    asyncInvokeApi.reset();
}

void AudioService::Destroy() {
    NIVRA_LOG_INFO("AudioService::Destroy.");
    if (!initialized) {
        NIVRA_LOG_WARN("AudioService::Destroy: Not initialized.");
        return;
    }
    Release();
    initialized = false;
}

AudioDMErr AudioService::SetupNivraDevice(AudioDeviceType type, bool load,
                                          const std::shared_ptr<Utils::AudioSampleSpec>& /*sampleSpec*/,
                                          const ConfigureErrorCallback& /*errorCallback*/) {
    if (!initialized) {
        NIVRA_LOG_WARN("AudioService::SetupNivraDevice: Not initialized.");
        return AudioDMErr::NotInitialized;
    }
    return nivraDeviceConfigurator->ConfigureNivraDevice(type, load);
}

AudioDMErr AudioService::ChangeMuteState(AudioDeviceType type, const std::string& deviceId, bool mute) {
    if (!initialized) {
        NIVRA_LOG_WARN("AudioService::ChangeMuteState: Not initialized.");
        return AudioDMErr::NotInitialized;
    }
    return deviceSettingsAdjuster->ChangeMuteState(type, deviceId, mute);
}

AudioDMErr AudioService::SetDefaultDevice(AudioDeviceType type, const std::string& deviceId) {
    if (!initialized) {
        NIVRA_LOG_WARN("AudioService::SetDefaultDevice: Not initialized. type: {}, deviceId: {}",
                          static_cast<int>(type), deviceId);
        return AudioDMErr::NotInitialized;
    }
    return deviceManager->SetDefaultDevice(type, deviceId);
}

AudioDMErr AudioService::SetDeviceVolume(AudioDeviceType type, const std::string& deviceId, float volume) {
    if (!initialized) {
        NIVRA_LOG_WARN("AudioService::SetDeviceVolume: Not initialized.");
        return AudioDMErr::NotInitialized;
    }
    return deviceSettingsAdjuster->SetVolume(type, deviceId, volume);
}

AudioDMErr AudioService::GetDeviceVolume(AudioDeviceType type, const std::string& deviceId, float& volume) {
    if (!initialized) {
        NIVRA_LOG_WARN("AudioService::GetDeviceVolume: Not initialized.");
        return AudioDMErr::NotInitialized;
    }
    return deviceSettingsAdjuster->GetVolume(type, deviceId, volume);
}

AudioDMErr AudioService::SetVolumeMappingDevice(AudioDeviceType type, const std::string& deviceId) {
    if (!initialized) {
        NIVRA_LOG_WARN("AudioService::SetVolumeMappingDevice: Not initialized.");
        return AudioDMErr::NotInitialized;
    }
    DeviceInfo device;
    if (deviceManager->GetWorkingDevice(type, deviceId, device) != AudioDMErr::NoError) {
        return AudioDMErr::DeviceError;
    }
    return deviceSettingsAdjuster->SetWorkingDevice(type, device);
}

AudioDMErr AudioService::SetVolumeMappingMode(AudioDeviceType type, std::uint8_t mode) {
    if (!initialized) {
        NIVRA_LOG_WARN("AudioService::SetVolumeMappingMode: Not initialized.");
        return AudioDMErr::NotInitialized;
    }
    nivraDeviceConfigurator->SetVolumeControlMode(type, mode);
    return deviceSettingsAdjuster->UpdateVolumeMappingMode(type, mode);
}

AudioDMErr AudioService::PreventVolumeExternalChange(AudioDeviceType type, const std::string& deviceId,
                                                     float volume) {
    if (!initialized) {
        NIVRA_LOG_WARN("AudioService::PreventVolumeExternalChange: Not initialized.");
        return AudioDMErr::NotInitialized;
    }
    return deviceSettingsAdjuster->PreventVolumeExternalChange(type, deviceId, volume);
}

void AudioService::DisableVolumeChangePrevention(AudioDeviceType type, const std::string& deviceId, float volume) {
    if (!initialized) {
        NIVRA_LOG_WARN("AudioService::DisableVolumeChangePrevention: Not initialized.");
        return;
    }
    deviceSettingsAdjuster->DisableVolumeChangePrevention(type, deviceId, volume);
}

std::ostream& AudioService::Print(std::ostream& out) {
    if (!initialized) {
        out << "AudioService is not initialized\n";
        return out;
    }
    out << "--- AudioService ---\n";
    nivraStreamManager->Print(out);
    deviceManager->Print(out);
    nivraDeviceConfigurator->Print(out);
    eventHandler->Print(out);
    return out;
}

}  // namespace Nivra::AudioDM
