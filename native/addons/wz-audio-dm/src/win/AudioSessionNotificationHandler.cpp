/*
 * Follows the audio sessions of one endpoint and turns their changes into debounced call starts
 * and ends per process. Session notifications are moved to the event queue, where AddSession,
 * RemoveSession and UpdateSession keep the session map and trigger a detection. ProcessStreamEvent
 * compares the endpoint's current streams with the known calls and puts the differences into a
 * cache; a timer releases entries that have waited long enough to the StreamController and calls
 * the stream event callback. m_sessionsMutex guards the map, m_cacheMutex the cache and the known
 * calls. The callback must be set before registration, and ProcessingAudioStreamEvents starts the
 * timer.
 */
#include "win/AudioSessionNotificationHandler.h"

#include "Logging/Logging.h"
#include "ParallelUtils/AsyncInvoke.h"
#include "win/ComPtr.h"

#include <audioclient.h>

#include <algorithm>
#include <chrono>

namespace Nivra::AudioDM {
namespace {

// The release timer's period.
constexpr std::uint32_t kStreamEventTimerIntervalMs = 25;
// The largest threshold taken from the configuration, and the defaults that
// replace a larger one.
constexpr std::uint32_t kMaxThresholdMs = 5000;
constexpr std::uint16_t kDefaultStartThresholdMs = 250;
constexpr std::uint16_t kDefaultEndThresholdMs = 1000;
// The clock counts in nanoseconds and the thresholds in milliseconds; the timer tick converts with
// this.
constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;

int TypeNumber(AudioDeviceType type) { return static_cast<int>(type); }

const char* TypeTag(AudioDeviceType type) { return IsMicrophone(type) ? "mic" : "spk"; }

const char* SessionEventName(IAudioSessionEventsHandler::SessionEvent event) {
    switch (event) {
        case IAudioSessionEventsHandler::SessionEvent::Removed:
            return "SessionEvent::Removed";
        case IAudioSessionEventsHandler::SessionEvent::Changed:
            return "SessionEvent::Changed";
    }
    return "Unknown";
}

// The default clock. It is monotonic, so setting the system time neither releases waiting events
// early nor holds them back.
std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

const char* StreamEventName(IAudioSessionNotificationHandler::StreamEvent event) {
    switch (event) {
        case IAudioSessionNotificationHandler::StreamEvent::Added:
            return "StreamEvent::Added";
        case IAudioSessionNotificationHandler::StreamEvent::Removed:
            return "StreamEvent::Removed";
        case IAudioSessionNotificationHandler::StreamEvent::Changed:
            return "StreamEvent::Changed";
        case IAudioSessionNotificationHandler::StreamEvent::Invalidated:
            return "StreamEvent::Invalidated";
    }
    return "Unknown";
}

std::shared_ptr<AudioSessionNotificationHandler> AudioSessionNotificationHandler::Create(
    AudioDeviceType type, const std::string& deviceId, const std::shared_ptr<IMMApiHelper>& mmApiHelper,
    const IAudioSessionEventsHandlerFactoryPtr& eventsHandlerFactory, const std::weak_ptr<EventQueue>& eventQueue,
    const AudioDMConfig& config, Clock clock) {
    // The event queue is not checked here: it is held weakly and locked at each use, and once it
    // is gone new sessions and session events are dropped.
    if (!mmApiHelper || !eventsHandlerFactory) {
        NIVRA_LOG_ERROR("AudioSessionNotificationHandler::Create: mMApiHelper or eventsHandlerFactory are null.");
        return nullptr;
    }
    // An empty clock is replaced with the steady one, so m_clock can be called without a check. A
    // caller's own clock must count in nanoseconds too.
    auto handler = AdoptCom(new AudioSessionNotificationHandler(type, deviceId, mmApiHelper, eventsHandlerFactory,
                                                                eventQueue, config,
                                                                clock ? std::move(clock) : Clock(SteadyNanoseconds)));
    // Weak for the same reason as in the events handler: the tasks, the timer and the session
    // callbacks copy it, and none of them should keep this object alive.
    handler->m_self = handler;
    return handler;
}

AudioSessionNotificationHandler::AudioSessionNotificationHandler(
    AudioDeviceType type, std::string deviceId, std::shared_ptr<IMMApiHelper> mmApiHelper,
    IAudioSessionEventsHandlerFactoryPtr eventsHandlerFactory, std::weak_ptr<EventQueue> eventQueue,
    const AudioDMConfig& config, Clock clock)
    : m_mmApiHelper(std::move(mmApiHelper)),
      m_eventsHandlerFactory(std::move(eventsHandlerFactory)),
      m_deviceType(type),
      m_deviceId(std::move(deviceId)),
      m_asyncInvoke(std::move(eventQueue)),
      m_clock(std::move(clock)) {
    SetupConfiguration(config);
}

std::shared_ptr<IAudioSessionNotificationHandler> AudioSessionNotificationHandler::SharedSelf() {
    return m_self.lock();
}

void AudioSessionNotificationHandler::SetStreamEventCallback(StreamEventCallback callback) {
    // Read without a lock on the queue's worker and on the timer, so it must be in place before
    // either can run.
    m_streamEventCallback = std::move(callback);
}

StreamInfoList AudioSessionNotificationHandler::GetActiveClients() { return m_streamController->GetActiveClients(); }

bool AudioSessionNotificationHandler::RegisterForAudioStreamNotifications() {
    auto [found, device] = m_mmApiHelper->GetDevice(m_deviceId);
    if (!found) {
        NIVRA_LOG_ERROR("AudioSessionNotificationHandler::RegisterForAudioStreamNotifications: GetDevice failed for {}.",
                        TypeNumber(m_deviceType));
        return false;
    }
    // A lookup that worked but found no device is logged as information, not as an error; the
    // registration still fails.
    if (!device) {
        NIVRA_LOG_INFO(
            "AudioSessionNotificationHandler::RegisterForAudioStreamNotifications: GetDevice: No {} device found.",
            TypeNumber(m_deviceType));
        return false;
    }
    // Registered before the existing sessions are listed, so a session created in between is not
    // missed. If it arrives both ways, AddSession drops the second one by its id.
    m_sessionManager = m_mmApiHelper->RegisterAudioStreamNotificationCallback(device.get(), SharedSelf());
    if (!m_sessionManager) {
        NIVRA_LOG_ERROR(
            "AudioSessionNotificationHandler::RegisterForAudioStreamNotifications: RegisterAudioStreamNotificationCallback "
            "Failed.");
        return false;
    }
    auto [listed, controls] = m_mmApiHelper->GetSessionControls(m_sessionManager);
    if (!listed) {
        NIVRA_LOG_ERROR(
            "AudioSessionNotificationHandler::RegisterForAudioStreamNotifications: GetSessionControls Failed.");
        // The caller drops a handler whose registration failed: left registered,
        // Windows would keep it and its notifications for the life of the process.
        m_mmApiHelper->UnregisterStreamNotificationCallback(m_sessionManager, SharedSelf());
        m_sessionManager.reset();
        return false;
    }
    // The results are ignored on purpose of the loop: a session that cannot be added does not fail
    // the registration of the endpoint.
    for (const auto& control : controls) {
        AddSession(control);
    }
    return true;
}

bool AudioSessionNotificationHandler::UnregisterFromAudioStreamNotifications() {
    // Comes first, so that Windows stops announcing new sessions before the known ones are let go.
    // On failure the manager, the sessions and the timer stay as they are and the call can be
    // repeated.
    if (!m_mmApiHelper->UnregisterStreamNotificationCallback(m_sessionManager, SharedSelf())) {
        NIVRA_LOG_ERROR(
            "AudioSessionNotificationHandler::UnregisterFromAudioStreamNotifications: UnregisterStreamNotificationCallback "
            "failed.");
        return false;
    }
    m_sessionManager.reset();
    std::map<std::string, IAudioSessionEventsHandlerSharedPtr> sessions;
    {
        std::lock_guard lock(m_sessionsMutex);
        // Takes the whole map out under the lock, so the handlers are unregistered without holding
        // it. A Removed or Changed task still in the queue then finds no entry and returns.
        sessions.swap(m_sessions);
    }
    for (const auto& [id, eventsHandler] : sessions) {
        eventsHandler->UnregisterFromAudioStreamEvent();
    }
    // With the timer gone, starts and ends still waiting in the cache are not released.
    DestroyStreamEventControlTimer();
    return true;
}

HRESULT STDMETHODCALLTYPE AudioSessionNotificationHandler::OnSessionCreated(IAudioSessionControl* newSession) {
    if (newSession != nullptr) {
        // The pointer is borrowed for the duration of the call. This reference is the one AdoptCom
        // takes over, so the queued task can still use the control after Windows has returned.
        newSession->AddRef();
    }
    IAudioSessionControlPtr session = AdoptCom(newSession);
    if (auto queue = m_asyncInvoke.lock()) {
        // Moves the work off Windows' callback thread. The task owns the session control but holds
        // the handler weakly, and its number argument is not used.
        queue->Invoke(
            [weakSelf = m_self, session](const unsigned int&) {
                if (auto self = weakSelf.lock()) {
                    self->AddSession(session);
                }
            },
            0);
    }
    return S_OK;
}

bool AudioSessionNotificationHandler::AddSession(const IAudioSessionControlPtr& sessionControl) {
    if (!sessionControl) {
        NIVRA_LOG_ERROR("AudioSessionNotificationHandler::AddSession. sessionControl is invalid. deviceId: {}",
                        m_deviceId);
        return false;
    }
    // Registers for the session's events before the id is known to be usable, so the early returns
    // further down have to unregister again.
    auto eventsHandler = RegisterForSessionEvents(sessionControl);
    if (!eventsHandler) {
        return false;
    }
    auto stream = eventsHandler->GetStreamInfo();
    if (!stream || stream->index.empty()) {
        NIVRA_LOG_INFO("AudioSessionNotificationHandler::AddSession. streamInfo or streamId are invalid. deviceId: {}",
                       m_deviceId);
        eventsHandler->UnregisterFromAudioStreamEvent();
        return false;
    }
    {
        std::lock_guard lock(m_sessionsMutex);
        // The first handler of an id wins. The new one is already registered and would go on
        // sending events for the same id if it were just dropped.
        if (m_sessions.count(stream->index) != 0) {
            NIVRA_LOG_ERROR("AudioSessionNotificationHandler::AddSession: Already exists. sessionId: {}.",
                            stream->index);
            eventsHandler->UnregisterFromAudioStreamEvent();
            return false;
        }
        m_sessions.emplace(stream->index, eventsHandler);
    }
    // Runs after m_sessionsMutex is released, as it takes the cache lock and fetches the
    // endpoint's streams.
    TriggerStreamChanges(StreamEvent::Added, stream);
    return true;
}

IAudioSessionEventsHandlerSharedPtr AudioSessionNotificationHandler::RegisterForSessionEvents(
    const IAudioSessionControlPtr& sessionControl) {
    auto [code, stream] = m_mmApiHelper->GetSessionInfo(m_deviceId, sessionControl);
    if (code == AUDCLNT_E_DEVICE_INVALIDATED) {
        NIVRA_LOG_ERROR("AudioSessionNotificationHandler::RegisterForSessionEvents: Device is invalidated. deviceId: {}.",
                        m_deviceId);
        // The endpoint itself is gone, which concerns more than this session, so the owner is told
        // through the stream event callback. There is no stream to pass.
        TriggerStreamChanges(StreamEvent::Invalidated, nullptr);
        return nullptr;
    }
    if (code != S_OK) {
        NIVRA_LOG_ERROR(
            "AudioSessionNotificationHandler::RegisterForSessionEvents: GetSessionInfo failed. deviceId: {0}, hr: {1:#x}.",
            m_deviceId, static_cast<std::uint32_t>(code));
        return nullptr;
    }
    // The query succeeded but gave no record, so the session is skipped without an error in the
    // log.
    if (!stream) {
        return nullptr;
    }
    auto eventsHandler = m_eventsHandlerFactory->Create(sessionControl, m_mmApiHelper, stream);
    if (!eventsHandler) {
        NIVRA_LOG_ERROR(
            "AudioSessionNotificationHandler::RegisterForSessionEvents: IAudioSessionEventsHandlerFactory::Create "
            "failed.");
        return nullptr;
    }
    // The events handler keeps this callback: a strong reference to itself in it
    // would keep every events handler alive for the life of the process.
    std::weak_ptr<IAudioSessionEventsHandler> weakEventsHandler = eventsHandler;
    eventsHandler->SetSessionEventCallback(
        [weakSelf = m_self, weakEventsHandler](IAudioSessionEventsHandler::SessionEvent event,
                                               const std::shared_ptr<StreamInfo>& info) {
            if (!info) {
                NIVRA_LOG_ERROR("AudioSessionNotificationHandler: Session Event: {}. empty stream info.",
                                SessionEventName(event));
                return;
            }
            NIVRA_LOG_INFO("AudioSessionNotificationHandler: Session Event: {}, sessionId: {}.",
                           SessionEventName(event), info->index);
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            auto queue = self->m_asyncInvoke.lock();
            auto eventsHandler = weakEventsHandler.lock();
            // Without the queue there is nowhere to run the work, and without the events handler
            // there is nothing to update, so the event is dropped.
            if (!queue || !eventsHandler) {
                return;
            }
            // The notification thread only posts; the map changes on the queue's worker. The task
            // holds the events handler strongly, but just until it has run, so this makes no
            // lasting cycle.
            queue->Invoke(
                [weakSelf, event, sessionId = info->index, eventsHandler](const unsigned int&) {
                    auto handler = weakSelf.lock();
                    if (!handler) {
                        return;
                    }
                    switch (event) {
                        case IAudioSessionEventsHandler::SessionEvent::Removed:
                            handler->RemoveSession(sessionId);
                            break;
                        case IAudioSessionEventsHandler::SessionEvent::Changed:
                            handler->UpdateSession(sessionId, eventsHandler);
                            break;
                    }
                },
                0);
        });
    // Comes after the callback is set, since events can arrive as soon as the registration
    // succeeds.
    if (!eventsHandler->RegisterForAudioStreamEvent()) {
        NIVRA_LOG_ERROR(
            "AudioSessionNotificationHandler::RegisterForSessionEvents: RegisterForAudioStreamEvent failed.");
        return nullptr;
    }
    return eventsHandler;
}

bool AudioSessionNotificationHandler::RemoveSession(const std::string& sessionId) {
    NIVRA_LOG_INFO("AudioSessionNotificationHandler::RemoveSession: sessionId: {}.", sessionId);
    IAudioSessionEventsHandlerSharedPtr eventsHandler;
    {
        std::lock_guard lock(m_sessionsMutex);
        const auto found = m_sessions.find(sessionId);
        // Also the normal end of a second Removed for one session, or of one that was still queued
        // when the endpoint was unregistered.
        if (found == m_sessions.end()) {
            NIVRA_LOG_ERROR("AudioSessionNotificationHandler::RemoveSession: Session not found. sessionId: {}",
                            sessionId);
            return false;
        }
        // Keeps the handler alive past the erase, as it is still needed for unregistering and for
        // its stream record.
        eventsHandler = found->second;
        m_sessions.erase(found);
    }
    eventsHandler->UnregisterFromAudioStreamEvent();
    TriggerStreamChanges(StreamEvent::Removed, eventsHandler->GetStreamInfo());
    return true;
}

bool AudioSessionNotificationHandler::UpdateSession(const std::string& sessionId,
                                                    const IAudioSessionEventsHandlerSharedPtr& eventsHandler) {
    NIVRA_LOG_INFO("AudioSessionNotificationHandler::UpdateSession: sessionId: {}.", sessionId);
    {
        std::lock_guard lock(m_sessionsMutex);
        const auto found = m_sessions.find(sessionId);
        // A Changed task that runs after the session was removed stops here and does not bring the
        // session back.
        if (found == m_sessions.end()) {
            NIVRA_LOG_ERROR("AudioSessionNotificationHandler::UpdateSession: Session not found. sessionId: {}",
                            sessionId);
            return false;
        }
        found->second = eventsHandler;
    }
    TriggerStreamChanges(StreamEvent::Changed, eventsHandler->GetStreamInfo());
    return true;
}

void AudioSessionNotificationHandler::TriggerStreamChanges(StreamEvent event, const std::shared_ptr<StreamInfo>& stream) {
    // Without a callback the detection below is skipped as well, so sessions added before it is
    // set are not noticed until a later event.
    if (!m_streamEventCallback) {
        return;
    }
    // Handled before the null check, because an invalidated device is reported without a stream.
    if (event == StreamEvent::Invalidated) {
        NIVRA_LOG_INFO("AudioSessionNotificationHandler::TriggerStreamChanges: m_deviceType: {}, event: {}",
                       TypeNumber(m_deviceType), StreamEventName(event));
        m_streamEventCallback(m_deviceType, StreamEvent::Invalidated);
        return;
    }
    if (!stream) {
        NIVRA_LOG_WARN(
            "AudioSessionNotificationHandler::TriggerStreamChanges: m_deviceType: {}, event: {}, streamInfo data is null",
            TypeNumber(m_deviceType), StreamEventName(event));
        return;
    }
    NIVRA_LOG_INFO(
        "AudioSessionNotificationHandler::TriggerStreamChanges: m_deviceType: {}, event: {}, stream.index: {}, "
        "stream.clientPid: {}",
        TypeNumber(m_deviceType), StreamEventName(event), stream->index, stream->clientPid);
    // The detection reads the endpoint's sessions afresh; the event only goes to the log.
    ProcessStreamEvent();
}

void AudioSessionNotificationHandler::SetupConfiguration(const AudioDMConfig& config) {
    // The limits are checked on the configured 32-bit values: narrowed first, a
    // value such as 70000 would pass as 4464.
    std::uint32_t start = config.startStreamEventsDelayThreshold;
    // The limit itself is allowed: 5000 stays 5000, while 5001 is replaced with the default 250
    // and not cut to 5000.
    if (start > kMaxThresholdMs) {
        NIVRA_LOG_WARN(
            "AudioSessionNotificationHandler::SetupConfiguration: Start call events cache threshold should not exceed "
            "{} value",
            kMaxThresholdMs);
        start = kDefaultStartThresholdMs;
    }
    std::uint32_t end = config.endStreamEventsDelayThreshold;
    if (end > kMaxThresholdMs) {
        NIVRA_LOG_WARN(
            "AudioSessionNotificationHandler::SetupConfiguration: End call events cache threshold should not exceed {} "
            "value",
            kMaxThresholdMs);
        end = kDefaultEndThresholdMs;
    }
    // Both values are at most 5000 here, so the narrowing to 16 bits loses nothing.
    m_startThreshold = static_cast<std::uint16_t>(start);
    m_endThreshold = static_cast<std::uint16_t>(end);
    NIVRA_LOG_INFO(
        "AudioSessionNotificationHandler::SetupConfiguration: Start call events delay threshold: {}, End call events "
        "delay threshold: {}",
        m_startThreshold, m_endThreshold);
}

bool AudioSessionNotificationHandler::ProcessingAudioStreamEvents() {
    NIVRA_LOG_INFO("AudioSessionNotificationHandler::ProcessingAudioStreamEvents deviceId: {}", m_deviceId);
    // Until the timer runs, detected starts and ends collect in the cache and do not reach the
    // controller or the callback.
    return CreateStreamEventControlTimer();
}

bool AudioSessionNotificationHandler::CreateStreamEventControlTimer() {
    NIVRA_LOG_INFO("AudioSessionNotificationHandler::CreateStreamEventControlTimer: deviceId: {}", m_deviceId);
    m_timerManager = std::make_shared<Utils::TimerManager>();
    // The device id doubles as the timer's name, and DestroyStreamEventControlTimer needs the same
    // id to stop it. The weak pointer lets the handler go while the timer still exists.
    m_timerManager->CreateTimer(m_deviceId, kStreamEventTimerIntervalMs, [weakSelf = m_self](const std::string&) {
        if (auto self = weakSelf.lock()) {
            self->StreamEventControlTimerTick();
        }
    });
    return true;
}

void AudioSessionNotificationHandler::DestroyStreamEventControlTimer() {
    NIVRA_LOG_INFO("AudioSessionNotificationHandler::DestroyEventControlTimer deviceId: {}", m_deviceId);
    // An endpoint can be unregistered without its timer having been started.
    if (m_timerManager) {
        m_timerManager->DestroyTimer(m_deviceId);
        m_timerManager.reset();
    }
}

std::vector<StreamInfo> AudioSessionNotificationHandler::GetActiveCalls() {
    StreamInfoList streams;
    if (!m_mmApiHelper->FetchDeviceStreamsById(m_deviceId, streams)) {
        NIVRA_LOG_ERROR("AudioSessionNotificationHandler::GetActiveCalls: FetchDeviceStreamsById failed. m_deviceType: {}",
                        TypeNumber(m_deviceType));
    }
    std::vector<StreamInfo> calls;
    for (const auto& stream : streams) {
        if (stream) {
            // Copied by value: the known calls and the cache outlive this fetch and must not
            // change with a shared record.
            calls.push_back(*stream);
        }
    }
    return calls;
}

void AudioSessionNotificationHandler::ProcessStreamEvent() {
    // Held over the fetch and the comparison, so the timer cannot release an entry halfway
    // through, and two detections cannot work from different snapshots at once.
    std::lock_guard lock(m_cacheMutex);
    std::vector<StreamInfo> fresh = GetActiveCalls();
    // A process is in a call while at least one of its sessions is active: one call
    // per process, or the end of one of two sessions would end the process's call.
    for (auto stream = fresh.begin(); stream != fresh.end(); ++stream) {
        // Keeps the first session of a process and drops later ones, so process ids 7, 9, 7 become
        // 7, 9. Erasing behind the current position leaves the loop's iterator valid, and the end
        // is read anew each round.
        fresh.erase(std::remove_if(std::next(stream), fresh.end(),
                                   [&](const StreamInfo& other) { return other.clientPid == stream->clientPid; }),
                    fresh.end());
    }
    // With processes 10 and 20 known and 20 and 30 fresh, 20 matches and leaves the fresh list, 10
    // is cached as an end and forgotten, and the remaining 30 is cached as a start below.
    for (auto known = m_activeCalls.begin(); known != m_activeCalls.end();) {
        const auto match = std::find_if(fresh.begin(), fresh.end(),
                                        [&](const StreamInfo& stream) { return stream.clientPid == known->clientPid; });
        if (match != fresh.end()) {
            NIVRA_LOG_DEBUG("AudioSessionNotificationHandler::ProcessStreamEvent: Process {} call event found: {}",
                            TypeTag(m_deviceType), known->clientPid);
            fresh.erase(match);
            ++known;
        } else {
            // Has to come before the erase, as it reads the element that the erase destroys.
            CacheStreamEvent(*known, false);
            known = m_activeCalls.erase(known);
        }
    }
    for (const auto& stream : fresh) {
        CacheStreamEvent(stream, true);
        // Known calls change at detection, not at release. The next detection thus compares with
        // what was last seen, while the controller's list follows later, once the threshold has
        // passed.
        m_activeCalls.push_back(stream);
    }
}

void AudioSessionNotificationHandler::CacheStreamEvent(const StreamInfo& stream, bool isStart) {
    // The caller holds m_cacheMutex. There is at most one entry per process, since a second event
    // either changes nothing or removes the first.
    const auto cached = std::find_if(m_streamEventsCache.begin(), m_streamEventsCache.end(),
                                     [&](const CachedStreamEvent& entry) { return entry.stream.clientPid == stream.clientPid; });
    if (cached == m_streamEventsCache.end()) {
        m_streamEventsCache.push_back({stream, isStart, m_clock()});
        NIVRA_LOG_DEBUG("AudioSessionNotificationHandler::CacheStreamEvent: Cached {} event pid: {}, app: {}({}), state: {}",
                        TypeTag(m_deviceType), stream.clientPid, stream.clientAppName, stream.clientAppId, isStart);
        return;
    }
    // The same kind again keeps the entry and its original time, so repeats do not extend the
    // wait.
    if (cached->isStart == isStart) {
        return;
    }
    // A start and an end within one threshold cancel each other.
    NIVRA_LOG_INFO(
        "AudioSessionNotificationHandler::CacheStreamEvent: Discarded short {} event pid: {}, app: {}({}), state: {}",
        TypeTag(m_deviceType), stream.clientPid, stream.clientAppName, stream.clientAppId, isStart);
    // A start at 0 ms and an end at 100 ms with a start threshold of 250 leave no trace in the
    // controller. Likewise an end followed by a quick restart lets the call go on without a break.
    m_streamEventsCache.erase(cached);
}

void AudioSessionNotificationHandler::StreamEventControlTimerTick() {
    // Stays locked while the controller and the callback run, so a detection on the queue's worker
    // waits until they return.
    std::lock_guard lock(m_cacheMutex);
    // Read once, so the entries of one tick are judged against the same moment.
    const std::int64_t now = m_clock();
    for (auto entry = m_streamEventsCache.begin(); entry != m_streamEventsCache.end();) {
        const std::int64_t ageMs = (now - entry->queuedAt) / kNanosecondsPerMillisecond;
        // Starts and ends wait for different times, by default 250 and 1000 ms when the configured
        // values are too large.
        const std::int64_t threshold = entry->isStart ? m_startThreshold : m_endThreshold;
        // The age must exceed the threshold. With a threshold of 250, an entry aged exactly 250 ms
        // stays and goes out at a later tick, about 25 ms on.
        if (ageMs <= threshold) {
            ++entry;
            continue;
        }
        // Comes before the callback, so a receiver that then asks for GetActiveClients gets the
        // list with this event applied.
        m_streamController->ProcessClientInfo(m_deviceType, entry->stream, entry->isStart);
        if (m_streamEventCallback) {
            m_streamEventCallback(m_deviceType, StreamEvent::Changed);
        }
        // Continues with the entry after the released one, so a single tick can release several
        // events, in the order they were cached.
        entry = m_streamEventsCache.erase(entry);
    }
}

}  // namespace Nivra::AudioDM
