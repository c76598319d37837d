#pragma once
// miniaudio's capture back end over the machine's audio endpoints: devices are the
// active capture endpoints (by friendly name), opened as shared-mode, event-driven
// streams in their mix format. It stands where miniaudio's own WASAPI back end
// stands on Windows, which needs the real system.
//
// Threads: context and device set-up on the caller's thread; the data loop, and
// the stream's start and stop, on miniaudio's device thread, which initialises
// COM (multithreaded apartment) for itself.
#include <miniaudio.h>

namespace Nivra::NativeUtils::Win {

// The callbacks to put into a context configuration's custom back end.
ma_backend_callbacks MAEndpointBackend();

}  // namespace Nivra::NativeUtils::Win
