#include "AudioServiceFactory.h"

#include "AsyncInvokeFactory.h"
#include "DefaultDevice.h"
#include "DeviceContainer.h"
#include "DeviceManager.h"
#include "DeviceSettingsAdjuster.h"
#include "EventHandler.h"
#include "Logging/Logging.h"
#include "NivraBUS.h"
#include "NivraDeviceConfigurator.h"
#include "NivraStreamContainer.h"
#include "NivraStreamManager.h"
#include "ParallelUtils/AsyncInvoke.h"
#include "win/AudioEndpointVolumeCallbackHandlerFactory.h"
#include "win/AudioSessionEventsHandlerFactory.h"
#include "win/AudioSessionNotificationHandlerFactory.h"
#include "win/MMApiHelper.h"
#include "win/MMNotificationHandler.h"

#include <exception>

namespace Nivra::AudioDM {

namespace {

constexpr std::size_t kEventQueueBound = 65535;

std::shared_ptr<EventQueue> CreateEventQueue() {
    try {
        return std::make_shared<Utils::AsyncInvoke<unsigned int, kEventQueueBound>>("dm-events");
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("AudioServiceFactory::CreateAudioService: Event queue creation failed: {}", e.what());
        return nullptr;
    }
}

}  // namespace

std::shared_ptr<AudioService> CreateAudioService() {
    const auto mmApiHelper = MMApiHelper::Create();
    if (!mmApiHelper) {
        NIVRA_LOG_ERROR("AudioServiceFactory::CreateAudioService: MMApiHelper creation failed");
        return nullptr;
    }
    const auto spkDevices = DeviceContainer::Create(AudioDeviceType::Speaker);
    const auto micDevices = DeviceContainer::Create(AudioDeviceType::Microphone);
    const auto defaultDevice = DefaultDevice::Create(mmApiHelper);
    const auto deviceManager = DeviceManager::Create(defaultDevice, micDevices, spkDevices);
    if (!deviceManager) {
        NIVRA_LOG_ERROR("AudioServiceFactory::CreateAudioService: DeviceManager creation failed");
        return nullptr;
    }
    const auto spkStreams = NivraStreamContainer::Create(AudioDeviceType::Speaker);
    const auto micStreams = NivraStreamContainer::Create(AudioDeviceType::Microphone);
    const auto streamManager = NivraStreamManager::Create(micStreams, spkStreams);
    if (!streamManager) {
        NIVRA_LOG_ERROR("AudioServiceFactory::CreateAudioService: NivraStreamManager creation failed");
        return nullptr;
    }
    const auto configurator = NivraDeviceConfigurator::Create(mmApiHelper, std::make_shared<NivraBUS>());
    if (!configurator) {
        NIVRA_LOG_ERROR("AudioServiceFactory::CreateAudioService: NivraDeviceConfigurator creation failed");
        return nullptr;
    }
    const auto settingsAdjuster = DeviceSettingsAdjuster::Create(mmApiHelper);
    if (!settingsAdjuster) {
        NIVRA_LOG_ERROR("AudioServiceFactory::CreateAudioService: DeviceSettingsAdjuster creation failed");
        return nullptr;
    }
    if (settingsAdjuster->Initialize() != AudioDMErr::NoError) {
        NIVRA_LOG_ERROR("AudioServiceFactory::CreateAudioService: DeviceSettingsAdjuster initialization failed");
        return nullptr;
    }
    const auto notificationHandler = MMNotificationHandler::Create();
    if (!notificationHandler) {
        NIVRA_LOG_ERROR("AudioServiceFactory::CreateAudioService: MMNotificationHandler creation failed");
        return nullptr;
    }
    const auto sessionNotificationFactory = std::make_shared<AudioSessionNotificationHandlerFactory>();
    const auto sessionEventsFactory = std::make_shared<AudioSessionEventsHandlerFactory>();
    const auto volumeFactory = std::make_shared<AudioEndpointVolumeCallbackHandlerFactory>();
    const auto eventQueue = CreateEventQueue();
    const auto eventHandler = EventHandler::Create(notificationHandler, sessionNotificationFactory,
                                                   sessionEventsFactory, volumeFactory, mmApiHelper, settingsAdjuster,
                                                   eventQueue);
    if (!eventHandler) {
        NIVRA_LOG_ERROR("AudioServiceFactory::CreateAudioService: EventHandler creation failed");
        return nullptr;
    }
    return AudioService::Create(streamManager, deviceManager, configurator, settingsAdjuster, eventHandler,
                                std::make_shared<AsyncInvokeFactory>());
}

}  // namespace Nivra::AudioDM
