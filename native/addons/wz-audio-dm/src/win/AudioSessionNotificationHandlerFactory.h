#pragma once
// Makes the session notification handler of one endpoint; no state of its own.
#include "win/IAudioSessionNotificationHandler.h"

namespace Nivra::AudioDM {

class AudioSessionNotificationHandlerFactory : public IAudioSessionNotificationHandlerFactory {
public:
    IAudioSessionNotificationHandlerSharedPtr Create(AudioDeviceType type, const std::string& deviceId,
                                                     const std::shared_ptr<IMMApiHelper>& mmApiHelper,
                                                     const IAudioSessionEventsHandlerFactoryPtr& eventsHandlerFactory,
                                                     const std::weak_ptr<EventQueue>& eventQueue,
                                                     const AudioDMConfig& config) override;
};

}  // namespace Nivra::AudioDM
