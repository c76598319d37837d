#include "processors/StreamStatsProcessor.h"

#include <algorithm>

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"

namespace Nivra::MediaSP {
namespace {
constexpr std::uint64_t kOverrunThresholdUs = 1000;
}  // namespace

StreamStatsProcessor::StreamStatsProcessor(std::string id, bool suspended, ProcessorSettings settings,
                                           AudioFrameSpecPtr frameSpec, std::shared_ptr<INivraMediaSDK> mediaSDK,
                                           std::shared_ptr<StreamStatsInvoke> statsInvoker)
    : Processor(std::move(id), ProcessorType::STREAM_STATS, suspended, std::move(settings), kOverrunThresholdUs),
      m_frameSpec(std::move(frameSpec)),
      m_mediaSDK(std::move(mediaSDK)),
      m_statsInvoker(std::move(statsInvoker)) {}

StreamStatsProcessor::~StreamStatsProcessor() { ReleaseStreams(); }

bool StreamStatsProcessor::ReadConfig(StreamStatsProcessorConfig& config) {
    ProcessorSettings settings;
    if (!GetChangedSettings(settings)) {
        return false;
    }
    config.modelName = GetStringParameter(settings.parameters, "modelName", "");
    config.streamStats = GetCallback(settings.callbacks, "streamStats");
    return true;
}

MediaSPErr StreamStatsProcessor::Start(const std::string& streamId) {
    if (IsStarted()) {
        NIVRA_LOG_ERROR("StreamStatsProcessor::Start(). Already started. Id: {}, StreamId: {}", GetId(), streamId);
        return MediaSPErr::AlreadyStarted;
    }
    if (!m_frameSpec || !m_mediaSDK || !m_statsInvoker) {
        NIVRA_LOG_ERROR("StreamStatsProcessor::Start(). Wrong FrameSpec, MediaSDK or StreamStatsCBInvoke specified. "
                        "Id: {}, StreamId: {}",
                        GetId(), streamId);
        return MediaSPErr::InvalidArgument;
    }
    if (m_frameSpec->sampleSpec.format != AudioSampleFormat::Float) {
        NIVRA_LOG_ERROR("StreamStatsProcessor::Start(). Unsupported AudioSampleFormat specified. Id: {}, StreamId: {}, "
                        "FrameSpec: {}",
                        GetId(), streamId, *m_frameSpec);
        return MediaSPErr::InvalidArgument;
    }
    {
        std::lock_guard guard(m_configLock);
        ReadConfig(m_config);
    }
    MediaSPErr err = CreateVMSStream(m_config, streamId);
    if (err == MediaSPErr::NoError) {
        err = Processor::Start(streamId);
    }
    if (err != MediaSPErr::NoError) {
        ReleaseStreams();
        return err;
    }
    m_statsPeriod = StatsPeriodFrames(m_frameSpec->durationMs);
    m_periodFrameCount = 0;
    m_levelSum = 0;
    m_earlierStats = StreamStats{};
    ClearNcResult(m_lastResult);
    NIVRA_LOG_INFO("StreamStatsProcessor::Start(). Id: {}, StreamId: {}, Config: {}", GetId(), streamId, m_config);
    return MediaSPErr::NoError;
}

MediaSPErr StreamStatsProcessor::CreateVMSStream(const StreamStatsProcessorConfig& config,
                                                 const std::string& streamId) {
    ReleaseStreams();
    auto [err, stream] = m_mediaSDK->CreateStream(m_frameSpec);
    if (err != MediaSPErr::NoError || !stream) {
        NIVRA_LOG_ERROR("StreamStatsProcessor::CreateVMSStream(). Wrong frame spec for Energy Audio Stream. Id: {}, "
                        "StreamId: {}, FrameSpec: {}",
                        GetId(), streamId, *m_frameSpec);
        return err == MediaSPErr::NoError ? MediaSPErr::InternalError : err;
    }
    m_stream = stream;
    // Statistics are not published: the model yields fresh levels only.
    return AddLevelMeter(*m_mediaSDK, *m_stream, config.modelName, false, m_lastResult,
                         "StreamStatsProcessor::CreateVMSStream().", GetId(), streamId, fmt::format("{}", config));
}

void StreamStatsProcessor::ReleaseStreams() {
    if (m_stream) {
        m_stream->Close();
        m_stream.reset();
    }
}

std::pair<MediaSPErr, MediaFrameBuffer> StreamStatsProcessor::ProcessFrameBuffer(const MediaFrameBuffer& input) {
    // ReadConfig fills every field when the settings changed, so nothing is copied
    // on the frames between changes.
    StreamStatsProcessorConfig changed;
    if (ReadConfig(changed)) {
        NIVRA_LOG_INFO("StreamStatsProcessor::ProcessFrame(). Config changed. Id: {}, StreamId: {}, CurrConfig: {}, "
                       "NewConfig: {}",
                       GetId(), GetStreamId(), m_config, changed);
        if (changed.modelName != m_config.modelName) {
            if (CreateVMSStream(changed, GetStreamId()) != MediaSPErr::NoError) {
                ReleaseStreams();
            } else {
                m_earlierStats += StatsOf(m_lastResult);
                ClearNcResult(m_lastResult);
                std::lock_guard guard(m_configLock);
                m_config = std::move(changed);
            }
        }
    }
    if (CountFrame() && m_stream) {
        m_stream->ProcessAudioFrame(input);
        CollectStreamStats(false);
    }
    return {MediaSPErr::NoError, input};
}

void StreamStatsProcessor::CollectStreamStats(bool final) {
    if (!m_config.streamStats) {
        return;
    }
    std::uint64_t average = 0;
    if (!final) {
        m_levelSum += (static_cast<std::uint64_t>(m_lastResult.voiceLevel) + m_lastResult.noiseLevel) / 2;
        if (static_cast<std::uint32_t>(++m_periodFrameCount) < m_statsPeriod) {
            return;
        }
        average = m_levelSum / m_statsPeriod;
        m_periodFrameCount = 0;
        m_levelSum = 0;
    }
    StreamStats stats = m_earlierStats;
    stats += StatsOf(m_lastResult);
    if (final) {
        NIVRA_LOG_INFO("StreamStatsProcessor::CollectStreamStats(). Id: {}, Stats: {}", GetId(), stats);
    }
    PostStreamStats(*m_statsInvoker, GetId(), m_config.streamStats, average, stats);
}

MediaSPErr StreamStatsProcessor::Stop() {
    if (const MediaSPErr err = Processor::Stop(); err != MediaSPErr::NoError) {
        return err;
    }
    ReleaseStreams();
    CollectStreamStats(true);
    return MediaSPErr::NoError;
}

void StreamStatsProcessor::Print(std::ostream& os) {
    Processor::Print(os);
    std::lock_guard guard(m_configLock);
    os << "\nConfig: " << m_config;
}

}  // namespace Nivra::MediaSP
