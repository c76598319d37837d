/*
 * Forwards to AudioSessionEventsHandler::Create, so a missing session control, helper or stream
 * record comes back as null for the caller to check.
 */
#include "win/AudioSessionEventsHandlerFactory.h"

#include "win/AudioSessionEventsHandler.h"

namespace Nivra::AudioDM {

IAudioSessionEventsHandlerSharedPtr AudioSessionEventsHandlerFactory::Create(
    const IAudioSessionControlPtr& sessionControl, const std::shared_ptr<IMMApiHelper>& mmApiHelper,
    const std::shared_ptr<StreamInfo>& streamInfo) {
    return AudioSessionEventsHandler::Create(sessionControl, mmApiHelper, streamInfo);
}

}  // namespace Nivra::AudioDM
