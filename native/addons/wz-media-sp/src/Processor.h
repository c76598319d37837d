#pragma once
// The base of every processor kind except the Renderer: identity, the start/stop and
// suspend/resume answers, the hand-over of settings changed on the JavaScript thread
// to the processing thread, frame counters, per-frame timing and the description in
// the log and the graph report. A kind implements ProcessFrameBuffer and, where it
// needs them, its own Start, Stop and Print (calling the base's).
//
// Threads: Start, Stop, Suspend, Resume, ChangeSettings and Print run on the
// JavaScript thread; ProcessFrame, CountFrame and GetChangedSettings on the graph's
// processing thread. The flags change only by compare-exchange; the settings are
// guarded by a busy-wait lock that the processing thread holds only for a flag test
// and, after a change, one copy of two small maps.
#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "Definitions/Definitions.h"
#include "IProcessor.h"
#include "NonCopyable.h"
#include "TimeStatistics.h"

namespace Nivra::MediaSP {

class Processor : public IProcessor, Utils::NonCopyable, Utils::NonMovable {
public:
    Processor(std::string id, ProcessorType type, bool suspended, ProcessorSettings settings,
              std::uint64_t overrunThresholdUs);

    MediaSPErr Start(const std::string& streamId) override;
    // Times ProcessFrameBuffer and hands its output on, or the input when it fails.
    // An exception of the kind is caught here, logged and answered as an error, so it
    // never reaches the processing thread.
    MediaSPErr ProcessFrame(const MediaFrameBuffer& input, const ResultCallback& resultCallback) override;
    MediaSPErr Stop() override;
    MediaSPErr Suspend() override;
    MediaSPErr Resume() override;
    // Merges into the stored settings; nothing is ever removed or validated here.
    void ChangeSettings(const ProcessorSettings& settings) override;
    void Print(std::ostream& os) override;

    bool IsStarted() const { return m_started.load(); }

protected:
    // The output points into memory that the kind owns and keeps valid until its
    // next frame.
    virtual std::pair<MediaSPErr, MediaFrameBuffer> ProcessFrameBuffer(const MediaFrameBuffer& input) = 0;

    // Counts one frame: processed (true) or, while suspended, skipped (false). Kinds
    // call it once per frame and pass the input on unchanged on false.
    bool CountFrame();
    // Copies the settings into `settings` when they changed since the last call; the
    // first call after construction always does.
    bool GetChangedSettings(ProcessorSettings& settings);
    // Read without the lock: only before frames flow.
    const ProcessorSettings& GetSettings() const { return m_settings; }

    const std::string& GetId() const { return m_id; }
    ProcessorType GetType() const { return m_type; }
    // Written by Start and Stop, which the graph never runs while frames flow.
    const std::string& GetStreamId() const { return m_streamId; }
    const TimeStatistics& GetTimeStatistics() const { return m_timeStatistics; }

private:
    class SettingsGuard;
    void LockSettings();
    void UnlockSettings();

    const std::string m_id;
    const ProcessorType m_type;
    std::string m_streamId;
    std::atomic<std::uint64_t> m_processedFrames{0};
    std::atomic<std::uint64_t> m_skippedFrames{0};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_suspended;
    std::atomic<std::uint32_t> m_settingsLock{0};
    ProcessorSettings m_settings;
    bool m_settingsChanged = true;
    TimeStatistics m_timeStatistics;
};

}  // namespace Nivra::MediaSP
