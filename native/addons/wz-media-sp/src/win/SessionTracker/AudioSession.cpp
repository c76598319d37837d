#include "win/SessionTracker/AudioSession.h"

#include <new>

namespace Nivra::MediaSP::Win::SessionTracker {

MediaSPErr MediaSPErrFrom(AudioSessionDisconnectReason reason) {
    switch (reason) {
        case DisconnectReasonDeviceRemoval:
            return MediaSPErr::GraphInvalidatedReasonDeviceRemoved;
        case DisconnectReasonServerShutdown:
            return MediaSPErr::GraphInvalidatedReasonServerShutDown;
        case DisconnectReasonFormatChanged:
            return MediaSPErr::GraphInvalidatedReasonFormatChanged;
        case DisconnectReasonSessionLogoff:
            return MediaSPErr::GraphInvalidatedReasonSessionLogoff;
        case DisconnectReasonSessionDisconnected:
            return MediaSPErr::GraphInvalidatedReasonSessionDisconnected;
        case DisconnectReasonExclusiveModeOverride:
            return MediaSPErr::GraphInvalidatedReasonExclusiveModeOverridden;
    }
    return MediaSPErr::NoError;
}

AudioSession::AudioSession(std::shared_ptr<IAudioSessionControl> sessionControl,
                           std::shared_ptr<Utils::Dispatcher> dispatcher)
    : sessionControl(std::move(sessionControl)), dispatcher(std::move(dispatcher)) {}

std::shared_ptr<AudioSession> AudioSession::Create(std::shared_ptr<IAudioSessionControl> sessionControl,
                                                   std::shared_ptr<Utils::Dispatcher> dispatcher) {
    auto* raw = new (std::nothrow) AudioSession(std::move(sessionControl), std::move(dispatcher));
    if (raw == nullptr) {
        NIVRA_LOG_ERROR("AudioSession::Create(): Unable to allocate AudioSession.");
        return nullptr;
    }
    std::shared_ptr<AudioSession> session(raw);
    if (session->InitSessionStateHandler() != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("AudioSession::Create(): Unable to initialize AudioSession.");
        return nullptr;
    }
    return session;
}

AudioSession::~AudioSession() { UninitSessionStateHandler(); }

MediaSPErr AudioSession::InitSessionStateHandler() {
    handler = AudioSessionStateChangeHandler::Create();
    if (!handler) {
        return MediaSPErr::InternalError;
    }
    disconnectConnection = handler->disconnectSignal.Connect([this](AudioSessionDisconnectReason reason) {
        signal.Emit(SessionStateChangedEventArgs{reason, AudioSessionStateExpired});
    });
    stateConnection = handler->stateSignal.Connect(
        [this](AudioSessionState state) { signal.Emit(SessionStateChangedEventArgs{std::nullopt, state}); });
    const HRESULT hr = dispatcher
                           ->AddTaskWithResult([this] {
                               return sessionControl->RegisterAudioSessionNotification(handler.get());
                           })
                           .get();
    if (FAILED(hr)) {
        NIVRA_LOG_ERROR(
            "AudioSession::InitSessionStateHandler(): Unable to register audio session notification handler. "
            "HRESULT: {}",
            hr);
        return MediaSPErr::InternalError;
    }
    return MediaSPErr::NoError;
}

void AudioSession::UninitSessionStateHandler() {
    if (!handler || !sessionControl || !dispatcher) {
        return;
    }
    const HRESULT hr = dispatcher
                           ->AddTaskWithResult([this] {
                               return sessionControl->UnregisterAudioSessionNotification(handler.get());
                           })
                           .get();
    if (FAILED(hr)) {
        NIVRA_LOG_ERROR(
            "AudioSession::UninitSessionStateHandler(): Unable to unregister audio session notification handler. "
            "HRESULT: {}",
            hr);
    }
}

}  // namespace Nivra::MediaSP::Win::SessionTracker
