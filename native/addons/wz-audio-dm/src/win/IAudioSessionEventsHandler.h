#pragma once
// The events sink of one audio session: keeps the session's record up to date
// (display name, active state) and reports state changes, name changes and
// disconnections as session events.
//
// Threads: Windows calls the notifications on its own threads, possibly several
// sessions at once; the callback must only log and queue. Registration runs on
// the event handler's queue worker.
#include "win/IMMApiHelper.h"

#include <audiopolicy.h>

#include <functional>
#include <memory>

namespace Nivra::AudioDM {

class IAudioSessionEventsHandler : public IAudioSessionEvents {
public:
    enum class SessionEvent : std::uint8_t { Removed = 0, Changed = 1 };
    using SessionEventCallback = std::function<void(SessionEvent, const std::shared_ptr<StreamInfo>&)>;

    virtual ~IAudioSessionEventsHandler() = default;
    virtual void SetSessionEventCallback(SessionEventCallback callback) = 0;
    virtual bool RegisterForAudioStreamEvent() = 0;
    virtual bool UnregisterFromAudioStreamEvent() = 0;
    virtual std::shared_ptr<StreamInfo> GetStreamInfo() = 0;
};

using IAudioSessionEventsHandlerSharedPtr = std::shared_ptr<IAudioSessionEventsHandler>;

// Makes the events handler of one session; called on the event handler's queue
// worker, holds no state.
class IAudioSessionEventsHandlerFactory {
public:
    virtual ~IAudioSessionEventsHandlerFactory() = default;
    virtual IAudioSessionEventsHandlerSharedPtr Create(const IAudioSessionControlPtr& sessionControl,
                                                       const std::shared_ptr<IMMApiHelper>& mmApiHelper,
                                                       const std::shared_ptr<StreamInfo>& streamInfo) = 0;
};

using IAudioSessionEventsHandlerFactoryPtr = std::shared_ptr<IAudioSessionEventsHandlerFactory>;

}  // namespace Nivra::AudioDM
