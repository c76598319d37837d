#pragma once
// Caches each channel's bytes in a ring of 100 frames and writes them to the media
// file on a worker thread, three frames per channel at a time, as soon as either
// channel holds five. A channel that lags or stops is filled with silence rather
// than holding the other back; Stop writes what is left, the shorter channel padded,
// and answers InternalError when any write to the file failed (the file logs each).
//
// Threads: Start and Stop on the JavaScript thread; RecordAudio on up to two graph
// threads at once, also while Stop runs: it works on its own references to the worker
// and the caches, taken under a short lock, so Stop may release them meanwhile. The
// channel buffers and the file are touched only by the worker and, once it has ended,
// by Stop. The worker's tasks hold the recorder, so a recorder released without Stop
// may be destroyed on its own worker, which then ends after that task.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "MemoryUtils/CircularBuffer.h"
#include "NonCopyable.h"
#include "ParallelUtils/AsyncInvoke.h"
#include "recording/IMediaFile.h"
#include "recording/IMediaRecorder.h"

namespace Nivra::MediaSP {

class AsyncMediaRecorder : public IMediaRecorder,
                           public std::enable_shared_from_this<AsyncMediaRecorder>,
                           Utils::NonCopyable,
                           Utils::NonMovable {
public:
    // Tasks queued beyond this drop the oldest; all tasks are alike, so nothing is lost.
    static constexpr std::size_t kMaxQueuedTasks = 20000;
    static constexpr std::uint64_t kCacheFrames = 100;
    static constexpr std::uint64_t kWriteTriggerFrames = 5;
    static constexpr std::uint64_t kWriteFrames = 3;

    using Worker = Utils::AsyncInvoke<std::shared_ptr<AsyncMediaRecorder>, kMaxQueuedTasks>;
    using Cache = Utils::CircularBuffer<std::uint8_t>;

    // The frame size is the bytes of one frame of the recording's frame spec; every
    // threshold counts in these frames.
    AsyncMediaRecorder(std::uint8_t channels, std::uint64_t frameSize, std::shared_ptr<IMediaFile> mediaFile);

    MediaSPErr Start() override;
    MediaSPErr RecordAudio(std::uint8_t channel, const MediaFrameBuffer& frame) override;
    MediaSPErr Stop() override;

private:
    void WriteCachedFrames();
    // Takes up to `size` bytes out of the cache; with `alignEnd` the bytes end the
    // buffer and silence leads, otherwise they start it and silence trails.
    static void TakeInto(Cache& cache, std::size_t available, std::vector<std::uint8_t>& buffer, std::size_t size,
                         bool alignEnd);
    void WriteBuffers();

    const std::uint8_t m_channels;
    const std::uint64_t m_frameSize;
    const std::shared_ptr<IMediaFile> m_mediaFile;
    // Guards the three pointers below (not what they point to).
    std::mutex m_lock;
    std::shared_ptr<Worker> m_worker;
    std::shared_ptr<Cache> m_leftCache;
    std::shared_ptr<Cache> m_rightCache;
    std::vector<std::uint8_t> m_leftBuffer;
    std::vector<std::uint8_t> m_rightBuffer;
    // Writes the file refused since Start; counted by the worker, then by Stop once the
    // worker has ended.
    std::uint64_t m_failedWrites = 0;
};

}  // namespace Nivra::MediaSP
