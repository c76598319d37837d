#include "processors/VolumeProcessor.h"

#include <cmath>

#include "Logging/Logging.h"

namespace Nivra::MediaSP {
namespace {
constexpr std::uint64_t kOverrunThresholdUs = 100;
constexpr float kDefaultVolumeFactor = 1.0F;
}  // namespace

VolumeProcessor::VolumeProcessor(std::string id, bool suspended, ProcessorSettings settings,
                                 AudioFrameSpecPtr frameSpec)
    : Processor(std::move(id), ProcessorType::VOL, suspended, std::move(settings), kOverrunThresholdUs),
      m_frameSpec(std::move(frameSpec)) {}

bool VolumeProcessor::IsVolumeFactorValid(float factor) const {
    if (!std::isnan(factor) && factor >= 0.0F && factor <= 1.0F) {
        return true;
    }
    NIVRA_LOG_ERROR("VolumeProcessor::IsVolumeFactorValid(). Id: {}, StreamId: {}, VolumeFactor: {}", GetId(),
                    GetStreamId(), factor);
    return false;
}

MediaSPErr VolumeProcessor::Start(const std::string& streamId) {
    if (!m_frameSpec) {
        NIVRA_LOG_ERROR("VolumeProcessor::Start(). Wrong FrameSpec specified. Id: {}, StreamId: {}", GetId(), streamId);
        return MediaSPErr::InvalidArgument;
    }
    ProcessorSettings settings;
    if (GetChangedSettings(settings)) {
        const float factor = GetFloatParameter(settings.parameters, "volumeFactor", kDefaultVolumeFactor);
        if (!IsVolumeFactorValid(factor)) {
            return MediaSPErr::InvalidArgument;
        }
        m_volumeFactor = factor;
    }
    m_silence.assign(static_cast<std::size_t>(m_frameSpec->FrameSize()), 0);
    const MediaSPErr err = Processor::Start(streamId);
    if (err == MediaSPErr::NoError) {
        NIVRA_LOG_INFO("VolumeProcessor::Start(). Id: {}, StreamId: {}", GetId(), streamId);
    }
    return err;
}

std::pair<MediaSPErr, MediaFrameBuffer> VolumeProcessor::ProcessFrameBuffer(const MediaFrameBuffer& input) {
    const bool active = CountFrame();
    ProcessorSettings settings;
    if (GetChangedSettings(settings)) {
        const float factor = GetFloatParameter(settings.parameters, "volumeFactor", kDefaultVolumeFactor);
        if (IsVolumeFactorValid(factor)) {
            NIVRA_LOG_INFO("VolumeProcessor::ProcessFrameBuffer(). Id: {}, StreamId: {}, VolumeFactor: {}", GetId(),
                           GetStreamId(), factor);
            m_volumeFactor = factor;
        }
    }
    if (active && m_volumeFactor <= 0.0F) {
        // Frames have the spec's size; a longer one still goes out silent, whole.
        if (input.size > m_silence.size()) {
            m_silence.resize(static_cast<std::size_t>(input.size), 0);
        }
        return {MediaSPErr::NoError, MediaFrameBuffer{input.size, m_silence.data()}};
    }
    return {MediaSPErr::NoError, input};
}

}  // namespace Nivra::MediaSP
