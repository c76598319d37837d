#pragma once
// Builds the device manager's whole object graph in one call: every component
// once, each wired to the ones it needs, and stops at the first that cannot be
// made. Nothing starts notifications or opens devices here; only the event
// queue's worker starts.
//
// Threads: the JavaScript thread.
#include "AudioService.h"

#include <memory>

namespace Nivra::AudioDM {

// Empty on failure, after an error line naming the component.
std::shared_ptr<AudioService> CreateAudioService();

}  // namespace Nivra::AudioDM
