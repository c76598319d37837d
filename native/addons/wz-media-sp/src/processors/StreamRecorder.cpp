#include "processors/StreamRecorder.h"

#include <cmath>
#include <limits>

#include "Logging/Logging.h"

namespace Nivra::MediaSP {

namespace {

constexpr std::uint64_t kOverrunThresholdUs = 1000;

std::string RecorderIdFrom(const ProcessorSettings& settings) {
    return GetStringParameter(settings.parameters, "recorderId", "");
}

}  // namespace

StreamRecorder::StreamRecorder(std::string id, bool suspended, ProcessorSettings settings,
                               AudioFrameSpecPtr frameSpec, std::shared_ptr<IRecordingManager> recordingManager)
    : Processor(std::move(id), ProcessorType::STREAM_REC, suspended, std::move(settings), kOverrunThresholdUs),
      m_frameSpec(std::move(frameSpec)),
      m_recordingManager(std::move(recordingManager)) {}

std::uint8_t StreamRecorder::ChannelFrom(const ProcessorSettings& settings) {
    const float value = GetFloatParameter(settings.parameters, "channelNumber", kNoChannel);
    if (std::isnan(value)) {
        return kNoChannel;
    }
    // Beyond the 32-bit range a conversion would be undefined; clamp first.
    const double truncated = std::trunc(static_cast<double>(value));
    const double clamped = std::fmin(std::fmax(truncated, std::numeric_limits<std::int32_t>::min()),
                                     std::numeric_limits<std::int32_t>::max());
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(clamped)) & 0xFFU);
}

std::shared_ptr<IMediaRecorder> StreamRecorder::GetRecorder(const std::string& recorderId) {
    if (recorderId.empty()) {
        return nullptr;
    }
    auto recorder = m_recordingManager->GetRecorder(recorderId);
    if (recorder) {
        NIVRA_LOG_INFO("StreamRecorder::GetRecorder(). Got Recorder. Id: {}, StreamId: {}, RecorderId: {}", GetId(),
                       GetStreamId(), recorderId);
    } else {
        NIVRA_LOG_ERROR("StreamRecorder::GetRecorder(). Failed getting Recorder. Id: {}, StreamId: {}, RecorderId: {}",
                        GetId(), GetStreamId(), recorderId);
    }
    return recorder;
}

MediaSPErr StreamRecorder::Start(const std::string& streamId) {
    if (IsStarted()) {
        NIVRA_LOG_ERROR("StreamRecorder::Start(). Already started. Id: {}, StreamId: {}", GetId(), streamId);
        return MediaSPErr::AlreadyStarted;
    }
    if (!m_frameSpec || !m_recordingManager) {
        NIVRA_LOG_ERROR("StreamRecorder::Start(). Wrong arguments. Id: {}, StreamId: {}", GetId(), streamId);
        return MediaSPErr::InvalidArgument;
    }
    if (const auto result = Processor::Start(streamId); result != MediaSPErr::NoError) {
        return result;
    }
    // Frames do not flow yet, so the stored settings are read without their lock.
    const auto& settings = GetSettings();
    {
        std::lock_guard lock(m_printLock);
        m_recorderId = RecorderIdFrom(settings);
        m_channelNumber = ChannelFrom(settings);
    }
    m_recorder = GetRecorder(m_recorderId);
    NIVRA_LOG_INFO("StreamRecorder::Start(). Id: {}, StreamId: {}, RecorderId: {}, ChannelNumber: {}", GetId(),
                   streamId, m_recorderId, m_channelNumber);
    return MediaSPErr::NoError;
}

std::pair<MediaSPErr, MediaFrameBuffer> StreamRecorder::ProcessFrameBuffer(const MediaFrameBuffer& input) {
    const bool active = CountFrame();
    if (GetChangedSettings(m_changedSettings)) {
        const std::string newId = RecorderIdFrom(m_changedSettings);
        const std::uint8_t newChannel = ChannelFrom(m_changedSettings);
        if (newId != m_recorderId) {
            auto recorder = GetRecorder(newId);
            {
                std::lock_guard lock(m_printLock);
                m_recorderId = newId;
                m_channelNumber = newChannel;
            }
            m_recorder = std::move(recorder);
            NIVRA_LOG_INFO("StreamRecorder::ProcessFrameBuffer(). Config changed. Id: {}, StreamId: {}, "
                           "RecorderId: {}, ChannelNumber: {}",
                           GetId(), GetStreamId(), m_recorderId, m_channelNumber);
        } else if (newChannel != m_channelNumber) {
            std::lock_guard lock(m_printLock);
            m_channelNumber = newChannel;
        }
    }
    if (active && m_recorder && m_channelNumber != kNoChannel) {
        // Recorder failures are not the graph's: the frame goes on.
        m_recorder->RecordAudio(m_channelNumber, input);
    }
    return {MediaSPErr::NoError, input};
}

MediaSPErr StreamRecorder::Stop() {
    if (const auto result = Processor::Stop(); result != MediaSPErr::NoError) {
        return result;
    }
    m_recorder.reset();
    std::lock_guard lock(m_printLock);
    m_recorderId.clear();
    m_channelNumber = kNoChannel;
    return MediaSPErr::NoError;
}

void StreamRecorder::Print(std::ostream& os) {
    Processor::Print(os);
    std::lock_guard lock(m_printLock);
    os << "\nRecorderId: " << m_recorderId << "\nChannelNumber: " << static_cast<unsigned>(m_channelNumber);
}

}  // namespace Nivra::MediaSP
