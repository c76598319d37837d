#pragma once
// The graph step that measures a stream without changing it: frames go, unless the
// step is suspended, through one single stream of the SDK core that runs the model
// "modelName" at suppression level 0, or the frame-energy processor without a model
// name. About every 200 ms of audio the level and the counters go to the
// "streamStats" callback through the step's own worker.
//
// Threads: as the noise canceller.
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>

#include "Processor.h"
#include "processors/ProcessorConfigs.h"
#include "processors/StreamStatsReport.h"
#include "vms/INivraMediaSDK.h"

namespace Nivra::MediaSP {

class StreamStatsProcessor : public Processor, public std::enable_shared_from_this<StreamStatsProcessor> {
public:
    StreamStatsProcessor(std::string id, bool suspended, ProcessorSettings settings, AudioFrameSpecPtr frameSpec,
                         std::shared_ptr<INivraMediaSDK> mediaSDK, std::shared_ptr<StreamStatsInvoke> statsInvoker);
    ~StreamStatsProcessor() override;

    MediaSPErr Start(const std::string& streamId) override;
    MediaSPErr Stop() override;
    void Print(std::ostream& os) override;

protected:
    std::pair<MediaSPErr, MediaFrameBuffer> ProcessFrameBuffer(const MediaFrameBuffer& input) override;

private:
    bool ReadConfig(StreamStatsProcessorConfig& config);
    MediaSPErr CreateVMSStream(const StreamStatsProcessorConfig& config, const std::string& streamId);
    void ReleaseStreams();
    void CollectStreamStats(bool final);

    AudioFrameSpecPtr m_frameSpec;
    std::shared_ptr<INivraMediaSDK> m_mediaSDK;
    std::shared_ptr<StreamStatsInvoke> m_statsInvoker;
    std::uint32_t m_statsPeriod = 1;
    std::int32_t m_periodFrameCount = 0;
    std::uint64_t m_levelSum = 0;
    StreamStats m_earlierStats;
    StreamStatsProcessorConfig m_config;
    std::mutex m_configLock;
    std::shared_ptr<IVMSStream> m_stream;
    NcResult m_lastResult{};
};

}  // namespace Nivra::MediaSP
