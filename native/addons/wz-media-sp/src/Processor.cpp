/*
 * Wraps a kind's ProcessFrameBuffer with the behaviour that all kinds share. ProcessFrame times
 * the call, turns exceptions into error codes and passes on a frame in either case. Suspend and
 * Resume only flip a flag; it takes effect where a kind calls CountFrame. Settings travel between
 * the threads under a spin lock: ChangeSettings merges them and raises a flag, GetChangedSettings
 * copies them and lowers it.
 */
#include "Processor.h"

#include <exception>
#include <new>

#include "Logging/Logging.h"

namespace Nivra::MediaSP {

Processor::Processor(std::string id, ProcessorType type, bool suspended, ProcessorSettings settings,
                     std::uint64_t overrunThresholdUs)
    : m_id(std::move(id)),
      m_type(type),
      m_suspended(suspended),
      m_settings(std::move(settings)),
      m_timeStatistics(overrunThresholdUs) {}

MediaSPErr Processor::Start(const std::string& streamId) {
    // Checked before the started flag is touched, so a refused call leaves the processor ready for
    // a valid Start.
    if (streamId.empty()) {
        NIVRA_LOG_ERROR("Processor::Start(). Empty StreamId specified. Id: {}, Type: {}", m_id, m_type);
        return MediaSPErr::InvalidArgument;
    }
    bool expected = false;
    // Test and set are one atomic step: of two competing calls only one goes on to set the stream
    // id and the counters.
    if (!m_started.compare_exchange_strong(expected, true)) {
        NIVRA_LOG_ERROR("Processor::Start(). Processor is already started. Id: {}, Type: {}, StreamId: {}, "
                        "PrevStreamId: {}",
                        m_id, m_type, streamId, m_streamId);
        return MediaSPErr::AlreadyStarted;
    }
    m_streamId = streamId;
    m_processedFrames.store(0);
    m_skippedFrames.store(0);
    return MediaSPErr::NoError;
}

MediaSPErr Processor::ProcessFrame(const MediaFrameBuffer& input, const ResultCallback& resultCallback) {
    m_timeStatistics.StartMeasurement();
    // Starts as a failure that carries the input, so the result is defined even when the call
    // below throws before assigning it.
    std::pair<MediaSPErr, MediaFrameBuffer> result{MediaSPErr::InternalError, input};
    try {
        result = ProcessFrameBuffer(input);
    } catch (const std::bad_alloc& e) {
        // This handler has to stay ahead of the one for std::exception, the base of
        // std::bad_alloc, or the memory error code would never be returned.
        NIVRA_LOG_ERROR("Processor::ProcessFrame(). ProcessFrameBuffer threw: {}. Id: {}, Type: {}, StreamId: {}",
                        e.what(), m_id, m_type, m_streamId);
        result.first = MediaSPErr::MemoryAllocationFailed;
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("Processor::ProcessFrame(). ProcessFrameBuffer threw: {}. Id: {}, Type: {}, StreamId: {}",
                        e.what(), m_id, m_type, m_streamId);
        result.first = MediaSPErr::InternalError;
    } catch (...) {
        NIVRA_LOG_ERROR("Processor::ProcessFrame(). ProcessFrameBuffer threw an unknown exception. Id: {}, Type: {}, "
                        "StreamId: {}",
                        m_id, m_type, m_streamId);
        result.first = MediaSPErr::InternalError;
    }
    // Reached after success and after every handler, so each start of the measurement has its
    // stop. It comes before the callback, which keeps the time of later steps out of this
    // processor's figures.
    m_timeStatistics.StopMeasurement();
    // The returned buffer is used only with NoError; with any other code the next step gets this
    // step's input.
    resultCallback(result.first == MediaSPErr::NoError ? result.second : input);
    return result.first;
}

MediaSPErr Processor::Stop() {
    bool expected = true;
    if (!m_started.compare_exchange_strong(expected, false)) {
        NIVRA_LOG_ERROR("Processor::Stop(). Processor is already stopped. Id: {}, Type: {}, StreamId: {}", m_id,
                        m_type, m_streamId);
        return MediaSPErr::NotStarted;
    }
    NIVRA_LOG_INFO("Processor::Stop(). Id: {}, Type: {}, StreamId: {}, FramesProcessed: {}, FramesSkipped: {}, "
                   "Time Statistics:{}",
                   m_id, m_type, m_streamId, m_processedFrames.load(), m_skippedFrames.load(),
                   m_timeStatistics.GetStatistics());
    // Cleared last, because the log line above still prints it.
    m_streamId.clear();
    return MediaSPErr::NoError;
}

MediaSPErr Processor::Suspend() {
    bool expected = false;
    // Independent of the started flag: a processor can be suspended before Start, and the state
    // outlasts Stop and the next Start.
    if (!m_suspended.compare_exchange_strong(expected, true)) {
        NIVRA_LOG_WARN("Processor::Suspend(). Processor is already suspended. Id: {}, Type: {}, StreamId: {}", m_id,
                       m_type, m_streamId);
        return MediaSPErr::AlreadySuspended;
    }
    NIVRA_LOG_INFO("Processor::Suspend(). Processor is suspended. Id: {}, Type: {}, StreamId: {}", m_id, m_type,
                   m_streamId);
    return MediaSPErr::NoError;
}

MediaSPErr Processor::Resume() {
    bool expected = true;
    if (!m_suspended.compare_exchange_strong(expected, false)) {
        NIVRA_LOG_WARN("Processor::Resume(). Processor is not suspended. Id: {}, Type: {}, StreamId: {}", m_id, m_type,
                       m_streamId);
        return MediaSPErr::NotSuspended;
    }
    NIVRA_LOG_INFO("Processor::Resume(). Processor is resumed. Id: {}, Type: {}, StreamId: {}", m_id, m_type,
                   m_streamId);
    return MediaSPErr::NoError;
}

// Holds the settings lock for a scope, so that a failed copy cannot leave it taken.
class Processor::SettingsGuard {
public:
    explicit SettingsGuard(Processor& processor) : m_processor(processor) { m_processor.LockSettings(); }
    ~SettingsGuard() { m_processor.UnlockSettings(); }
    // A copy would release the lock a second time, possibly while the other thread holds it.
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;

private:
    Processor& m_processor;
};

void Processor::ChangeSettings(const ProcessorSettings& settings) {
    SettingsGuard guard(*this);
    // Merged name by name: stored a=1, b=2 and a change of b=3 give a=1, b=3.
    for (const auto& [name, parameter] : settings.parameters) {
        m_settings.parameters[name] = parameter;
    }
    for (const auto& [name, callback] : settings.callbacks) {
        m_settings.callbacks[name] = callback;
    }
    NIVRA_LOG_INFO("Processor::ChangeSettings(). Processor settings changed. Id: {}, Type: {}, StreamId: {}, "
                   "Settings: {}",
                   m_id, m_type, m_streamId, m_settings);
    // Raised under the same lock as the merge, so the processing thread never copies half-merged
    // maps. Several changes between two frames are picked up together in one copy.
    m_settingsChanged = true;
}

void Processor::Print(std::ostream& os) {
    os << "\nId: " << m_id << "\nType: " << m_type << "\nStreamId: " << m_streamId
       << "\nSuspended: " << (m_suspended.load() ? 1 : 0) << "\nFrames processed: " << m_processedFrames.load()
       << "\nFrames skipped: " << m_skippedFrames.load() << "\nTime stats: " << m_timeStatistics.GetStatistics();
}

bool Processor::CountFrame() {
    // The flag is read once per call, so a frame lands in exactly one of the two counters even if
    // Suspend arrives meanwhile.
    if (m_suspended.load()) {
        m_skippedFrames.fetch_add(1);
        return false;
    }
    m_processedFrames.fetch_add(1);
    return true;
}

bool Processor::GetChangedSettings(ProcessorSettings& settings) {
    SettingsGuard guard(*this);
    // Without a change the caller's object is left alone, so a kind can go on using its earlier
    // copy.
    if (!m_settingsChanged) {
        return false;
    }
    if (&settings != &m_settings) {
        // Replaces both maps whole; nothing is lost by that, since the stored settings already
        // hold every earlier change.
        settings.parameters = m_settings.parameters;
        settings.callbacks = m_settings.callbacks;
    }
    // Lowered only after the copy: if copying throws, the flag stays up and the next call tries
    // again.
    m_settingsChanged = false;
    return true;
}

void Processor::LockSettings() {
    // The exchange returns the former value, so 0 means that this thread has just taken the lock.
    // It is not recursive: a thread that already holds it would spin here forever.
    while (m_settingsLock.exchange(1, std::memory_order_acquire) != 0) {
    }
}

void Processor::UnlockSettings() {
    // The release order pairs with the acquire in LockSettings, so the next holder sees every
    // settings write made before this store.
    m_settingsLock.store(0, std::memory_order_release);
}

}  // namespace Nivra::MediaSP
