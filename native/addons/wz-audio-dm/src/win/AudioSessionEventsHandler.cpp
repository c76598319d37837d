/*
 * Receives the notifications of one audio session, keeps the session's shared StreamInfo up to
 * date and passes changes on through one callback. A notification that matters writes the record
 * under the lock, leaves the lock and then calls SendEvent with Changed or Removed; the others end
 * in the log. The owner creates the handler, sets the callback and registers, in that order,
 * because SendEvent reads the callback without a lock.
 */
#include "win/AudioSessionEventsHandler.h"

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"
#include "win/ComPtr.h"

#include <objbase.h>

namespace Nivra::AudioDM {
namespace {

// The registry form of an event context, or "(null)" without one.
std::string ContextText(LPCGUID context) {
    if (context == nullptr) {
        return "(null)";
    }
    // The registry form has 38 characters, 39 with the terminating null, so it fits into 40.
    // StringFromGUID2 returns 0 when the buffer is too small.
    WCHAR text[40] = {};
    if (StringFromGUID2(*context, text, 40) == 0) {
        return {};
    }
    return Utils::WideToUtf8(text);
}

const char* DisconnectReasonName(AudioSessionDisconnectReason reason) {
    switch (reason) {
        case DisconnectReasonDeviceRemoval:
            return "device removed";
        case DisconnectReasonServerShutdown:
            return "server shut down";
        case DisconnectReasonFormatChanged:
            return "format changed";
        case DisconnectReasonSessionLogoff:
            return "user logged off";
        case DisconnectReasonSessionDisconnected:
            return "session disconnected";
        case DisconnectReasonExclusiveModeOverride:
            return "exclusive-mode override";
    }
    // Reached for a reason outside the listed values, so the log line still gets a text.
    return "N/A";
}

}  // namespace

std::shared_ptr<AudioSessionEventsHandler> AudioSessionEventsHandler::Create(
    const IAudioSessionControlPtr& sessionControl, const std::shared_ptr<IMMApiHelper>& mmApiHelper,
    const std::shared_ptr<StreamInfo>& streamInfo) {
    // The other methods use the helper and the record without a null check. The constructor is
    // private, so this test is what keeps null out of them.
    if (!sessionControl || !mmApiHelper || !streamInfo) {
        NIVRA_LOG_ERROR("AudioSessionEventsHandler::Create: sessionControl, mmApiHelper or streamInfo are null.");
        return nullptr;
    }
    auto handler = AdoptCom(new AudioSessionEventsHandler(sessionControl, mmApiHelper, streamInfo));
    // Cannot be set in the constructor, where no shared owner exists yet. It is weak because a
    // strong one would form a cycle and the object would not be freed.
    handler->m_self = handler;
    return handler;
}

AudioSessionEventsHandler::AudioSessionEventsHandler(IAudioSessionControlPtr sessionControl,
                                                     std::shared_ptr<IMMApiHelper> mmApiHelper,
                                                     std::shared_ptr<StreamInfo> streamInfo)
    : m_mmApiHelper(std::move(mmApiHelper)),
      m_streamInfo(std::move(streamInfo)),
      m_sessionControl(std::move(sessionControl)) {}

void AudioSessionEventsHandler::SetSessionEventCallback(SessionEventCallback callback) {
    // Replaces the callback without a lock, so it must not run while notifications can arrive.
    m_sessionEventCallback = std::move(callback);
}

bool AudioSessionEventsHandler::RegisterForAudioStreamEvent() {
    // Windows gets the object itself as the sink, so notifications can start before this call
    // returns.
    if (!m_mmApiHelper->RegisterForAudioStreamEvent(m_sessionControl, m_self.lock())) {
        NIVRA_LOG_ERROR("AudioSessionEventsHandler::RegisterForAudioStreamEvent. RegisterForAudioStreamEvent failed.");
        return false;
    }
    return true;
}

bool AudioSessionEventsHandler::UnregisterFromAudioStreamEvent() {
    NIVRA_LOG_INFO("AudioSessionEventsHandler::UnregisterFromAudioStreamEvent. sessionId: {}", m_streamInfo->index);
    // Has to be given the same control and the same sink as the registration.
    if (!m_mmApiHelper->UnregisterFromAudioStreamEvent(m_sessionControl, m_self.lock())) {
        NIVRA_LOG_ERROR(
            "AudioSessionEventsHandler::UnregisterFromAudioStreamEvent. UnregisterFromAudioStreamEvent failed.");
        return false;
    }
    return true;
}

std::shared_ptr<StreamInfo> AudioSessionEventsHandler::GetStreamInfo() { return m_streamInfo; }

// Called with m_streamInfoMutex released, so a callback that takes long does not hold up another
// notification's write to the record. Without a callback the event is dropped.
void AudioSessionEventsHandler::SendEvent(SessionEvent event) {
    if (m_sessionEventCallback) {
        m_sessionEventCallback(event, m_streamInfo);
    }
}

HRESULT STDMETHODCALLTYPE AudioSessionEventsHandler::OnDisplayNameChanged(LPCWSTR newDisplayName, LPCGUID) {
    // Without a name the record keeps its old one and no event goes out.
    if (newDisplayName == nullptr) {
        return S_FALSE;
    }
    const std::string name = Utils::WideToUtf8(newDisplayName);
    NIVRA_LOG_INFO("AudioSessionEventsHandler::OnDisplayNameChanged: newDisplayName: {}, streamId: {}.", name,
                   m_streamInfo->index);
    {
        std::lock_guard lock(m_streamInfoMutex);
        m_streamInfo->clientAppName = name;
    }
    SendEvent(SessionEvent::Changed);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioSessionEventsHandler::OnIconPathChanged(LPCWSTR newIconPath, LPCGUID eventContext) {
    // A null path is logged as an empty string, as it must not reach the conversion.
    NIVRA_LOG_INFO("AudioSessionEventsHandler::OnIconPathChanged: new path: {}, eventContext: {}. streamId: {}.",
                   newIconPath != nullptr ? Utils::WideToUtf8(newIconPath) : std::string(), ContextText(eventContext),
                   m_streamInfo->index);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioSessionEventsHandler::OnSimpleVolumeChanged(float newVolume, BOOL newMute,
                                                                            LPCGUID eventContext) {
    // A notification with the mute flag set is logged as MUTE without its volume; the rest, an
    // unmute included, are logged as a volume at trace level.
    if (newMute != FALSE) {
        NIVRA_LOG_INFO("AudioSessionEventsHandler::OnSimpleVolumeChanged: MUTE, eventContext: {}. streamId: {}.",
                       ContextText(eventContext), m_streamInfo->index);
    } else {
        NIVRA_LOG_TRACE(
            "AudioSessionEventsHandler::OnSimpleVolumeChanged: Volume = {} percent, eventContext: {}. streamId: {}.",
            static_cast<int>(newVolume * 100.0f + 0.5f), ContextText(eventContext), m_streamInfo->index);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioSessionEventsHandler::OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID) {
    NIVRA_LOG_TRACE("AudioSessionEventsHandler::OnChannelVolumeChanged: streamId: {}.", m_streamInfo->index);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioSessionEventsHandler::OnGroupingParamChanged(LPCGUID, LPCGUID) {
    NIVRA_LOG_TRACE("AudioSessionEventsHandler::OnGroupingParamChanged: streamId: {}.", m_streamInfo->index);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioSessionEventsHandler::OnStateChanged(AudioSessionState newState) {
    const char* name = "N/A";
    switch (newState) {
        case AudioSessionStateInactive:
            name = "inactive";
            break;
        case AudioSessionStateActive:
            name = "active";
            break;
        case AudioSessionStateExpired:
            name = "Expired";
            break;
    }
    NIVRA_LOG_INFO("AudioSessionEventsHandler::OnStateChanged: state: {}, streamId: {}.", name, m_streamInfo->index);
    // A state outside the three known ones stops here. Further down it would count as not active
    // and go out as Changed.
    if (newState != AudioSessionStateInactive && newState != AudioSessionStateActive &&
        newState != AudioSessionStateExpired) {
        return S_OK;
    }
    {
        std::lock_guard lock(m_streamInfoMutex);
        // Inactive and expired both clear the flag; the choice of event below tells them apart.
        m_streamInfo->active = newState == AudioSessionStateActive;
    }
    // An inactive session can become active again and so stays listed; an expired one is finished
    // and its owner should drop it.
    SendEvent(newState == AudioSessionStateExpired ? SessionEvent::Removed : SessionEvent::Changed);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioSessionEventsHandler::OnSessionDisconnected(
    AudioSessionDisconnectReason disconnectReason) {
    NIVRA_LOG_INFO("AudioSessionEventsHandler::OnSessionDisconnected. reason: {}, sessionId: {}.",
                   DisconnectReasonName(disconnectReason), m_streamInfo->index);
    {
        std::lock_guard lock(m_streamInfoMutex);
        // Cleared before the event, so whoever receives the record with Removed sees an inactive
        // session.
        m_streamInfo->active = false;
    }
    // If a session both expires and disconnects, Removed goes out twice.
    // AudioSessionNotificationHandler::RemoveSession finds no entry the second time and returns
    // false.
    SendEvent(SessionEvent::Removed);
    return S_OK;
}

}  // namespace Nivra::AudioDM
