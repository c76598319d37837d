#pragma once
// Watches the audio sessions of one endpoint and decides which applications are
// in a call on it: every session change reruns the call detection, whose start
// and end events are released by the handler's own timer once older than their
// thresholds, and then reported as StreamEvent::Changed.
//
// Threads: Windows calls OnSessionCreated on its own threads; registration,
// unregistration and the session table's changes run on the event handler's
// queue worker; the release timer ticks on a thread of its own. The stream-event
// callback is called with the handler's cache lock held and must only queue.
#include "Definitions/Definitions.h"
#include "win/IAudioApiHelper.h"
#include "win/IAudioSessionEventsHandler.h"

#include <audiopolicy.h>

#include <functional>
#include <memory>
#include <string>

namespace Nivra::Utils {
template <typename T>
class IAsyncInvoke;
}

namespace Nivra::AudioDM {

class IAudioSessionNotificationHandler : public IAudioSessionNotification {
public:
    enum class StreamEvent : std::uint8_t { Added = 0, Removed = 1, Changed = 2, Invalidated = 3 };
    using StreamEventCallback = std::function<void(AudioDeviceType, StreamEvent)>;

    virtual ~IAudioSessionNotificationHandler() = default;
    virtual void SetStreamEventCallback(StreamEventCallback callback) = 0;
    // Also takes in the sessions that exist already.
    virtual bool RegisterForAudioStreamNotifications() = 0;
    virtual bool UnregisterFromAudioStreamNotifications() = 0;
    // Starts the release timer.
    virtual bool ProcessingAudioStreamEvents() = 0;
    // The clients in a call on this endpoint, as the released events left them.
    virtual StreamInfoList GetActiveClients() = 0;
};

// "StreamEvent::Added" and so on, as the logs write them; "Unknown" for another value.
const char* StreamEventName(IAudioSessionNotificationHandler::StreamEvent event);

using IAudioSessionNotificationHandlerSharedPtr = std::shared_ptr<IAudioSessionNotificationHandler>;
using EventQueue = Utils::IAsyncInvoke<unsigned int>;

// Makes the session notification handler of one endpoint; called on the event
// handler's queue worker, holds no state.
class IAudioSessionNotificationHandlerFactory {
public:
    virtual ~IAudioSessionNotificationHandlerFactory() = default;
    virtual IAudioSessionNotificationHandlerSharedPtr Create(
        AudioDeviceType type, const std::string& deviceId, const std::shared_ptr<IMMApiHelper>& mmApiHelper,
        const IAudioSessionEventsHandlerFactoryPtr& eventsHandlerFactory, const std::weak_ptr<EventQueue>& eventQueue,
        const AudioDMConfig& config) = 0;
};

using IAudioSessionNotificationHandlerFactoryPtr = std::shared_ptr<IAudioSessionNotificationHandlerFactory>;

}  // namespace Nivra::AudioDM
