#pragma once
// The session notification handler of one endpoint: its table of sessions (one
// events handler each), and the call detection that turns the endpoint's active
// sessions into call starts and ends, released by a 25 ms timer once older than
// their thresholds.
//
// Threads: Windows calls OnSessionCreated and the events handlers' callbacks on
// its own threads, which only queue on the event queue. The queue's worker runs
// registration, the table's changes and the detection; the timer thread runs the
// releases. m_sessionsMutex guards the table, m_cacheMutex the detection and
// the releases (never both at once); the stream controller's lock comes after
// m_cacheMutex.
//
// Lifetime: ComObject.h; Create hands out the first reference, Windows holds
// another while registered.
#include "StreamController.h"
#include "win/ComObject.h"
#include "win/IAudioSessionNotificationHandler.h"

#include "TimerUtils/TimerManager.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <vector>

namespace Nivra::AudioDM {

class AudioSessionNotificationHandler
    : public ComObject<IAudioSessionNotificationHandler, IAudioSessionNotification> {
public:
    // A monotonic clock reading in nanoseconds.
    using Clock = std::function<std::int64_t()>;

    // Empty when the helper or the factory is missing. The clock is the steady
    // clock unless one is given.
    static std::shared_ptr<AudioSessionNotificationHandler> Create(
        AudioDeviceType type, const std::string& deviceId, const std::shared_ptr<IMMApiHelper>& mmApiHelper,
        const IAudioSessionEventsHandlerFactoryPtr& eventsHandlerFactory, const std::weak_ptr<EventQueue>& eventQueue,
        const AudioDMConfig& config, Clock clock = {});

    HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* newSession) override;

    void SetStreamEventCallback(StreamEventCallback callback) override;
    bool RegisterForAudioStreamNotifications() override;
    bool UnregisterFromAudioStreamNotifications() override;
    bool ProcessingAudioStreamEvents() override;
    StreamInfoList GetActiveClients() override;

    // Call detection: compares the endpoint's active sessions with the known calls
    // and caches a start or an end for each difference (queue worker).
    void ProcessStreamEvent();
    // Releases the cached events older than their thresholds (timer thread).
    void StreamEventControlTimerTick();

private:
    struct CachedStreamEvent {
        StreamInfo stream;
        bool isStart = false;
        std::int64_t queuedAt = 0;
    };

    AudioSessionNotificationHandler(AudioDeviceType type, std::string deviceId,
                                    std::shared_ptr<IMMApiHelper> mmApiHelper,
                                    IAudioSessionEventsHandlerFactoryPtr eventsHandlerFactory,
                                    std::weak_ptr<EventQueue> eventQueue, const AudioDMConfig& config, Clock clock);
    ~AudioSessionNotificationHandler() override = default;

    std::shared_ptr<IAudioSessionNotificationHandler> SharedSelf();
    bool AddSession(const IAudioSessionControlPtr& sessionControl);
    IAudioSessionEventsHandlerSharedPtr RegisterForSessionEvents(const IAudioSessionControlPtr& sessionControl);
    bool UpdateSession(const std::string& sessionId, const IAudioSessionEventsHandlerSharedPtr& eventsHandler);
    bool RemoveSession(const std::string& sessionId);
    void TriggerStreamChanges(StreamEvent event, const std::shared_ptr<StreamInfo>& stream);

    void SetupConfiguration(const AudioDMConfig& config);
    bool CreateStreamEventControlTimer();
    void DestroyStreamEventControlTimer();
    std::vector<StreamInfo> GetActiveCalls();
    // Called with m_cacheMutex held.
    void CacheStreamEvent(const StreamInfo& stream, bool isStart);

    std::weak_ptr<AudioSessionNotificationHandler> m_self;
    StreamEventCallback m_streamEventCallback;
    const std::shared_ptr<IMMApiHelper> m_mmApiHelper;
    const IAudioSessionEventsHandlerFactoryPtr m_eventsHandlerFactory;
    const AudioDeviceType m_deviceType;
    const std::string m_deviceId;
    IAudioSessionManager2Ptr m_sessionManager;
    std::mutex m_sessionsMutex;
    std::map<std::string, IAudioSessionEventsHandlerSharedPtr> m_sessions;
    const std::weak_ptr<EventQueue> m_asyncInvoke;
    std::shared_ptr<Utils::ITimerManager> m_timerManager;
    std::vector<StreamInfo> m_activeCalls;
    std::list<CachedStreamEvent> m_streamEventsCache;
    const std::shared_ptr<StreamController> m_streamController = std::make_shared<StreamController>();
    std::uint16_t m_startThreshold = 0;
    std::uint16_t m_endThreshold = 0;
    std::mutex m_cacheMutex;
    const Clock m_clock;
};

}  // namespace Nivra::AudioDM
