#include "win/SessionTracker/AudioSessionStateChangeHandler.h"

#include <exception>
#include <new>

namespace Nivra::MediaSP::Win::SessionTracker {

std::shared_ptr<AudioSessionStateChangeHandler> AudioSessionStateChangeHandler::Create() {
    auto* handler = new (std::nothrow) AudioSessionStateChangeHandler();
    if (handler == nullptr) {
        return nullptr;
    }
    return std::shared_ptr<AudioSessionStateChangeHandler>(handler,
                                                           [](AudioSessionStateChangeHandler* h) { h->Release(); });
}

HRESULT AudioSessionStateChangeHandler::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IUnknown || riid == IID_IAudioSessionEvents) {
        AddRef();
        *object = static_cast<IAudioSessionEvents*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

unsigned long AudioSessionStateChangeHandler::AddRef() { return references.fetch_add(1) + 1; }

unsigned long AudioSessionStateChangeHandler::Release() {
    const unsigned long left = references.fetch_sub(1) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT AudioSessionStateChangeHandler::OnDisplayNameChanged(LPCWSTR, LPCGUID) {
    NIVRA_LOG_TRACE("AudioSessionStateChangeHandler::OnDisplayNameChanged()");
    return S_OK;
}

HRESULT AudioSessionStateChangeHandler::OnIconPathChanged(LPCWSTR, LPCGUID) {
    NIVRA_LOG_TRACE("AudioSessionStateChangeHandler::OnIconPathChanged()");
    return S_OK;
}

HRESULT AudioSessionStateChangeHandler::OnSimpleVolumeChanged(float, BOOL, LPCGUID) {
    NIVRA_LOG_TRACE("AudioSessionStateChangeHandler::OnSimpleVolumeChanged()");
    return S_OK;
}

HRESULT AudioSessionStateChangeHandler::OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID) {
    NIVRA_LOG_TRACE("AudioSessionStateChangeHandler::OnChannelVolumeChanged()");
    return S_OK;
}

HRESULT AudioSessionStateChangeHandler::OnGroupingParamChanged(LPCGUID, LPCGUID) {
    NIVRA_LOG_TRACE("OnGroupingParamChanged()");
    return S_OK;
}

HRESULT AudioSessionStateChangeHandler::OnStateChanged(AudioSessionState newState) {
    try {
        stateSignal.Emit(newState);
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("AudioSessionStateChangeHandler::OnStateChanged, Exception, message: {}.", e.what());
    } catch (...) {
        NIVRA_LOG_ERROR("AudioSessionStateChangeHandler::OnStateChanged, unknown exception.");
    }
    return S_OK;
}

HRESULT AudioSessionStateChangeHandler::OnSessionDisconnected(AudioSessionDisconnectReason disconnectReason) {
    try {
        disconnectSignal.Emit(disconnectReason);
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("AudioSessionStateChangeHandler::OnSessionDisconnected, Exception, message: {}.", e.what());
    } catch (...) {
        NIVRA_LOG_ERROR("AudioSessionStateChangeHandler::OnSessionDisconnected, unknown exception.");
    }
    return S_OK;
}

}  // namespace Nivra::MediaSP::Win::SessionTracker
