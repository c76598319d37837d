#include "recording/AsyncMediaRecorder.h"

#include <algorithm>
#include <utility>

#include <fmt/ostream.h>

#include "Logging/Logging.h"

namespace Nivra::MediaSP {

AsyncMediaRecorder::AsyncMediaRecorder(std::uint8_t channels, std::uint64_t frameSize,
                                       std::shared_ptr<IMediaFile> mediaFile)
    : m_channels(channels), m_frameSize(frameSize), m_mediaFile(std::move(mediaFile)) {}

MediaSPErr AsyncMediaRecorder::Start() {
    std::lock_guard lock(m_lock);
    if (m_worker) {
        NIVRA_LOG_ERROR("AsyncMediaRecorder::Start(). AsyncInvoke is already initialized.");
        return MediaSPErr::AlreadyStarted;
    }
    if ((m_channels != 1 && m_channels != 2) || m_frameSize == 0 || !m_mediaFile || !m_mediaFile->IsOpened()) {
        NIVRA_LOG_ERROR("AsyncMediaRecorder::Start(). Invalid arguments. Channels: {}, frameSize: {}, MediaFile: {}",
                        m_channels, m_frameSize,
                        !m_mediaFile ? "nullptr" : (m_mediaFile->IsOpened() ? "opened" : "closed"));
        return MediaSPErr::InvalidArgument;
    }
    m_leftCache = std::make_shared<Cache>(kCacheFrames * m_frameSize);
    m_leftBuffer.reserve(kWriteFrames * m_frameSize);
    if (m_channels == 2) {
        m_rightCache = std::make_shared<Cache>(kCacheFrames * m_frameSize);
        m_rightBuffer.reserve(kWriteFrames * m_frameSize);
    } else {
        m_rightCache.reset();
    }
    m_worker = std::make_shared<Worker>("recorder");
    NIVRA_LOG_INFO("AsyncMediaRecorder::Start(). Channels: {}, frameSize: {}", m_channels, m_frameSize);
    return MediaSPErr::NoError;
}

MediaSPErr AsyncMediaRecorder::RecordAudio(std::uint8_t channel, const MediaFrameBuffer& frame) {
    // Own references: Stop may release the worker and a restart replace the caches
    // while this frame is on its way.
    std::shared_ptr<Worker> worker;
    std::shared_ptr<Cache> cache;
    {
        std::lock_guard lock(m_lock);
        worker = m_worker;
        cache = channel == 0 ? m_leftCache : (channel == 1 ? m_rightCache : nullptr);
    }
    if (!worker) {
        NIVRA_LOG_ERROR("AsyncMediaRecorder::RecordAudio(). AsyncInvoke is not initialized.");
        return MediaSPErr::NotStarted;
    }
    if (channel > 1) {
        NIVRA_LOG_TRACE("AsyncMediaRecorder::RecordAudio(). Invalid channel number: {}", channel);
    }
    if (cache && frame.size > 0 && frame.data != nullptr) {
        // A frame longer than the cache leaves only its newest bytes, which the cache
        // keeps by itself; they stay whole samples because the capacity is a whole
        // number of frames.
        cache->Write(frame.data, frame.size);
    }
    worker->Invoke([](const std::shared_ptr<AsyncMediaRecorder>& self) { self->WriteCachedFrames(); },
                   shared_from_this());
    return MediaSPErr::NoError;
}

void AsyncMediaRecorder::WriteCachedFrames() {
    std::shared_ptr<Cache> left;
    std::shared_ptr<Cache> right;
    {
        std::lock_guard lock(m_lock);
        left = m_leftCache;
        right = m_rightCache;
    }
    if (!left) {
        return;
    }
    const std::size_t leftSize = left->Size();
    const std::size_t rightSize = right ? right->Size() : 0;
    const std::size_t trigger = kWriteTriggerFrames * m_frameSize;
    if (leftSize < trigger && rightSize < trigger) {
        NIVRA_LOG_TRACE("AsyncMediaRecorder::WriteCachedFrames(). Not enough frames to write.");
        return;
    }
    NIVRA_LOG_TRACE("AsyncMediaRecorder::WriteCachedFrames(). Write frames. lCacheSize: {}, rCacheSize: {}", leftSize,
                    rightSize);
    const std::size_t chunk = kWriteFrames * m_frameSize;
    TakeInto(*left, leftSize, m_leftBuffer, chunk, true);
    if (right) {
        TakeInto(*right, rightSize, m_rightBuffer, chunk, true);
    }
    WriteBuffers();
}

void AsyncMediaRecorder::TakeInto(Cache& cache, std::size_t available, std::vector<std::uint8_t>& buffer,
                                  std::size_t size, bool alignEnd) {
    buffer.assign(size, 0);
    // The cache only grows between the size taken and this read, so the read succeeds.
    const std::size_t taken = std::min(available, size);
    if (taken == 0) {
        return;
    }
    cache.Read(buffer.data() + (alignEnd ? size - taken : 0), taken);
}

void AsyncMediaRecorder::WriteBuffers() {
    // Write failures are the file's to log; the next chunk is written all the same.
    if (m_channels == 2) {
        m_mediaFile->Write(MediaFrameBuffer{m_leftBuffer.size(), m_leftBuffer.data()},
                           MediaFrameBuffer{m_rightBuffer.size(), m_rightBuffer.data()});
    } else {
        m_mediaFile->Write(MediaFrameBuffer{m_leftBuffer.size(), m_leftBuffer.data()});
    }
}

MediaSPErr AsyncMediaRecorder::Stop() {
    std::shared_ptr<Worker> worker;
    std::shared_ptr<Cache> left;
    std::shared_ptr<Cache> right;
    {
        std::lock_guard lock(m_lock);
        worker = std::move(m_worker);
        m_worker.reset();
        left = m_leftCache;
        right = m_rightCache;
    }
    if (!worker) {
        NIVRA_LOG_ERROR("AsyncMediaRecorder::Stop(). AsyncInvoke is not initialized.");
        return MediaSPErr::NotStarted;
    }
    // Joins the worker (after the batch it runs), outside the lock that its task takes.
    // A frame already on its way keeps its own reference, and its task is refused.
    worker->Stop();
    worker.reset();

    const std::size_t leftSize = left->Size();
    const std::size_t rightSize = right ? right->Size() : 0;
    const std::size_t remaining = std::max(leftSize, rightSize);
    if (remaining > 0) {
        TakeInto(*left, leftSize, m_leftBuffer, remaining, false);
        if (right) {
            TakeInto(*right, rightSize, m_rightBuffer, remaining, false);
        }
        WriteBuffers();
    }
    if (right) {
        NIVRA_LOG_INFO("AsyncMediaRecorder::Stop().\n LStats: {}\n RStats: {}", fmt::streamed(left->GetStatistics()),
                       fmt::streamed(right->GetStatistics()));
    } else {
        NIVRA_LOG_INFO("AsyncMediaRecorder::Stop(). Stats: {}", fmt::streamed(left->GetStatistics()));
    }
    return MediaSPErr::NoError;
}

}  // namespace Nivra::MediaSP
