#pragma once
// One overlapped write per frame, bounded to 3 ms, of what the virtual microphone
// is to deliver.
//
// Threads: Write on the graph's capture thread; Open, Close and AudioSampleSpec
// on other threads (see NivraDeviceBase).
#include "win/NivraDeviceBase.h"
#include "win/Win32ConditionVariable.h"

#include <minwinbase.h>

namespace Nivra::MediaSP::Win {

class NivraRenderDevice : public NivraDeviceBase {
public:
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
    Win32ConditionVariable writeCompleted;
    std::atomic<std::uint64_t> BufferSizeErrorCount{0};
    std::atomic<std::uint64_t> PendingOperationErrorCount{0};
    std::atomic<std::uint64_t> UnableToWriteBytes{0};
};

}  // namespace Nivra::MediaSP::Win
