#pragma once
// What an audio session's watcher reports, and the graph code of a disconnect.
#include "Definitions/Definitions.h"

#include <audiopolicy.h>

#include <optional>

namespace Nivra::MediaSP::Win::SessionTracker {

struct SessionStateChangedEventArgs {
    // Engaged only when the session was disconnected; the state is then Expired.
    std::optional<AudioSessionDisconnectReason> disconnectReason;
    AudioSessionState state = AudioSessionStateInactive;
};

// The graph-invalidation code of a disconnect reason; NoError for an unknown one.
MediaSPErr MediaSPErrFrom(AudioSessionDisconnectReason reason);

}  // namespace Nivra::MediaSP::Win::SessionTracker
