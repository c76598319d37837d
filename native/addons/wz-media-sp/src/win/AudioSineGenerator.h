#pragma once
// A source without a device: a steady 330 Hz sine of peak 0.9 in the graph's own
// frame format, one frame per frame duration, driven by a named timer.
//
// Threads: Start, Stop, Print and the destructor come from the graph's owner; each
// tick runs on the timer's own thread and calls the frame callback there. A tick
// that began before Stop may still deliver one frame after Stop returned. The tick
// holds the generator only for its run, so the generator may end on the timer
// thread. Always owned through a shared pointer.
#include "Definitions/ISourceMedia.h"
#include "NonCopyable.h"
#include "TimerUtils/TimerManager.h"

#include <miniaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Nivra::MediaSP {

class AudioSineGenerator : public ISourceMedia,
                           public std::enable_shared_from_this<AudioSineGenerator>,
                           Utils::NonCopyable,
                           Utils::NonMovable {
public:
    static constexpr double kAmplitude = 0.9;
    static constexpr double kFrequency = 330.0;

    AudioSineGenerator(std::shared_ptr<Utils::ITimerManager> timerManager, AudioFrameSpecPtr frameSpec);
    ~AudioSineGenerator() override;

    MediaSPErr Start(const FrameCallback& frameCallback) override;
    MediaSPErr Stop() override;
    // The generator has no peak meter.
    std::uint8_t EnableClippingDetection(ClippingCallback clippingCallback) override;
    void Print(std::ostream& os) override;

    const std::string& TimerId() const { return m_timerId; }

private:
    void Tick();

    std::shared_ptr<Utils::ITimerManager> m_timerManager;
    AudioFrameSpecPtr m_frameSpec;
    std::atomic<bool> m_started{false};
    const std::string m_timerId;
    // A late tick of an earlier run may overlap the next Start: the buffer, the
    // callback and the waveform are used only under this lock.
    std::mutex m_mutex;
    std::vector<std::uint8_t> m_dataBuffer;
    FrameCallback m_frameCallback;
    ma_waveform m_waveform{};
    bool m_waveformReady = false;
};

}  // namespace Nivra::MediaSP
