#pragma once
// Makes the events handler of one session; no state of its own.
#include "win/IAudioSessionEventsHandler.h"

namespace Nivra::AudioDM {

class AudioSessionEventsHandlerFactory : public IAudioSessionEventsHandlerFactory {
public:
    IAudioSessionEventsHandlerSharedPtr Create(const IAudioSessionControlPtr& sessionControl,
                                               const std::shared_ptr<IMMApiHelper>& mmApiHelper,
                                               const std::shared_ptr<StreamInfo>& streamInfo) override;
};

}  // namespace Nivra::AudioDM
