#include "Renderer.h"

#include <atomic>

#include "Capturer.h"
#include "Logging/Logging.h"

namespace Nivra::MediaSP {

Renderer::Renderer(std::shared_ptr<ISinkMedia> sink, std::uint64_t frameSize, std::uint32_t cacheFrames)
    : m_sink(std::move(sink)),
      m_cacheMode(m_sink && !m_sink->IsPushMode()),
      m_frameSize(frameSize),
      m_cacheFrames(Capturer::CacheFramesFor(cacheFrames)) {
    if (m_cacheMode) {
        m_frameCache = std::make_shared<Utils::CircularBuffer<unsigned char>>(m_frameSize * m_cacheFrames);
        m_pullBuffer.resize(m_frameSize * m_cacheFrames);
    }
}

MediaSPErr Renderer::Start(const std::string& streamId) {
    if (!m_sink || (m_cacheMode && m_frameSize == 0)) {
        NIVRA_LOG_ERROR("Renderer::Start(). Invalid SinkMedia or FrameSize specified. StreamId: {}", streamId);
        return MediaSPErr::InvalidArgument;
    }
    m_streamId = streamId;
    if (m_cacheMode) {
        // Published atomically: a pull of a sink that still runs may read it.
        std::atomic_store(&m_frameCache,
                          std::make_shared<Utils::CircularBuffer<unsigned char>>(m_frameSize * m_cacheFrames));
        NIVRA_LOG_INFO("Renderer::Start(). StreamId: {}, FramesCacheSize: {}, FramesCache: {}, FrameSize: {}",
                       streamId, m_cacheFrames, m_frameCache->Capacity(), m_frameSize);
    } else {
        NIVRA_LOG_INFO("Renderer::Start(). StreamId: {}", streamId);
    }
    m_framesProcessed.store(0);
    m_framesRequested.store(0);
    const auto result = m_sink->Start([weakSelf = weak_from_this()](std::uint64_t preferredSize, MediaFrameBuffer& output) {
        if (const auto self = weakSelf.lock()) {
            self->RequestFrameBuffer(preferredSize, output);
        } else {
            output = MediaFrameBuffer{};
        }
    });
    if (result != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("Renderer::Start(). SinkMedia Start failed: {}, StreamId: {}", result, streamId);
        m_streamId.clear();
    }
    return result;
}

MediaSPErr Renderer::ProcessFrame(const MediaFrameBuffer& input, const ResultCallback& resultCallback) {
    m_framesProcessed.fetch_add(1);
    MediaSPErr status = MediaSPErr::NoError;
    if (m_cacheMode) {
        const auto cache = std::atomic_load(&m_frameCache);
        cache->Write(input.data, input.size);
        NIVRA_LOG_TRACE("Renderer::ProcessFrame(). StreamId: {}, FrameBufferSize: {}, FramesCacheSize: {}",
                        m_streamId, input.size, cache->Size());
    } else {
        status = m_sink->ProcessFrame(input);
        NIVRA_LOG_TRACE("Renderer::ProcessFrame(). StreamId: {}, FrameBufferSize: {}, SinkMedia.ProcessFrame: {}",
                        m_streamId, input.size, status);
    }
    resultCallback(input);
    return status;
}

void Renderer::RequestFrameBuffer(std::uint64_t preferredSize, MediaFrameBuffer& output) {
    m_framesRequested.fetch_add(1);
    if (!m_cacheMode) {
        output = MediaFrameBuffer{};
        NIVRA_LOG_ERROR("Renderer::RequestFrameBuffer(). SinkMedia supports direct sink. StreamId: {}", m_streamId);
        return;
    }
    if (m_pullBuffer.size() < preferredSize) {
        NIVRA_LOG_WARN("Renderer::RequestFrameBuffer(). Requested higher amount, resize buffer. StreamId: {}, "
                       "PreferredSize: {}, FrameBufferSize: {}",
                       m_streamId, preferredSize, m_pullBuffer.size());
        m_pullBuffer.resize(preferredSize);
    }
    const auto cache = std::atomic_load(&m_frameCache);
    if (!cache->Read(m_pullBuffer.data(), preferredSize)) {
        output = MediaFrameBuffer{};
        NIVRA_LOG_TRACE("Renderer::RequestFrameBuffer(). Not enough data. StreamId: {}, PreferredSize: {}, "
                        "FrameCacheSize: {}",
                        m_streamId, preferredSize, cache->Size());
        return;
    }
    output = MediaFrameBuffer{preferredSize, m_pullBuffer.data()};
    NIVRA_LOG_TRACE("Renderer::RequestFrameBuffer(). StreamId: {}, PreferredSize: {}, FrameCacheSize: {}", m_streamId,
                    preferredSize, cache->Size());
}

MediaSPErr Renderer::Stop() {
    if (!m_sink) {
        NIVRA_LOG_ERROR("Renderer::Stop(). No SinkMedia specified");
        return MediaSPErr::InvalidArgument;
    }
    const auto result = m_sink->Stop();
    if (result != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("Renderer::Stop(). SinkMedia Stop failed: {}, StreamId: {}", result, m_streamId);
        return result;
    }
    if (m_cacheMode) {
        NIVRA_LOG_INFO("Renderer::Stop(). StreamId: {}, ProcessFrameCBCount: {}, RequestFrameCBCount: {}, "
                       "FramesCache Statistics: {}",
                       m_streamId, m_framesProcessed.load(), m_framesRequested.load(),
                       fmt::streamed(std::atomic_load(&m_frameCache)->GetStatistics()));
    } else {
        NIVRA_LOG_INFO("Renderer::Stop(). StreamId: {}, ProcessFrameCBCount: {}", m_streamId,
                       m_framesProcessed.load());
    }
    m_streamId.clear();
    return MediaSPErr::NoError;
}

MediaSPErr Renderer::Suspend() {
    return MediaSPErr::NotImplemented;
}

MediaSPErr Renderer::Resume() {
    return MediaSPErr::NotImplemented;
}

void Renderer::ChangeSettings(const ProcessorSettings&) {}

void Renderer::Print(std::ostream& os) {
    os << "\nFrames processed: " << m_framesProcessed.load() << "\nCache mode: " << (m_cacheMode ? "yes" : "no");
    if (m_sink) {
        os << "\nSink Media: ";
        m_sink->Print(os);
    }
    if (m_cacheMode) {
        os << "\nFrames requested: " << m_framesRequested.load() << "\nBuffer stats"
           << std::atomic_load(&m_frameCache)->GetStatistics();
    }
}

}  // namespace Nivra::MediaSP
