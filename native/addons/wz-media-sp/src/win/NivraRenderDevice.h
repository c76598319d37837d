#pragma once
// One overlapped write per frame of what the virtual microphone is to deliver.
// The driver may complete a write later: the frame is copied into a write of the
// device's own, which stays with the driver while the next frames are written, up
// to kWritesInFlight of them. Only when all are still with the driver does Write
// wait, at most 3 ms, for the oldest; a frame the driver has not taken by then is
// cancelled and dropped. Close first lets the driver complete what it holds (for
// a bounded time), so a stop keeps the last frames.
//
// Threads: Write on the graph's capture thread; Open, Close and AudioSampleSpec
// on other threads (see NivraDeviceBase). The writes in flight are guarded by a
// lock of their own, so a Close that overlaps a Write waits for it.
#include "win/NivraDeviceBase.h"
#include "win/Win32ConditionVariable.h"

#include <minwinbase.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Nivra::MediaSP::Win {

class NivraRenderDevice : public NivraDeviceBase {
public:
    // Writes the driver may hold at once: 160 ms of 10 ms frames.
    static constexpr std::size_t kWritesInFlight = 16;

    // Waits for the writes still with the driver, which use this object's memory.
    ~NivraRenderDevice() override;

    MediaSPErr Open() override;
    MediaSPErr Close() override;
    // The format Write expects: the "Nivra Audio" capture endpoint's.
    MediaSP::AudioSampleSpec AudioSampleSpec() override;
    MediaSPErr Write(const MediaFrameBuffer& buffer);
    MediaSPErr CancelAsyncWrite(OVERLAPPED* overlapped);

    std::uint64_t BufferSizeErrors() const { return BufferSizeErrorCount.load(); }
    std::uint64_t PendingOperationErrors() const { return PendingOperationErrorCount.load(); }
    std::uint64_t UnwrittenBytes() const { return UnableToWriteBytes.load(); }

private:
    // A frame handed to the driver: its bytes and its request stay here until the
    // driver has completed it.
    struct PendingWrite {
        OVERLAPPED overlapped{};
        std::vector<std::uint8_t> data;
        bool inFlight = false;
    };

    // Collects the write's completion, waiting until `deadline` while it is still
    // with the driver; false when it still is then. Under writesMutex.
    bool Settle(HANDLE current, PendingWrite& write, std::chrono::steady_clock::time_point deadline);
    // Cancels a write still with the driver and waits until it has completed; its
    // frame is counted as not written. Under writesMutex.
    void Drop(HANDLE current, PendingWrite& write);
    // Lets the driver complete the writes it holds, for a bounded time, and drops
    // the rest; no write starts afterwards until the next Open.
    void FinishWrites();

    Win32ConditionVariable writeCompleted;
    std::mutex writesMutex;
    std::array<PendingWrite, kWritesInFlight> writes;
    // The write the next frame goes into; the oldest one in flight when all are.
    std::size_t nextWrite = 0;
    bool finished = false;
    std::atomic<std::uint64_t> BufferSizeErrorCount{0};
    std::atomic<std::uint64_t> PendingOperationErrorCount{0};
    std::atomic<std::uint64_t> UnableToWriteBytes{0};
};

}  // namespace Nivra::MediaSP::Win
