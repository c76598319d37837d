#include "processors/AECStep.h"

#include <fmt/format.h>

#include "Logging/Logging.h"

namespace Nivra::MediaSP {

AECStep::AECStep(const char* name, const char* chunkOperation, std::string id, ProcessorType type, bool suspended,
                 ProcessorSettings settings, std::uint64_t overrunThresholdUs, AudioFrameSpecPtr frameSpec,
                 std::shared_ptr<IEchoCancellerSDK> echoCanceller)
    : Processor(std::move(id), type, suspended, std::move(settings), overrunThresholdUs),
      m_name(name),
      m_chunkOperation(chunkOperation),
      m_frameSpec(std::move(frameSpec)),
      m_echoCanceller(std::move(echoCanceller)) {}

AECStep::~AECStep() {
    if (m_echoCanceller) {
        m_echoCanceller->Release();
    }
}

MediaSPErr AECStep::Start(const std::string& streamId) {
    if (!m_frameSpec || !m_echoCanceller) {
        NIVRA_LOG_ERROR("{}", fmt::format("{}::Start(). Wrong FrameSpec or EchoCancellerSDK specified. Id: {}, "
                                          "StreamId: {}",
                                          m_name, GetId(), streamId));
        return MediaSPErr::InvalidArgument;
    }
    // The canceller takes whole 10 ms chunks: other durations cannot be cut into them.
    const std::uint32_t duration = m_frameSpec->durationMs;
    if (duration < ProcessingFrameDuration || duration % ProcessingFrameDuration != 0) {
        NIVRA_LOG_ERROR("{}", fmt::format("{}::Start(). Frame duration is not a multiple of {} ms. Id: {}, StreamId: "
                                          "{}, FrameSpec: {}",
                                          m_name, ProcessingFrameDuration, GetId(), streamId, *m_frameSpec));
        return MediaSPErr::InvalidArgument;
    }
    if (const MediaSPErr err = Processor::Start(streamId); err != MediaSPErr::NoError) {
        return err;
    }
    AnnounceSpec(m_frameSpec);
    const std::uint64_t perChannel = static_cast<std::uint64_t>(m_frameSpec->sampleSpec.channels) *
                                     m_frameSpec->sampleSpec.sampleRate;
    switch (m_frameSpec->sampleSpec.format) {
        case AudioSampleFormat::Short: m_processingFrameLen = static_cast<std::uint32_t>(perChannel * 2 / 100); break;
        case AudioSampleFormat::Float: m_processingFrameLen = static_cast<std::uint32_t>(perChannel * 4 / 100); break;
        default:
            NIVRA_LOG_ERROR("{}", fmt::format("{}::Start(): Unknown audio format.", m_name));
            return MediaSPErr::InvalidArgument;
    }
    NIVRA_LOG_INFO("{}", fmt::format("{}::Start(). Id: {}, StreamId: {}, ProcessingFrameLen: {}", m_name, GetId(),
                                     streamId, m_processingFrameLen));
    return MediaSPErr::NoError;
}

MediaSPErr AECStep::Stop() {
    if (const MediaSPErr err = Processor::Stop(); err != MediaSPErr::NoError) {
        return err;
    }
    AnnounceSpec(nullptr);
    return MediaSPErr::NoError;
}

template <typename Sample>
std::pair<MediaSPErr, MediaFrameBuffer> AECStep::ProcessChunks(const MediaFrameBuffer& input, std::uint32_t chunks) {
    for (std::uint32_t i = 0; i < chunks; ++i) {
        auto* chunk = reinterpret_cast<Sample*>(input.data + static_cast<std::uint64_t>(i) * m_processingFrameLen);
        if (const std::int32_t result = ProcessChunk(chunk); result != 0) {
            NIVRA_LOG_ERROR("{}", fmt::format("{}::ProcessFrame(). {} returned error: {}, Id: {}, frameIndex: {}",
                                              m_name, m_chunkOperation, result, GetId(), i));
            return {MediaSPErr::InternalError, input};
        }
    }
    return {MediaSPErr::NoError, input};
}

std::pair<MediaSPErr, MediaFrameBuffer> AECStep::ProcessFrameBuffer(const MediaFrameBuffer& input) {
    if (!CountFrame()) {
        return {MediaSPErr::NoError, input};
    }
    const std::uint32_t chunks = m_frameSpec->durationMs / ProcessingFrameDuration;
    // A frame too short for its chunks would be read and written past its end.
    if (input.data == nullptr || input.size < static_cast<std::uint64_t>(chunks) * m_processingFrameLen) {
        NIVRA_LOG_ERROR("{}", fmt::format("{}::ProcessFrame(). Frame too short. Id: {}, size: {}, expected: {}", m_name,
                                          GetId(), input.size,
                                          static_cast<std::uint64_t>(chunks) * m_processingFrameLen));
        return {MediaSPErr::InvalidArgument, input};
    }
    switch (m_frameSpec->sampleSpec.format) {
        case AudioSampleFormat::Short: return ProcessChunks<std::int16_t>(input, chunks);
        case AudioSampleFormat::Float: return ProcessChunks<float>(input, chunks);
        case AudioSampleFormat::Unknown:
            NIVRA_LOG_ERROR("{}", fmt::format("{}::ProcessFrame(): Unknown audio format.", m_name));
            return {MediaSPErr::InvalidArgument, input};
    }
    return {MediaSPErr::NoError, input};
}

}  // namespace Nivra::MediaSP
