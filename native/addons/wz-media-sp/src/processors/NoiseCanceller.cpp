/*
 * Start reads and checks the settings, creates the streams and then starts the base class. For a
 * frame, ProcessFrameBuffer first takes over changed settings, then sends the audio through one of
 * the two streams, whose handlers leave audio, levels and running totals in m_lastNcResult and
 * m_lastEnergyResult. The output and the statistics are built from these two fields. When streams
 * are replaced, their totals move into m_earlierStats, so the reported sums go on across the
 * change.
 */
#include "processors/NoiseCanceller.h"

#include <algorithm>
#include <cmath>

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"

namespace Nivra::MediaSP {
namespace {
constexpr std::uint64_t kOverrunThresholdUs = 6000;
// Ringtone thresholds of at most this magnitude mean no ringtone detection.
constexpr float kNoRingtoneThreshold = 0.0001F;
}  // namespace

NoiseCanceller::NoiseCanceller(std::string id, bool suspended, ProcessorSettings settings, AudioFrameSpecPtr frameSpec,
                               std::shared_ptr<INivraMediaSDK> mediaSDK,
                               std::shared_ptr<StreamStatsInvoke> statsInvoker)
    : Processor(std::move(id), ProcessorType::NC, suspended, std::move(settings), kOverrunThresholdUs),
      m_frameSpec(std::move(frameSpec)),
      m_mediaSDK(std::move(mediaSDK)),
      m_statsInvoker(std::move(statsInvoker)) {}

// The last results are declared after the streams and so are destroyed before them. Closing here
// ends the streams while the fields their handlers write to still exist; after a Stop there is
// nothing left to close.
NoiseCanceller::~NoiseCanceller() { ReleaseStreams(); }

// Returns false and leaves config alone when nothing changed. Otherwise it sets all fields, and
// absent parameters get the defaults given here.
bool NoiseCanceller::ReadConfig(NoiseCancellerConfig& config) {
    ProcessorSettings settings;
    if (!GetChangedSettings(settings)) {
        return false;
    }
    config.ncModel = GetStringParameter(settings.parameters, "ncModel", "");
    config.streamStats = GetCallback(settings.callbacks, "streamStats");
    config.rdThreshold = GetFloatParameter(settings.parameters, "rdThreshold", 0.0F);
    config.rdModel = GetStringParameter(settings.parameters, "rdModel", "");
    config.energyModel = GetStringParameter(settings.parameters, "energyModel", "");
    // The limits turn 150 into 100 and -5 into 0. NaN needs its own test because comparisons with
    // it are false: std::max(0.0F, NaN) yields 0, which would switch the suppression to its lowest
    // level instead of the default.
    const float level = GetFloatParameter(settings.parameters, "noiseSuppressionLevel", 100.0F);
    // A JavaScript number may be anything; not a number counts as missing.
    config.noiseSuppressionLevel = std::isnan(level) ? 100.0F : std::min(100.0F, std::max(0.0F, level));
    return true;
}

MediaSPErr NoiseCanceller::Start(const std::string& streamId) {
    if (IsStarted()) {
        NIVRA_LOG_ERROR("NoiseCanceller::Start(). Already started. Id: {}, StreamId: {}", GetId(), streamId);
        return MediaSPErr::AlreadyStarted;
    }
    // All three are used without further checks once started, the invoker when statistics are
    // posted.
    if (!m_frameSpec || !m_mediaSDK || !m_statsInvoker) {
        NIVRA_LOG_ERROR("NoiseCanceller::Start(). Wrong FrameSpec, MediaSDK or StreamStatsCBInvoke specified. Id: {}, "
                        "StreamId: {}",
                        GetId(), streamId);
        return MediaSPErr::InvalidArgument;
    }
    if (m_frameSpec->sampleSpec.format != AudioSampleFormat::Float) {
        NIVRA_LOG_ERROR("NoiseCanceller::Start(). Unsupported AudioSampleFormat specified. Id: {}, StreamId: {}, "
                        "FrameSpec: {}",
                        GetId(), streamId, *m_frameSpec);
        return MediaSPErr::InvalidArgument;
    }
    {
        std::lock_guard guard(m_configLock);
        // The result is ignored on purpose of the check below: with no change pending, m_config
        // keeps its values and those are validated.
        ReadConfig(m_config);
    }
    const float rd = m_config.rdThreshold;
    // A threshold of 0.5 needs an rdModel, while 0 or 0.00005 passes without one because it counts
    // as no detection. 1.5 and -0.1 are refused, and so is NaN, which fails both range
    // comparisons.
    const bool valid = rd >= 0.0F && rd <= 1.0F && (std::fabs(rd) < kNoRingtoneThreshold || !m_config.rdModel.empty());
    if (!valid) {
        NIVRA_LOG_ERROR("NoiseCanceller::Start(). Wrong configuration. Id: {}, StreamId: {}, Config: {}", GetId(),
                        streamId, m_config);
        return MediaSPErr::InvalidArgument;
    }
    if (const MediaSPErr err = CreateStreams(m_config, streamId); err != MediaSPErr::NoError) {
        return err;
    }
    // The streams exist before the base class starts, so a failure here has to close them again.
    if (const MediaSPErr err = Processor::Start(streamId); err != MediaSPErr::NoError) {
        ReleaseStreams();
        return err;
    }
    // A restart begins from zero. Stop leaves the last results and sums in place, and without
    // these resets the old run would be counted into the new one.
    m_statsPeriod = StatsPeriodFrames(m_frameSpec->durationMs);
    m_periodFrameCount = 0;
    m_levelSum = 0;
    m_earlierStats = StreamStats{};
    ClearNcResult(m_lastNcResult);
    ClearNcResult(m_lastEnergyResult);
    NIVRA_LOG_INFO("NoiseCanceller::Start(). Id: {}, StreamId: {}, Config: {}", GetId(), streamId, m_config);
    return MediaSPErr::NoError;
}

// Leaves both steps done or no stream at all. CreateNCStream can fail after it has stored its
// stream, so the first failure needs the release too.
MediaSPErr NoiseCanceller::CreateStreams(const NoiseCancellerConfig& config, const std::string& streamId) {
    if (const MediaSPErr err = CreateNCStream(config, streamId); err != MediaSPErr::NoError) {
        ReleaseStreams();
        return err;
    }
    if (const MediaSPErr err = CreateEnergyStream(config, streamId); err != MediaSPErr::NoError) {
        ReleaseStreams();
        return err;
    }
    return MediaSPErr::NoError;
}

void NoiseCanceller::ReleaseStreams() {
    // Iterates over the addresses of the members, so that reset empties the members themselves and
    // not copies. Close is called explicitly because reset merely gives up this object's
    // reference.
    for (auto* stream : {&m_ncStream, &m_energyStream}) {
        if (*stream) {
            (*stream)->Close();
            stream->reset();
        }
    }
}

MediaSPErr NoiseCanceller::CreateNCStream(const NoiseCancellerConfig& config, const std::string& streamId) {
    if (m_ncStream) {
        m_ncStream->Close();
        m_ncStream.reset();
    }
    // No model is a valid choice: m_ncStream stays null, and frames are measured by the energy
    // stream and passed on as they came.
    if (config.ncModel.empty()) {
        return MediaSPErr::NoError;
    }
    const std::wstring ncPath = m_mediaSDK->GetLoadedModelPath(config.ncModel);
    if (ncPath.empty()) {
        NIVRA_LOG_ERROR("NoiseCanceller::CreateNCStream(). Wrong NC model name specified. Id: {}, StreamId: {}, "
                        "Config: {}",
                        GetId(), streamId, config);
        return MediaSPErr::InvalidArgument;
    }
    auto [err, stream] = m_mediaSDK->CreateStream(m_frameSpec);
    if (err != MediaSPErr::NoError || !stream) {
        NIVRA_LOG_ERROR("NoiseCanceller::CreateNCStream(). Wrong frame spec for NC Audio Stream. Id: {}, StreamId: {}, "
                        "FrameSpec: {}",
                        GetId(), streamId, *m_frameSpec);
        // A null stream reported with NoError must not look like success to the caller, so it
        // becomes InternalError.
        return err == MediaSPErr::NoError ? MediaSPErr::InternalError : err;
    }
    // Stored before the processor is created on it. The error returns below leave it set, and the
    // callers answer them with ReleaseStreams.
    m_ncStream = stream;
    std::wstring rdPath;
    if (config.rdThreshold > 0.0F && !config.rdModel.empty()) {
        rdPath = m_mediaSDK->GetLoadedModelPath(config.rdModel);
        if (rdPath.empty()) {
            NIVRA_LOG_ERROR("NoiseCanceller::CreateNCStream(). Wrong RD model name specified. Id: {}, StreamId: {}, "
                            "Config: {}",
                            GetId(), streamId, config);
            return MediaSPErr::InvalidArgument;
        }
    }
    // The suppliers read the level in force at every frame, so a change of the level
    // alone needs no new stream.
    const NcResultCallable keepResult = [this](NcResult& result) { CopyNcResult(result, m_lastNcResult); };
    // Selects the kind of processor: a threshold of 0 takes this plain one, 0.4 the one below with
    // the ringtone model. Both suppliers read m_config, not the config parameter, because they run
    // long after this call has returned.
    if (std::fabs(config.rdThreshold) < kNoRingtoneThreshold) {
        const MediaSPErr created =
            m_ncStream
                ->CreateNCProcessor(
                    ncPath,
                    [this] {
                        return NcPerFrameConfig{false, false, false, true, m_config.noiseSuppressionLevel};
                    },
                    keepResult)
                .first;
        if (created != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("NoiseCanceller::CreateNCStream(). Error creating NC processor. spErr: {}, Id: {}, "
                            "StreamId: {}, Config: {}, ncModelPath: {}",
                            created, GetId(), streamId, config, Utils::WideToUtf8(ncPath));
        }
        return created;
    }
    const MediaSPErr created =
        m_ncStream
            ->CreateNCProcessor(
                ncPath, config.rdThreshold, rdPath,
                [this] { return RtExclusivePerFrameConfig{false, false, true, m_config.noiseSuppressionLevel}; },
                keepResult)
            .first;
    if (created != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("NoiseCanceller::CreateNCStream(). Error creating NC processor. spErr: {}, Id: {}, StreamId: "
                        "{}, Config: {}, rdModelPath: {}, ncModelPath: {}",
                        created, GetId(), streamId, config, Utils::WideToUtf8(rdPath), Utils::WideToUtf8(ncPath));
    }
    return created;
}

// Created even when an NC model is set, since frames that CountFrame turns down are measured here.
// The meter is given m_lastEnergyResult, where the statistics later find its levels and totals.
MediaSPErr NoiseCanceller::CreateEnergyStream(const NoiseCancellerConfig& config, const std::string& streamId) {
    if (m_energyStream) {
        m_energyStream->Close();
        m_energyStream.reset();
    }
    auto [err, stream] = m_mediaSDK->CreateStream(m_frameSpec);
    if (err != MediaSPErr::NoError || !stream) {
        NIVRA_LOG_ERROR("NoiseCanceller::CreateEnergyStream(). Wrong frame spec for Energy Audio Stream. Id: {}, "
                        "StreamId: {}, FrameSpec: {}",
                        GetId(), streamId, *m_frameSpec);
        return err == MediaSPErr::NoError ? MediaSPErr::InternalError : err;
    }
    m_energyStream = stream;
    return AddLevelMeter(*m_mediaSDK, *m_energyStream, config.energyModel, true, m_lastEnergyResult,
                         "NoiseCanceller::CreateEnergyStream().", GetId(), streamId, fmt::format("{}", config));
}

std::pair<MediaSPErr, MediaFrameBuffer> NoiseCanceller::ProcessFrameBuffer(const MediaFrameBuffer& input) {
    // ReadConfig fills every field when the settings changed, so nothing is copied
    // on the frames between changes.
    NoiseCancellerConfig changed;
    if (ReadConfig(changed)) {
        NIVRA_LOG_INFO("NoiseCanceller::ProcessFrame(). Config changed. Id: {}, StreamId: {}, CurrConfig: {}, "
                       "NewConfig: {}",
                       GetId(), GetStreamId(), m_config, changed);
        // A different level alone, say 60 after 100, keeps both streams. A rebuild works with the
        // new settings while m_config still holds the old ones.
        if (changed.ncModel != m_config.ncModel || changed.energyModel != m_config.energyModel) {
            if (CreateNCStream(changed, GetStreamId()) != MediaSPErr::NoError ||
                CreateEnergyStream(changed, GetStreamId()) != MediaSPErr::NoError) {
                // Without streams, frames pass through unchanged and unmeasured until a later
                // model change succeeds. The last results are kept, so their totals still count.
                ReleaseStreams();
            } else {
                // The totals of the closed streams are saved first and then cleared from the last
                // results. Without the clearing, CollectStreamStats would add them a second time.
                m_earlierStats += StatsOf(m_lastNcResult);
                m_earlierStats += StatsOf(m_lastEnergyResult);
                ClearNcResult(m_lastNcResult);
                ClearNcResult(m_lastEnergyResult);
            }
        }
        // Comes before ProcessAudioFrame, so the frame that brought a new level is already
        // processed with it.
        std::lock_guard guard(m_configLock);
        m_config = std::move(changed);
    }

    MediaFrameBuffer output = input;
    // CountFrame stands first so that it is called for this frame even when there is no NC stream.
    if (CountFrame() && m_ncStream) {
        // If no result arrives for this frame, the size below is 0 and the input goes on. Without
        // the clear, the previous frame's audio would be sent again.
        m_lastNcResult.frame.clear();
        m_ncStream->ProcessAudioFrame(input);
        const std::uint64_t processedSize = m_lastNcResult.frame.size() * sizeof(float);
        if (processedSize == input.size) {
            // The output points into m_lastNcResult.frame and owns nothing. It is valid until the
            // next frame clears that vector, so a later step that keeps the audio longer must copy
            // it.
            output = MediaFrameBuffer{processedSize, reinterpret_cast<std::uint8_t*>(m_lastNcResult.frame.data())};
        } else {
            NIVRA_LOG_TRACE("NoiseCanceller::ProcessFrame(NC). Wrong result buffer size. inputSize: {}, "
                            "processedSize: {}",
                            input.size, processedSize);
        }
        CollectStreamStats(true, false);
    } else if (m_energyStream) {
        m_energyStream->ProcessAudioFrame(input);
        CollectStreamStats(false, false);
    }
    return {MediaSPErr::NoError, output};
}

void NoiseCanceller::CollectStreamStats(bool fromNcStream, bool final) {
    // Returns before counting, so without a callback no levels pile up.
    if (!m_config.streamStats) {
        return;
    }
    std::uint64_t average = 0;
    if (!final) {
        // The energy stream's level is the mean of voice and noise: 40 and 20 give 30. The cast
        // makes the addition 64 bits wide, so it can't overflow.
        const std::uint64_t level =
            fromNcStream ? m_lastNcResult.voiceLevel
                         : (static_cast<std::uint64_t>(m_lastEnergyResult.voiceLevel) + m_lastEnergyResult.noiseLevel) / 2;
        m_levelSum += level;
        // With a period of 20, the first 19 calls end here and the twentieth posts. Levels adding
        // up to 650 then average 32, as the division drops the fraction. The period must be at
        // least 1, being the divisor.
        if (static_cast<std::uint32_t>(++m_periodFrameCount) < m_statsPeriod) {
            return;
        }
        average = m_levelSum / m_statsPeriod;
        m_periodFrameCount = 0;
        m_levelSum = 0;
    }
    // The last results carry running totals of their streams, so they are added to a copy; adding
    // them to m_earlierStats here would count them again in the next period.
    StreamStats stats = m_earlierStats;
    stats += StatsOf(m_lastNcResult);
    stats += StatsOf(m_lastEnergyResult);
    if (final) {
        NIVRA_LOG_INFO("NoiseCanceller::CollectStreamStats(). Id: {}, Stats: {}", GetId(), stats);
    }
    PostStreamStats(*m_statsInvoker, GetId(), m_config.streamStats, average, stats);
}

MediaSPErr NoiseCanceller::Stop() {
    if (const MediaSPErr err = Processor::Stop(); err != MediaSPErr::NoError) {
        return err;
    }
    // The totals live in this object, not in the streams, so the final report can follow the
    // closing. It carries an average of 0, and the levels of an unfinished period are dropped.
    ReleaseStreams();
    CollectStreamStats(true, true);
    return MediaSPErr::NoError;
}

void NoiseCanceller::Print(std::ostream& os) {
    Processor::Print(os);
    // The processing thread may be replacing the configuration at this moment.
    std::lock_guard guard(m_configLock);
    os << "\nConfig: " << m_config;
}

}  // namespace Nivra::MediaSP
