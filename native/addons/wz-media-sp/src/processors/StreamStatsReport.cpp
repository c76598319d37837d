#include "processors/StreamStatsReport.h"

#include <algorithm>

#include "Logging/Logging.h"
#include "MemoryUtils/StringConversions.h"

namespace Nivra::MediaSP {

std::uint32_t StatsPeriodFrames(std::uint32_t frameDurationMs) {
    if (frameDurationMs > 200) {
        return 1;
    }
    return std::max<std::uint32_t>(1, 200 / std::max<std::uint32_t>(1, frameDurationMs));
}

StreamStats StatsOf(const NcResult& result) {
    StreamStats stats;
    stats.talkTimeMs = static_cast<std::uint32_t>(result.talkTimeMs);
    stats.noNoiseMs = static_cast<std::uint32_t>(result.noNoiseMs);
    stats.lowNoiseMs = static_cast<std::uint32_t>(result.lowNoiseMs);
    stats.mediumNoiseMs = static_cast<std::uint32_t>(result.mediumNoiseMs);
    stats.highNoiseMs = static_cast<std::uint32_t>(result.highNoiseMs);
    stats.cleanedSecondarySpeechMs = static_cast<std::uint32_t>(result.cleanedSecondarySpeechMs);
    stats.noSecondarySpeechMs = static_cast<std::uint32_t>(result.noSecondarySpeechMs);
    stats.undefinedSecondarySpeechMs = static_cast<std::uint32_t>(result.undefinedSecondarySpeechMs);
    return stats;
}

void CopyNcResult(const NcResult& from, NcResult& to) {
    to.voiceLevel = from.voiceLevel;
    to.noiseLevel = from.noiseLevel;
    to.secondarySpeechState = from.secondarySpeechState;
    to.talkTimeMs = from.talkTimeMs;
    to.noNoiseMs = from.noNoiseMs;
    to.lowNoiseMs = from.lowNoiseMs;
    to.mediumNoiseMs = from.mediumNoiseMs;
    to.highNoiseMs = from.highNoiseMs;
    to.cleanedSecondarySpeechMs = from.cleanedSecondarySpeechMs;
    to.noSecondarySpeechMs = from.noSecondarySpeechMs;
    to.undefinedSecondarySpeechMs = from.undefinedSecondarySpeechMs;
    to.frame.assign(from.frame.begin(), from.frame.end());
}

void ClearNcResult(NcResult& result) {
    std::vector<float> samples = std::move(result.frame);
    samples.clear();
    result = NcResult{};
    result.frame = std::move(samples);
}

void PostStreamStats(StreamStatsInvoke& invoker, const std::string& processorId, const ParameterCallback& callback,
                     std::uint64_t average, const StreamStats& stats) {
    invoker.Invoke(
        [callback, average, stats](const std::string& id) {
            ParameterMap parameters = stats.ToParameters();
            parameters["frameEnergy"] = SPParameter(static_cast<float>(average));
            callback(id, parameters);
        },
        processorId);
}

MediaSPErr AddLevelMeter(INivraMediaSDK& sdk, IVMSStream& stream, const std::string& modelName, bool publishStatistics,
                         NcResult& levels, const std::string& caller, const std::string& id,
                         const std::string& streamId, const std::string& configText) {
    if (!modelName.empty()) {
        const std::wstring path = sdk.GetLoadedModelPath(modelName);
        if (path.empty()) {
            NIVRA_LOG_ERROR("{} Wrong Energy model name specified. Id: {}, StreamId: {}, Config: {}", caller, id,
                            streamId, configText);
            return MediaSPErr::InvalidArgument;
        }
        const MediaSPErr created =
            stream
                .CreateNCProcessor(
                    path, [publishStatistics] { return NcPerFrameConfig{false, false, false, publishStatistics, 0.0F}; },
                    [&levels](NcResult& result) { CopyNcResult(result, levels); })
                .first;
        if (created != MediaSPErr::NoError) {
            NIVRA_LOG_ERROR("{} Error creating NC processor for Energy. spErr: {}, Id: {}, StreamId: {}, "
                            "energyModelPath: {}",
                            caller, created, id, streamId, Utils::WideToUtf8(path));
        }
        return created;
    }
    const MediaSPErr created = stream
                                   .CreateUtilityProcessor([&levels](FrameEnergyResult& result) {
                                       const auto level = static_cast<std::uint8_t>(std::clamp(result.level, 0, 100));
                                       levels.voiceLevel = level;
                                       levels.noiseLevel = level;
                                   })
                                   .first;
    if (created != MediaSPErr::NoError) {
        NIVRA_LOG_ERROR("{} Error creating Utility processor for Energy. spErr: {}, Id: {}, StreamId: {}", caller,
                        created, id, streamId);
    }
    return created;
}

}  // namespace Nivra::MediaSP
