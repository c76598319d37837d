#include "EventHandler.h"

#include "Logging/Logging.h"
#include "ParallelUtils/AsyncInvoke.h"
#include "win/AudioEndpointVolumeCallbackHandler.h"

namespace Nivra::AudioDM {
namespace {

using DeviceEvent = IMMNotificationHandler::DeviceEvent;
using StreamEvent = IAudioSessionNotificationHandler::StreamEvent;

int TypeNumber(AudioDeviceType type) { return static_cast<int>(type); }

const char* DeviceEventName(DeviceEvent event) {
    switch (event) {
        case DeviceEvent::Added:
            return "DeviceEvent::Added";
        case DeviceEvent::Removed:
            return "DeviceEvent::Removed";
        case DeviceEvent::Changed:
            return "DeviceEvent::Changed";
    }
    return "Unknown";
}

}  // namespace

std::shared_ptr<EventHandler> EventHandler::Create(
    const IMMNotificationHandlerPtr& notificationHandler,
    const IAudioSessionNotificationHandlerFactoryPtr& sessionNotificationHandlerFactory,
    const IAudioSessionEventsHandlerFactoryPtr& sessionEventsHandlerFactory,
    const IAudioEndpointVolumeCallbackHandlerFactoryPtr& volumeHandlerFactory,
    const std::shared_ptr<IMMApiHelper>& mmApiHelper, const std::shared_ptr<IDeviceSettingsAdjuster>& settingsAdjuster,
    const std::shared_ptr<EventQueue>& eventQueue) {
    if (!notificationHandler || !sessionNotificationHandlerFactory || !sessionEventsHandlerFactory ||
        !volumeHandlerFactory || !mmApiHelper || !settingsAdjuster || !eventQueue) {
        NIVRA_LOG_ERROR(
            " EventHandler::Create: IMMNotificationHandler, IAudioSessionNotificationHandlerFactory, "
            "IAudioSessionEventsHandlerFactory, IAudioEndpointVolumeCallbackHandlerFactory, IMMApiHelper, "
            "IDeviceSettingsAdjusterPtr or IAsyncInvoke are empty");
        return nullptr;
    }
    return std::make_shared<EventHandler>(notificationHandler, sessionNotificationHandlerFactory,
                                          sessionEventsHandlerFactory, volumeHandlerFactory, mmApiHelper,
                                          settingsAdjuster, eventQueue);
}

EventHandler::EventHandler(IMMNotificationHandlerPtr notificationHandler,
                           IAudioSessionNotificationHandlerFactoryPtr sessionNotificationHandlerFactory,
                           IAudioSessionEventsHandlerFactoryPtr sessionEventsHandlerFactory,
                           IAudioEndpointVolumeCallbackHandlerFactoryPtr volumeHandlerFactory,
                           std::shared_ptr<IMMApiHelper> mmApiHelper,
                           std::shared_ptr<IDeviceSettingsAdjuster> settingsAdjuster,
                           std::shared_ptr<EventQueue> eventQueue)
    : notificationHandler(std::move(notificationHandler)),
      mmApiHelper(std::move(mmApiHelper)),
      settingsAdjuster(std::move(settingsAdjuster)),
      sessionNotificationHandlerFactory(std::move(sessionNotificationHandlerFactory)),
      sessionEventsHandlerFactory(std::move(sessionEventsHandlerFactory)),
      volumeHandlerFactory(std::move(volumeHandlerFactory)),
      eventQueue(std::move(eventQueue)) {}

void EventHandler::Queue(std::function<void(EventHandler&)> task) {
    eventQueue->Invoke(
        [weakSelf = weak_from_this(), task = std::move(task)](const unsigned int&) {
            if (auto self = weakSelf.lock()) {
                task(*self);
            }
        },
        0);
}

void EventHandler::SetDeviceListChangeCallback(DeviceMapChangeCallback callback) {
    deviceListChangeCallback = std::move(callback);
    Queue([](EventHandler& self) {
        self.UpdateDeviceList(AudioDeviceType::Microphone);
        self.UpdateDeviceList(AudioDeviceType::Speaker);
    });
}

bool EventHandler::SetConfiguration(const AudioDMConfig& config) {
    configuration = config;
    return true;
}

void EventHandler::SetStreamChangeCallback(StreamChangeCallback callback) { streamChangeCallback = std::move(callback); }

void EventHandler::Print(std::ostream&) {}

bool EventHandler::StartMonitor() {
    NIVRA_LOG_INFO("EventHandler::StartMonitor: Start monitoring.");
    if (started) {
        NIVRA_LOG_WARN("EventHandler::StartMonitor: Already started");
        return false;
    }
    // Made before the start task, so that every volume handler receives it.
    volumeQueue = std::make_shared<VolumeQueueInvoke>("dm-volume");
    Queue([](EventHandler& self) {
        self.RegisterDeviceEvents();
        self.RegisterPerDeviceEvents(AudioDeviceType::Microphone);
        self.RegisterPerDeviceEvents(AudioDeviceType::Speaker);
    });
    started = true;
    return true;
}

bool EventHandler::StopMonitor() {
    if (!started) {
        NIVRA_LOG_WARN("EventHandler::StopMonitor: Not started");
        return false;
    }
    // No task runs while the registrations are taken down.
    eventQueue->Stop();
    if (volumeQueue) {
        volumeQueue->Stop();
    }
    if (endpointRegistration) {
        mmApiHelper->UnregisterEndpointNotificationCallback(notificationHandler, endpointRegistration);
        endpointRegistration.reset();
        notificationHandler.reset();
    }
    UnregisterStreamEvents(AudioDeviceType::Microphone);
    UnregisterStreamEvents(AudioDeviceType::Speaker);
    UnregisterVolumeEvents(AudioDeviceType::Microphone);
    UnregisterVolumeEvents(AudioDeviceType::Speaker);
    started = false;
    return true;
}

void EventHandler::RegisterDeviceEvents() {
    const std::weak_ptr<EventHandler> weakSelf = weak_from_this();
    notificationHandler->SetDeviceEventCallback([weakSelf](DeviceEvent event, const std::string& deviceId) {
        if (auto self = weakSelf.lock()) {
            self->Queue([event, deviceId](EventHandler& handler) { handler.OnDeviceEvent(event, deviceId); });
        }
    });
    notificationHandler->SetDefaultDeviceCallback([weakSelf](AudioDeviceType type, const std::string& deviceId) {
        if (auto self = weakSelf.lock()) {
            self->Queue([type, deviceId](EventHandler& handler) { handler.OnDefaultDeviceEvent(type, deviceId); });
        }
    });
    endpointRegistration = mmApiHelper->RegisterEndpointNotificationCallback(notificationHandler);
    if (!endpointRegistration) {
        NIVRA_LOG_ERROR("EventHandler::StartMonitor: RegisterEndpointNotificationCallback failed");
    }
}

bool EventHandler::RegisterPerDeviceEvents(AudioDeviceType type) {
    DeviceMap devices;
    const bool listed = IsMicrophone(type) ? mmApiHelper->GetMicrophoneDevices(devices)
                                           : mmApiHelper->GetSpeakerDevices(devices);
    if (!listed) {
        NIVRA_LOG_ERROR("EventHandler::RegisterPerDeviceEvents: NotificationHandFetchAllSourceDevices failed failed for {}",
                        TypeNumber(type));
        return false;
    }
    for (const auto& [id, device] : devices) {
        RegisterStreamEvents(type, id);
        RegisterVolumeEvents(type, id);
    }
    return true;
}

bool EventHandler::RegisterStreamEvents(AudioDeviceType type, const std::string& deviceId) {
    auto handler = sessionNotificationHandlerFactory->Create(type, deviceId, mmApiHelper, sessionEventsHandlerFactory,
                                                             eventQueue, configuration);
    if (!handler) {
        NIVRA_LOG_ERROR("EventHandler::RegisterStreamEvents: IAudioSessionNotificationHandlerFactory::Create failed for {}",
                        TypeNumber(type));
        return false;
    }
    const std::weak_ptr<EventHandler> weakSelf = weak_from_this();
    // Called with the session handler's cache lock held: it only queues.
    handler->SetStreamEventCallback([weakSelf](AudioDeviceType eventType, StreamEvent event) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        if (event == StreamEvent::Invalidated) {
            NIVRA_LOG_INFO("EventHandler::OnStreamEvent: {}, deviceType: {}. Trying to re-register Stream events",
                           StreamEventName(event), TypeNumber(eventType));
            self->Queue([eventType](EventHandler& handler) {
                handler.UnregisterStreamEvents(eventType);
                handler.RegisterPerDeviceEvents(eventType);
            });
            return;
        }
        self->Queue([eventType](EventHandler& handler) { handler.OnStreamEvent(eventType); });
    });
    auto& handlers = StreamHandlersOf(type);
    if (const auto replaced = handlers.find(deviceId); replaced != handlers.end()) {
        replaced->second->UnregisterFromAudioStreamNotifications();
        handlers.erase(replaced);
    }
    handlers.emplace(deviceId, handler);
    if (!handler->RegisterForAudioStreamNotifications()) {
        NIVRA_LOG_ERROR("EventHandler::RegisterStreamEvents: RegisterForAudioStreamNotifications failed for {}",
                        TypeNumber(type));
        handlers.erase(deviceId);
        return false;
    }
    return handler->ProcessingAudioStreamEvents();
}

bool EventHandler::RegisterVolumeEvents(AudioDeviceType type, const std::string& deviceId) {
    auto handler = volumeHandlerFactory->Create(type, deviceId, mmApiHelper, settingsAdjuster, volumeQueue);
    if (!handler) {
        NIVRA_LOG_ERROR("EventHandler::RegisterVolumeEvents: IAudioEndpointVolumeCallbackHandlerFactory::Create failed for {}",
                        TypeNumber(type));
        return false;
    }
    const std::weak_ptr<EventHandler> weakSelf = weak_from_this();
    handler->SetMuteCallback([weakSelf](AudioDeviceType muteType, const std::string& id, bool muted) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        NIVRA_LOG_INFO("EventHandler::Event: Volume event: deviceType: {}, deviceId: {}, isMuted: {}",
                       TypeNumber(muteType), id, muted);
        self->Queue([muteType](EventHandler& handler) { handler.UpdateDeviceList(muteType); });
    });
    auto& handlers = VolumeHandlersOf(type);
    if (const auto replaced = handlers.find(deviceId); replaced != handlers.end()) {
        replaced->second->UnregisterFromVolumeNotifications();
        handlers.erase(replaced);
    }
    handlers.emplace(deviceId, handler);
    if (!handler->RegisterForVolumeNotifications()) {
        NIVRA_LOG_ERROR("EventHandler::RegisterVolumeEvents: RegisterForVolumeNotifications failed for {}",
                        TypeNumber(type));
        handlers.erase(deviceId);
        return false;
    }
    return true;
}

void EventHandler::UnregisterStreamEvents(AudioDeviceType type) {
    auto& handlers = StreamHandlersOf(type);
    for (const auto& [id, handler] : handlers) {
        handler->UnregisterFromAudioStreamNotifications();
    }
    handlers.clear();
}

void EventHandler::UnregisterVolumeEvents(AudioDeviceType type) {
    auto& handlers = VolumeHandlersOf(type);
    for (const auto& [id, handler] : handlers) {
        handler->UnregisterFromVolumeNotifications();
    }
    handlers.clear();
}

void EventHandler::OnDeviceEvent(DeviceEvent event, const std::string& deviceId) {
    NIVRA_LOG_INFO("EventHandler::OnDeviceEvent: {}, deviceId: {}", DeviceEventName(event), deviceId);
    if (event == DeviceEvent::Removed) {
        // The calls of a removed endpoint leave the call list at once.
        for (const auto type : {AudioDeviceType::Microphone, AudioDeviceType::Speaker}) {
            auto& handlers = StreamHandlersOf(type);
            if (const auto found = handlers.find(deviceId); found != handlers.end()) {
                found->second->UnregisterFromAudioStreamNotifications();
                handlers.erase(found);
                OnStreamEvent(type);
                break;
            }
        }
        for (const auto type : {AudioDeviceType::Microphone, AudioDeviceType::Speaker}) {
            auto& handlers = VolumeHandlersOf(type);
            if (const auto found = handlers.find(deviceId); found != handlers.end()) {
                found->second->UnregisterFromVolumeNotifications();
                handlers.erase(found);
                break;
            }
        }
    }

    std::vector<AudioDeviceType> typesToUpdate;
    AudioDeviceType type = AudioDeviceType::Microphone;
    if (mmApiHelper->GetDeviceTypeById(deviceId, type)) {
        typesToUpdate.push_back(type);
    } else {
        NIVRA_LOG_ERROR("EventHandler::OnDeviceEvent: GetDeviceTypeById failed. deviceId: {}", deviceId);
        if (event == DeviceEvent::Added) {
            return;
        }
        typesToUpdate = {AudioDeviceType::Microphone, AudioDeviceType::Speaker};
    }

    if (event == DeviceEvent::Added) {
        if (StreamHandlersOf(type).count(deviceId) == 0) {
            RegisterStreamEvents(type, deviceId);
        }
        if (VolumeHandlersOf(type).count(deviceId) == 0) {
            RegisterVolumeEvents(type, deviceId);
        }
    }
    for (const auto updated : typesToUpdate) {
        if (!UpdateDeviceList(updated)) {
            NIVRA_LOG_ERROR("EventHandler::OnDeviceEvent: UpdateDeviceList failed. type: {}, deviceId: {}",
                            TypeNumber(updated), deviceId);
        }
    }
}

void EventHandler::OnDefaultDeviceEvent(AudioDeviceType type, const std::string& deviceId) {
    NIVRA_LOG_INFO("EventHandler::OnDefaultDeviceEvent: default event: deviceType: {}, deviceId: {}", TypeNumber(type),
                   deviceId);
    if (!UpdateDeviceList(type)) {
        NIVRA_LOG_ERROR("EventHandler::OnDefaultDeviceEvent: Fetching all {} devices failed. deviceId: {}",
                        TypeNumber(type), deviceId);
    }
}

void EventHandler::OnStreamEvent(AudioDeviceType type) {
    StreamInfoList streams;
    for (const auto& [id, handler] : StreamHandlersOf(type)) {
        streams.splice(streams.end(), handler->GetActiveClients());
    }
    if (streamChangeCallback) {
        NIVRA_LOG_INFO("EventHandler::OnStreamEvent: type: {}, streamList.size: {}", TypeNumber(type), streams.size());
        streamChangeCallback(type, streams);
    }
}

bool EventHandler::UpdateDeviceList(AudioDeviceType type) {
    if (!deviceListChangeCallback) {
        NIVRA_LOG_WARN("EventHandler::UpdateDeviceList: deviceListChangeCB is empty. type: {}", TypeNumber(type));
        return true;
    }
    DeviceMap devices;
    const bool listed = IsMicrophone(type) ? mmApiHelper->GetMicrophoneDevices(devices)
                                           : mmApiHelper->GetSpeakerDevices(devices);
    if (!listed) {
        NIVRA_LOG_ERROR("EventHandler::UpdateDeviceList: Fetching all {} devices failed.", TypeNumber(type));
        return false;
    }
    std::string defaultId;
    if (!mmApiHelper->FetchDefaultDevice(type, defaultId)) {
        NIVRA_LOG_ERROR("EventHandler::UpdateDeviceList: FetchDefaultDevice failed. type: {}", TypeNumber(type));
        defaultId.clear();
    }
    for (const auto& [id, device] : devices) {
        device->isDefault = !defaultId.empty() && id == defaultId;
    }
    deviceListChangeCallback(type, devices);
    return true;
}

EventHandler::StreamHandlers& EventHandler::StreamHandlersOf(AudioDeviceType type) {
    return IsMicrophone(type) ? micStreamHandlers : spkStreamHandlers;
}

EventHandler::VolumeHandlers& EventHandler::VolumeHandlersOf(AudioDeviceType type) {
    return IsMicrophone(type) ? micVolumeHandlers : spkVolumeHandlers;
}

}  // namespace Nivra::AudioDM
