#pragma once
// Makes every processor kind from its spec, with the services each kind needs: the
// media SDK for the kinds that run SDK streams, an echo canceller shared by processor
// id for the echo kinds (so the far-end monitor and the near-end processor of one
// call meet in one instance), the recording manager for stream recorders, a WAV file
// in the graph's format for file recorders, and a statistics worker of its own for
// every noise canceller and stream-statistics processor. Kinds that this build does
// not have answer NotImplemented. Settings are not checked here: each kind checks its
// own when it starts or takes them over.
//
// Threads: the JavaScript thread.
#include <memory>
#include <string>

#include "IProcessorFactory.h"
#include "recording/IRecordingManager.h"
#include "vms/INivraMediaSDK.h"

namespace Nivra::MediaSP {

class ProcessorFactory : public IProcessorFactory {
public:
    ProcessorFactory(std::shared_ptr<INivraMediaSDK> mediaSDK, std::shared_ptr<IRecordingManager> recordingManager);

    std::pair<MediaSPErr, std::shared_ptr<IProcessor>> CreateProcessor(const AudioFrameSpecPtr& frameSpec,
                                                                       const ProcessorSpec& spec) override;

private:
    const std::shared_ptr<INivraMediaSDK> m_mediaSDK;
    const std::shared_ptr<IRecordingManager> m_recordingManager;
};

}  // namespace Nivra::MediaSP
