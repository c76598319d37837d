#pragma once
// Registers the endpoint notification client, one session notification handler
// and one volume callback per endpoint, and turns what they report into device
// list updates and stream changes of a type.
//
// Threads: every callback registered on a notification source only queues a
// task on the event queue, holding the handler weakly. The queue's one worker
// runs every registration, enumeration and list building in arrival order, so
// the handler maps need no lock; StopMonitor touches them only after the worker
// has been joined.
#include "IEventHandler.h"
#include "win/IAudioEndpointVolumeCallbackHandler.h"
#include "win/IAudioSessionNotificationHandler.h"
#include "win/IMMApiHelper.h"
#include "win/IMMNotificationHandler.h"

#include <atomic>
#include <map>
#include <string>

namespace Nivra::AudioDM {

class EventHandler : public IEventHandler, public std::enable_shared_from_this<EventHandler> {
public:
    // Empty when any part is missing.
    static std::shared_ptr<EventHandler> Create(
        const IMMNotificationHandlerPtr& notificationHandler,
        const IAudioSessionNotificationHandlerFactoryPtr& sessionNotificationHandlerFactory,
        const IAudioSessionEventsHandlerFactoryPtr& sessionEventsHandlerFactory,
        const IAudioEndpointVolumeCallbackHandlerFactoryPtr& volumeHandlerFactory,
        const std::shared_ptr<IMMApiHelper>& mmApiHelper,
        const std::shared_ptr<IDeviceSettingsAdjuster>& settingsAdjuster,
        const std::shared_ptr<EventQueue>& eventQueue);
    EventHandler(IMMNotificationHandlerPtr notificationHandler,
                 IAudioSessionNotificationHandlerFactoryPtr sessionNotificationHandlerFactory,
                 IAudioSessionEventsHandlerFactoryPtr sessionEventsHandlerFactory,
                 IAudioEndpointVolumeCallbackHandlerFactoryPtr volumeHandlerFactory,
                 std::shared_ptr<IMMApiHelper> mmApiHelper, std::shared_ptr<IDeviceSettingsAdjuster> settingsAdjuster,
                 std::shared_ptr<EventQueue> eventQueue);
    // Releases the members only; unregistering is StopMonitor's work.
    ~EventHandler() override = default;

    void SetDeviceListChangeCallback(DeviceMapChangeCallback callback) override;
    bool SetConfiguration(const AudioDMConfig& config) override;
    bool StartMonitor() override;
    bool StopMonitor() override;
    void Print(std::ostream& out) override;
    void SetStreamChangeCallback(StreamChangeCallback callback) override;

private:
    using StreamHandlers = std::map<std::string, IAudioSessionNotificationHandlerSharedPtr>;
    using VolumeHandlers = std::map<std::string, IAudioEndpointVolumeCallbackHandlerSharedPtr>;

    // Queues a task that runs with the handler if it still lives.
    void Queue(std::function<void(EventHandler&)> task);

    // The event queue's worker only.
    void RegisterDeviceEvents();
    bool RegisterPerDeviceEvents(AudioDeviceType type);
    bool RegisterStreamEvents(AudioDeviceType type, const std::string& deviceId);
    bool RegisterVolumeEvents(AudioDeviceType type, const std::string& deviceId);
    void UnregisterStreamEvents(AudioDeviceType type);
    void UnregisterVolumeEvents(AudioDeviceType type);
    void OnDeviceEvent(IMMNotificationHandler::DeviceEvent event, const std::string& deviceId);
    void OnDefaultDeviceEvent(AudioDeviceType type, const std::string& deviceId);
    void OnStreamEvent(AudioDeviceType type);
    bool UpdateDeviceList(AudioDeviceType type);

    StreamHandlers& StreamHandlersOf(AudioDeviceType type);
    VolumeHandlers& VolumeHandlersOf(AudioDeviceType type);

    std::atomic<bool> started{false};
    AudioDMConfig configuration;
    DeviceMapChangeCallback deviceListChangeCallback;
    StreamChangeCallback streamChangeCallback;
    IMMNotificationHandlerPtr notificationHandler;
    const std::shared_ptr<IMMApiHelper> mmApiHelper;
    const std::shared_ptr<IDeviceSettingsAdjuster> settingsAdjuster;
    const IAudioSessionNotificationHandlerFactoryPtr sessionNotificationHandlerFactory;
    const IAudioSessionEventsHandlerFactoryPtr sessionEventsHandlerFactory;
    const IAudioEndpointVolumeCallbackHandlerFactoryPtr volumeHandlerFactory;
    IMMDeviceEnumeratorPtr endpointRegistration;
    StreamHandlers micStreamHandlers;
    StreamHandlers spkStreamHandlers;
    VolumeHandlers micVolumeHandlers;
    VolumeHandlers spkVolumeHandlers;
    const std::shared_ptr<EventQueue> eventQueue;
    std::shared_ptr<VolumeQueue> volumeQueue;
};

}  // namespace Nivra::AudioDM
