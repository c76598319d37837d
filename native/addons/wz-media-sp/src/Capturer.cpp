#include "Capturer.h"

#include <exception>
#include <new>
#include <system_error>

#include "Logging/Logging.h"

namespace Nivra::MediaSP {

std::uint32_t Capturer::CacheFramesFor(std::uint32_t requested) {
    if (requested == 0 || requested > 1023) {
        return 10;
    }
    return requested < 2 ? 2 : requested;
}

Capturer::Capturer(std::shared_ptr<ISourceMedia> source, std::uint64_t frameSize, std::uint32_t cacheFrames)
    : m_source(std::move(source)),
      m_frameSize(frameSize),
      m_cacheFrames(CacheFramesFor(cacheFrames)),
      m_frameCache(std::make_shared<Utils::CircularBuffer<unsigned char>>(m_frameSize * m_cacheFrames)),
      m_frameBuffer(m_frameSize) {}

Capturer::~Capturer() {
    EndThread();
}

std::pair<MediaSPErr, std::string> Capturer::Start(const std::string& streamId, const FrameCallback& frameCallback) {
    if (!m_source || m_frameSize == 0 || !frameCallback) {
        NIVRA_LOG_ERROR("Capturer::Start(). Invalid SourceMedia, FrameSize or FrameCB specified, StreamId: {}",
                        streamId);
        return {MediaSPErr::InvalidArgument, {}};
    }
    std::shared_ptr<Utils::CircularBuffer<unsigned char>> cache;
    try {
        cache = std::make_shared<Utils::CircularBuffer<unsigned char>>(m_frameSize * m_cacheFrames);
    } catch (const std::bad_alloc&) {
        NIVRA_LOG_ERROR("Capturer::Start(). Unable to allocate the frame cache. StreamId: {}, FrameSize: {}",
                        streamId, m_frameSize);
        return {MediaSPErr::MemoryAllocationFailed, {}};
    }
    m_frameCallback = frameCallback;
    {
        std::lock_guard lock(m_wakeup->mutex);
        m_streamId = streamId;
        m_frameCache = std::move(cache);
    }
    NIVRA_LOG_INFO("Capturer::Start(). StreamId: {}, FramesCacheSize: {}, FramesCache: {}, FrameSize: {}", streamId,
                   m_cacheFrames, m_frameCache->Capacity(), m_frameSize);
    m_framesStored.store(0);
    m_framesProcessed.store(0);
    m_frameCallbackFailures.store(0);

    const auto result = m_source->Start([weakSelf = weak_from_this()](const MediaFrameBuffer& buffer) {
        if (const auto self = weakSelf.lock()) {
            self->StoreFrameBuffer(buffer);
        }
    });
    if (result != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("Capturer::Start(). SourceMedia Start failed: {}, StreamId: {}", result, streamId);
        std::lock_guard lock(m_wakeup->mutex);
        m_streamId.clear();
        return {result, {}};
    }
    return StartHPThread();
}

std::pair<MediaSPErr, std::string> Capturer::StartHPThread() {
    // The object of an earlier run takes the place of this one only after its thread
    // has ended.
    EndThread();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    try {
        m_thread = std::make_unique<Utils::HPThread>(
            [weakSelf = weak_from_this(), wakeup = m_wakeup, stop, cache = m_frameCache,
             frameSize = m_frameSize](Utils::IHPScope& scope) {
                HPThreadBody(weakSelf, wakeup, stop, cache, frameSize, scope);
            },
            "graph-frames");
    } catch (const std::exception& e) {
        return {MediaSPErr::HPThreadInternalError, e.what()};
    }
    m_threadStop = std::move(stop);
    return {MediaSPErr::NoError, {}};
}

void Capturer::HPThreadBody(const std::weak_ptr<Capturer>& weakSelf, const std::shared_ptr<Wakeup>& wakeup,
                            const StopFlag& stop, const std::shared_ptr<Utils::CircularBuffer<unsigned char>>& cache,
                            std::uint64_t frameSize, Utils::IHPScope& scope) {
    for (;;) {
        {
            std::unique_lock lock(wakeup->mutex);
            wakeup->condition.wait(lock, [&] { return stop->load() || cache->Size() >= frameSize; });
            if (stop->load()) {
                return;
            }
        }
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        scope.Begin();
        self->ProcessCachedFrames(*stop);
        scope.End();
    }
}

void Capturer::ProcessCachedFrames(const std::atomic<bool>& stop) {
    for (;;) {
        if (stop.load()) {
            return;
        }
        const auto cached = m_frameCache->Size();
        if (cached < m_frameSize) {
            return;
        }
        NIVRA_LOG_TRACE("Capturer::ProcessCachedFrames(). StreamId: {}, FrameCache.Size: {}", m_streamId, cached);
        m_frameCache->Read(m_frameBuffer.data(), m_frameSize);
        // The whole chain runs inside this call. Whatever escapes it must not end the
        // thread: the frame counts as handed on and the next one follows.
        try {
            m_frameCallback(MediaFrameBuffer{m_frameSize, m_frameBuffer.data()});
        } catch (const std::exception& e) {
            m_frameCallbackFailures.fetch_add(1);
            NIVRA_LOG_ERROR("Capturer::ProcessCachedFrames(). Frame callback threw: {}. StreamId: {}", e.what(),
                            m_streamId);
        } catch (...) {
            m_frameCallbackFailures.fetch_add(1);
            NIVRA_LOG_ERROR("Capturer::ProcessCachedFrames(). Frame callback threw an unknown exception. StreamId: {}",
                            m_streamId);
        }
        m_framesProcessed.fetch_add(1);
    }
}

void Capturer::StoreFrameBuffer(const MediaFrameBuffer& buffer) {
    {
        std::lock_guard lock(m_wakeup->mutex);
        NIVRA_LOG_TRACE("Capturer::StoreFrameBuffer(). StreamId: {}, FrameBufferSize: {}", m_streamId, buffer.size);
        // Only the newest bytes that fit leave room for one frame being read; the
        // rest would be overwritten at once anyway.
        const std::uint64_t keep = m_frameSize * (m_cacheFrames - 1);
        if (buffer.size > keep) {
            m_frameCache->Write(buffer.data ? buffer.data + (buffer.size - keep) : nullptr, keep);
        } else {
            m_frameCache->Write(buffer.data, buffer.size);
        }
        NIVRA_LOG_TRACE("Capturer::StoreFrameBuffer(). StreamId: {}, FrameCache.Size: {}", m_streamId,
                        m_frameCache->Size());
    }
    // Told after the mutex is free, so that the woken thread does not block on it at once.
    m_wakeup->condition.notify_all();
    m_framesStored.fetch_add(1);
}

void Capturer::EndThread() {
    if (!m_thread) {
        return;
    }
    {
        std::lock_guard lock(m_wakeup->mutex);
        m_threadStop->store(true);
    }
    // A thread that was let go may wait on the same condition.
    m_wakeup->condition.notify_all();
    m_thread.reset();
    m_threadStop.reset();
}

MediaSPErr Capturer::Stop() {
    if (!m_source) {
        NIVRA_LOG_ERROR("Capturer::Stop(). No SourceMedia specified");
        return MediaSPErr::InvalidArgument;
    }
    EndThread();
    const auto result = m_source->Stop();
    if (result != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("Capturer::Stop(). SourceMedia Stop failed: {}, StreamId: {}", result, m_streamId);
        return result;
    }
    NIVRA_LOG_INFO("Capturer::Stop(). StreamId: {}, StoreFrameCBCount: {}, ProcessFrameCBCount: {}, FrameSize: {}, "
                   "FrameCache Statistics: {}",
                   m_streamId, m_framesStored.load(), m_framesProcessed.load(), m_frameSize,
                   fmt::streamed(m_frameCache->GetStatistics()));
    if (const auto failures = m_frameCallbackFailures.load(); failures > 0) {
        NIVRA_LOG_ERROR("Capturer::Stop(). Frame callback failures: {}, StreamId: {}", failures, m_streamId);
    }
    std::lock_guard lock(m_wakeup->mutex);
    m_streamId.clear();
    return MediaSPErr::NoError;
}

void Capturer::Print(std::ostream& os) {
    os << "\nFrames stored: " << m_framesStored.load() << "\nFrames processed: " << m_framesProcessed.load();
    if (m_source) {
        os << "\nSource Media: ";
        m_source->Print(os);
    }
    os << "\nFrame cache statistics" << m_frameCache->GetStatistics();
}

}  // namespace Nivra::MediaSP
