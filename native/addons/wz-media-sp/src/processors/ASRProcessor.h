#pragma once
// The graph step that taps one side of a call for speech recognition: each frame is
// queued, as the inbound or the outbound side, on the two-channel speech stream
// named by "asrStreamId", and passes on unchanged. Unless "pairStreamIsStarted"
// says the other side feeds itself, the other side is filled with silence.
//
// Threads: Start, Stop and Print on the JavaScript thread; frames on the processing
// thread. Two such steps of two graphs usually feed one stream concurrently.
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Processor.h"
#include "processors/ProcessorConfigs.h"
#include "vms/INivraMediaSDK.h"

namespace Nivra::MediaSP {

class ASRProcessor : public Processor, public std::enable_shared_from_this<ASRProcessor> {
public:
    ASRProcessor(std::string id, bool suspended, ProcessorSettings settings, AudioFrameSpecPtr frameSpec,
                 std::shared_ptr<INivraMediaSDK> mediaSDK);

    MediaSPErr Start(const std::string& streamId) override;
    MediaSPErr Stop() override;
    void Print(std::ostream& os) override;

protected:
    std::pair<MediaSPErr, MediaFrameBuffer> ProcessFrameBuffer(const MediaFrameBuffer& input) override;

private:
    bool ReadConfig(ASRProcessorConfig& config);

    AudioFrameSpecPtr m_frameSpec;
    std::shared_ptr<INivraMediaSDK> m_mediaSDK;
    ASRProcessorConfig m_config;
    std::mutex m_configLock;
    std::shared_ptr<IVMSMultiStream> m_multiStream;
};

}  // namespace Nivra::MediaSP
