#include "ProcessorFactory.h"

#include "Logging/Logging.h"
#include "ParallelUtils/AsyncInvoke.h"
#include "processors/AECMonitor.h"
#include "processors/AECProcessor.h"
#include "processors/ASRProcessor.h"
#include "processors/FileRecorder.h"
#include "processors/NoiseCanceller.h"
#include "processors/StreamRecorder.h"
#include "processors/StreamStatsProcessor.h"
#include "processors/VolumeProcessor.h"
#include "recording/WAVAudioFile.h"
#include "vms/NivraEchoCancellerSDK.h"

namespace Nivra::MediaSP {

namespace {

// A statistics report still waiting is replaced by the newer one.
using StatsWorker = Utils::AsyncInvoke<std::string, 1>;

// The first value after the last processor type: refused as an argument; values
// beyond it are not types at all.
constexpr int kFirstValueAfterTypes = 10;

}  // namespace

ProcessorFactory::ProcessorFactory(std::shared_ptr<INivraMediaSDK> mediaSDK,
                                   std::shared_ptr<IRecordingManager> recordingManager)
    : m_mediaSDK(std::move(mediaSDK)), m_recordingManager(std::move(recordingManager)) {}

std::pair<MediaSPErr, std::shared_ptr<IProcessor>> ProcessorFactory::CreateProcessor(
    const AudioFrameSpecPtr& frameSpec, const ProcessorSpec& spec) {
    NIVRA_LOG_INFO("ProcessorFactory::CreateProcessor().{}", spec);
    const auto& id = spec.id;
    const bool suspended = spec.suspended;
    const auto& settings = spec.settings;
    switch (spec.type) {
        case ProcessorType::NC:
            return {MediaSPErr::NoError,
                    std::make_shared<NoiseCanceller>(id, suspended, settings, frameSpec, m_mediaSDK,
                                                     std::make_shared<StatsWorker>("stream-stats"))};
        case ProcessorType::AEC_MON:
            return {MediaSPErr::NoError,
                    std::make_shared<AECMonitor>(id, suspended, settings, frameSpec,
                                                 NivraEchoCancellerSDK::GetSDKInstance(id))};
        case ProcessorType::AEC_PROC:
            return {MediaSPErr::NoError,
                    std::make_shared<AECProcessor>(id, suspended, settings, frameSpec,
                                                   NivraEchoCancellerSDK::GetSDKInstance(id))};
        case ProcessorType::FILE_REC: {
            const float number = GetFloatParameter(settings.parameters, "fileFormat", 0.0F);
            const auto format = static_cast<MediaFileFormat>(static_cast<std::uint8_t>(ToUInt32Clamped(number)));
            if (format != MediaFileFormat::WAV) {
                NIVRA_LOG_ERROR("ProcessorFactory::CreateProcessor(). Invalid MediaFileFormat specified: {}", format);
                return {MediaSPErr::NotImplemented, nullptr};
            }
            return {MediaSPErr::NoError, std::make_shared<FileRecorder>(id, suspended, settings,
                                                                        std::make_shared<WAVAudioFile>(frameSpec))};
        }
        case ProcessorType::ASR:
            return {MediaSPErr::NoError,
                    std::make_shared<ASRProcessor>(id, suspended, settings, frameSpec, m_mediaSDK)};
        case ProcessorType::VOL:
            return {MediaSPErr::NoError, std::make_shared<VolumeProcessor>(id, suspended, settings, frameSpec)};
        case ProcessorType::STREAM_REC:
            return {MediaSPErr::NoError,
                    std::make_shared<StreamRecorder>(id, suspended, settings, frameSpec, m_recordingManager)};
        case ProcessorType::STREAM_STATS:
            return {MediaSPErr::NoError,
                    std::make_shared<StreamStatsProcessor>(id, suspended, settings, frameSpec, m_mediaSDK,
                                                           std::make_shared<StatsWorker>("stream-stats"))};
        case ProcessorType::AC:
        case ProcessorType::SPEECH_TRANS:
            return {MediaSPErr::NotImplemented, nullptr};
    }
    if (static_cast<int>(spec.type) == kFirstValueAfterTypes) {
        return {MediaSPErr::InvalidArgument, nullptr};
    }
    return {MediaSPErr::InternalError, nullptr};
}

}  // namespace Nivra::MediaSP
