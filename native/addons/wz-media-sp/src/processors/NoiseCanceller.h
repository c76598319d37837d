#pragma once
// The graph step that cleans a live stream. It owns two single streams of the SDK
// core for the graph's format: the NC stream runs the model "ncModel" (with ringtone
// exclusion when "rdThreshold" and "rdModel" ask for it) and its cleaned frames
// replace the graph's; the energy stream only measures, for frames that are not
// cleaned (suspended, or no NC model). About every 200 ms of audio the speech and
// noise statistics go to the "streamStats" callback through the processor's worker.
//
// Threads: Start, Stop and Print on the JavaScript thread; frames on the processing
// thread, which the graph runs only between Start and Stop. The streams' suppliers
// and handlers run inside ProcessAudioFrame on the processing thread, so the last
// results and the configuration in force need no lock there; Print reads the
// configuration under a lock that the processing thread takes when it replaces it.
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

class NoiseCanceller : public Processor, public std::enable_shared_from_this<NoiseCanceller> {
public:
    NoiseCanceller(std::string id, bool suspended, ProcessorSettings settings, AudioFrameSpecPtr frameSpec,
                   std::shared_ptr<INivraMediaSDK> mediaSDK, std::shared_ptr<StreamStatsInvoke> statsInvoker);
    ~NoiseCanceller() override;

    MediaSPErr Start(const std::string& streamId) override;
    MediaSPErr Stop() override;
    void Print(std::ostream& os) override;

protected:
    std::pair<MediaSPErr, MediaFrameBuffer> ProcessFrameBuffer(const MediaFrameBuffer& input) override;

private:
    bool ReadConfig(NoiseCancellerConfig& config);
    MediaSPErr CreateStreams(const NoiseCancellerConfig& config, const std::string& streamId);
    MediaSPErr CreateNCStream(const NoiseCancellerConfig& config, const std::string& streamId);
    MediaSPErr CreateEnergyStream(const NoiseCancellerConfig& config, const std::string& streamId);
    void ReleaseStreams();
    void CollectStreamStats(bool fromNcStream, bool final);

    AudioFrameSpecPtr m_frameSpec;
    std::shared_ptr<INivraMediaSDK> m_mediaSDK;
    std::shared_ptr<StreamStatsInvoke> m_statsInvoker;
    std::uint32_t m_statsPeriod = 1;
    std::int32_t m_periodFrameCount = 0;
    std::uint64_t m_levelSum = 0;
    StreamStats m_earlierStats;
    NoiseCancellerConfig m_config;
    std::mutex m_configLock;
    std::shared_ptr<IVMSStream> m_ncStream;
    std::shared_ptr<IVMSStream> m_energyStream;
    NcResult m_lastNcResult{};
    NcResult m_lastEnergyResult{};
};

}  // namespace Nivra::MediaSP
