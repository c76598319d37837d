#pragma once
// Watches one stream's audio session: registers a handler with its session control
// on a dispatcher thread for the session's whole life and republishes state
// changes and disconnects as one signal.
//
// Threads: Create and the destructor wait for the registration and unregistration
// on the dispatcher (inline when they run on it). The signal is emitted on
// Windows' notification threads; connecting and disconnecting may happen on any
// thread meanwhile.
#include "NonCopyable.h"
#include "ParallelUtils/Dispatcher.h"
#include "Signals/WzSignal.h"
#include "win/SessionTracker/AudioSessionStateChangeHandler.h"
#include "win/SessionTracker/SessionStateChangedEventArgs.h"

#include <memory>

namespace Nivra::MediaSP::Win::SessionTracker {

class AudioSession : Utils::NonCopyable, Utils::NonMovable {
public:
    // Null, after an error line, when the session cannot be made or registered.
    static std::shared_ptr<AudioSession> Create(std::shared_ptr<IAudioSessionControl> sessionControl,
                                                std::shared_ptr<Utils::Dispatcher> dispatcher);
    ~AudioSession();

    Utils::WzSignal<void(const SessionStateChangedEventArgs&)> signal;

private:
    AudioSession(std::shared_ptr<IAudioSessionControl> sessionControl, std::shared_ptr<Utils::Dispatcher> dispatcher);
    MediaSPErr InitSessionStateHandler();
    void UninitSessionStateHandler();

    // Destroyed in reverse: the connections, the handler, the dispatcher, the
    // session control, the signal.
    std::shared_ptr<IAudioSessionControl> sessionControl;
    std::shared_ptr<Utils::Dispatcher> dispatcher;
    std::shared_ptr<AudioSessionStateChangeHandler> handler;
    Utils::Connection disconnectConnection;
    Utils::Connection stateConnection;
};

}  // namespace Nivra::MediaSP::Win::SessionTracker
