#pragma once
// The graph source of what applications play into the virtual speaker: a reader
// thread reads the virtual device, converts each block from the virtual speaker's
// mix format to the graph's frame format and hands it to the frame callback.
//
// Threads: Start, Stop, Print and the destructor come from the graph's owner. The
// reader thread (an MMCSS "Audio" task) calls the frame callback with each
// converted block, valid only during the call. Stop unblocks the reader by closing
// the device, then joins it. When the device is lost the reader backs off instead
// of retrying at once, and raises errorSignal once, on its own thread, with
// NivraAudioConnectFailed.
#include "Definitions/ISourceMedia.h"
#include "FrameProcessingChain/FrameProcessingChain.h"
#include "NonCopyable.h"
#include "win/NivraCaptureDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace Nivra::MediaSP::Win {

class NivraSourceDevice : public ISourceMedia, Utils::NonCopyable, Utils::NonMovable {
public:
    // The longest pause between two failed reads; the first pause is 1 ms and each
    // further failure doubles it, so a lost device costs the reader a few wake-ups
    // a second instead of a busy loop.
    static constexpr std::chrono::milliseconds kMaxReadRetryDelay{100};

    NivraSourceDevice(std::unique_ptr<NivraCaptureDevice> captureDevice, AudioFrameSpecPtr outFrameSpec);
    ~NivraSourceDevice() override;

    MediaSPErr Start(const FrameCallback& frameCallback) override;
    MediaSPErr Stop() override;
    // The virtual source has no peak meter.
    std::uint8_t EnableClippingDetection(ClippingCallback clippingCallback) override;
    void Print(std::ostream& os) override;

private:
    MediaSPErr Initialize();
    MediaSPErr RunCapturingThread();
    void MediaCapturingWorker();
    // Sleeps for the delay unless Stop comes first.
    void WaitBeforeRetry(std::chrono::milliseconds delay);
    void EndCapturingThread();

    std::unique_ptr<NivraCaptureDevice> captureDevice;
    AudioFrameSpecPtr outFrameSpec;
    FrameCallback frameCallback;
    std::atomic<bool> running{false};
    std::thread captureThread;
    std::unique_ptr<FrameProcessingChain> chain;
    std::atomic<std::uint64_t> readAttempts{0};
    std::atomic<std::uint64_t> preProcessingBytes{0};
    std::atomic<std::uint64_t> postProcessingBytes{0};
    std::mutex retryMutex;
    std::condition_variable retryWake;
};

}  // namespace Nivra::MediaSP::Win
