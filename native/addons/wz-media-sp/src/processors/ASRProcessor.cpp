/*
 * Settings are picked up at the head of ProcessFrameBuffer, not in Start, so the speech stream is
 * looked up on the processing thread and may change between two frames. The samples are copied
 * into one vector, a companion vector stands for the opposite side, and isInboundStream decides
 * their order in the call. A missing stream is no error: the frame goes on and the lookup is tried
 * again with the next one. Stop drops the stream once the base class has stopped.
 */
#include "processors/ASRProcessor.h"

#include <cstring>

#include "Logging/Logging.h"

namespace Nivra::MediaSP {
namespace {
constexpr std::uint64_t kOverrunThresholdUs = 1000;
}  // namespace

ASRProcessor::ASRProcessor(std::string id, bool suspended, ProcessorSettings settings, AudioFrameSpecPtr frameSpec,
                           std::shared_ptr<INivraMediaSDK> mediaSDK)
    : Processor(std::move(id), ProcessorType::ASR, suspended, std::move(settings), kOverrunThresholdUs),
      m_frameSpec(std::move(frameSpec)),
      m_mediaSDK(std::move(mediaSDK)) {}

// False means nothing changed and leaves config untouched. On a change all three fields are set,
// so a parameter that is absent falls back to its default here, not to its former value.
bool ASRProcessor::ReadConfig(ASRProcessorConfig& config) {
    ProcessorSettings settings;
    if (!GetChangedSettings(settings)) {
        return false;
    }
    config.asrStreamId = GetStringParameter(settings.parameters, "asrStreamId", "");
    config.isInboundStream = GetBoolParameter(settings.parameters, "isInboundStream", false);
    config.pairStreamIsStarted = GetBoolParameter(settings.parameters, "pairStreamIsStarted", false);
    return true;
}

MediaSPErr ASRProcessor::Start(const std::string& streamId) {
    if (IsStarted()) {
        NIVRA_LOG_ERROR("ASRProcessor::Start(). Already started. Id: {}, StreamId: {}", GetId(), streamId);
        return MediaSPErr::AlreadyStarted;
    }
    // ProcessFrameBuffer uses m_mediaSDK without a check, so a null one has to be refused here.
    if (!m_frameSpec || !m_mediaSDK) {
        NIVRA_LOG_ERROR("ASRProcessor::Start(). Wrong FrameSpec or NivraMediaSDK. Id: {}, StreamId: {}", GetId(),
                        streamId);
        return MediaSPErr::InvalidArgument;
    }
    // The frame bytes are later copied straight into floats, which would turn any other sample
    // format into noise.
    if (m_frameSpec->sampleSpec.format != AudioSampleFormat::Float) {
        NIVRA_LOG_ERROR("ASRProcessor::Start(). Unsupported AudioSampleFormat specified. Id: {}, StreamId: {}, "
                        "FrameSpec: {}",
                        GetId(), streamId, *m_frameSpec);
        return MediaSPErr::InvalidArgument;
    }
    if (const MediaSPErr err = Processor::Start(streamId); err != MediaSPErr::NoError) {
        m_multiStream.reset();
        return err;
    }
    NIVRA_LOG_INFO("ASRProcessor::Start(). Id: {}, StreamId: {}", GetId(), GetStreamId());
    return MediaSPErr::NoError;
}

std::pair<MediaSPErr, MediaFrameBuffer> ASRProcessor::ProcessFrameBuffer(const MediaFrameBuffer& input) {
    const bool active = CountFrame();
    ASRProcessorConfig changed = m_config;
    if (ReadConfig(changed)) {
        // Only another id needs another stream. A flipped isInboundStream or pairStreamIsStarted
        // works on the current stream from this frame on.
        if (changed.asrStreamId != m_config.asrStreamId) {
            m_multiStream.reset();
        }
        // Guards against Print reading the strings halfway through the move. The reads below need
        // no lock, since this thread is the one that writes.
        std::lock_guard guard(m_configLock);
        m_config = std::move(changed);
    }
    if (!m_multiStream && !m_config.asrStreamId.empty()) {
        m_multiStream = m_mediaSDK->GetMultiStream(m_config.asrStreamId);
        if (!m_multiStream) {
            NIVRA_LOG_TRACE("ASRProcessor::ProcessFrame(). Failed getting MultiStream. Id: {}, StreamId: {}, "
                            "ASRStreamId: {}",
                            GetId(), GetStreamId(), m_config.asrStreamId);
        }
    }
    if (!m_multiStream) {
        return {MediaSPErr::NoError, input};
    }
    // Whole samples only: 1920 bytes give 480, and 1923 bytes also give 480.
    const auto samples = static_cast<std::size_t>(input.size / sizeof(float));
    // Starts as silence and stays so when CountFrame returned false, so the stream still gets a
    // block of the frame's length.
    std::vector<float> own(samples, 0.0F);
    if (active && samples > 0) {
        std::memcpy(own.data(), input.data, samples * sizeof(float));
    }
    // An empty vector, not zeros, when the pair feeds its own side; otherwise 480 samples here are
    // matched by 480 zeros.
    const std::vector<float> other = m_config.pairStreamIsStarted ? std::vector<float>() : std::vector<float>(samples);
    if (m_config.isInboundStream) {
        m_multiStream->ProcessAudioFrame(own, other, false);
    } else {
        m_multiStream->ProcessAudioFrame(other, own, false);
    }
    return {MediaSPErr::NoError, input};
}

MediaSPErr ASRProcessor::Stop() {
    // When the base class refuses to stop, the stream is kept.
    if (const MediaSPErr err = Processor::Stop(); err != MediaSPErr::NoError) {
        return err;
    }
    m_multiStream.reset();
    return MediaSPErr::NoError;
}

void ASRProcessor::Print(std::ostream& os) {
    Processor::Print(os);
    std::lock_guard guard(m_configLock);
    os << "\nConfig: " << m_config;
}

}  // namespace Nivra::MediaSP
