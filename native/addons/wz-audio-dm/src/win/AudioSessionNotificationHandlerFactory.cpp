#include "win/AudioSessionNotificationHandlerFactory.h"

#include "win/AudioSessionNotificationHandler.h"

namespace Nivra::AudioDM {

IAudioSessionNotificationHandlerSharedPtr AudioSessionNotificationHandlerFactory::Create(
    AudioDeviceType type, const std::string& deviceId, const std::shared_ptr<IMMApiHelper>& mmApiHelper,
    const IAudioSessionEventsHandlerFactoryPtr& eventsHandlerFactory, const std::weak_ptr<EventQueue>& eventQueue,
    const AudioDMConfig& config) {
    return AudioSessionNotificationHandler::Create(type, deviceId, mmApiHelper, eventsHandlerFactory, eventQueue,
                                                   config);
}

}  // namespace Nivra::AudioDM
