#pragma once
// The media addon's one door to the signal-processing SDK core: initialisation and
// teardown, the model table, single streams for the graph processors and the
// two-channel speech streams by id.
//
// Threads: Initialize and Finalize on the JavaScript thread with nothing else using
// the facade; CreateStream and GetLoadedModelPath on the JavaScript thread and on
// processing threads, without a lock; the multi-stream calls on any thread, under
// the facade's spin lock.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Definitions/Definitions.h"
#include "recording/IMediaFile.h"
#include "vms/IVMSMultiStream.h"
#include "vms/IVMSStream.h"

namespace Nivra::MediaSP {

class INivraMediaSDK {
public:
    virtual ~INivraMediaSDK() = default;
    virtual MediaSPErr Initialize(const std::int8_t& logLevel, const std::wstring& modelsFolder,
                                  const std::vector<SDKModelSpec>& models, const std::wstring& workingFolder) = 0;
    virtual void Finalize() = 0;
    virtual MediaSPErr LoadACModels() = 0;
    // Empty for a name that is not in the model table.
    virtual std::wstring GetLoadedModelPath(const std::string& name) = 0;
    virtual std::pair<MediaSPErr, std::shared_ptr<IVMSStream>> CreateStream(const AudioFrameSpecPtr& frameSpec) = 0;
    virtual std::pair<MediaSPErr, std::shared_ptr<IVMSMultiStream>> CreateMultiStream(
        const std::string& streamId, const AudioFrameSpecPtr& inboundFrameSpec,
        const AudioFrameSpecPtr& outboundFrameSpec, const std::shared_ptr<IMediaFile>& inboundFile,
        const std::shared_ptr<IMediaFile>& outboundFile) = 0;
    virtual std::shared_ptr<IVMSMultiStream> GetMultiStream(const std::string& streamId) = 0;
    virtual bool DeleteMultiStream(const std::string& streamId) = 0;
};

}  // namespace Nivra::MediaSP
