#pragma once
// Starts the two-channel speech recognition of one call off the JavaScript thread
// and settles a promise with the facade's code.
//
// Threads: constructed, queued and settled on the JavaScript thread; Execute runs on
// a worker-pool thread and touches no JavaScript value (the configuration's result
// callback only posts to its thread-safe function).
#include <string>
#include <vector>

#include <napi.h>

#include "Definitions/Definitions.h"
#include "SharedThreadSafeFunction.h"

namespace Nivra::MediaSP {

class StartASRProcessingWorker : public Napi::AsyncWorker {
public:
    StartASRProcessingWorker(Napi::Env env, std::string streamId, AudioFrameSpecPtr inboundFrameSpec,
                             AudioFrameSpecPtr outboundFrameSpec, std::wstring inRecFilePath,
                             std::wstring outRecFilePath, ASRProcessingConfig config,
                             std::vector<SharedThreadSafeFunction> callbacks);
    ~StartASRProcessingWorker() override = default;

    Napi::Promise Promise() const { return m_deferred.Promise(); }

protected:
    void Execute() override;
    void OnOK() override;
    void OnError(const Napi::Error& error) override;

private:
    const std::string m_streamId;
    const AudioFrameSpecPtr m_inboundFrameSpec;
    const AudioFrameSpecPtr m_outboundFrameSpec;
    const std::wstring m_inRecFilePath;
    const std::wstring m_outRecFilePath;
    const ASRProcessingConfig m_config;
    // The functions the stream calls back through: they hold the loop once it runs.
    const std::vector<SharedThreadSafeFunction> m_callbacks;
    MediaSPErr m_result = MediaSPErr::NoError;
    Napi::Promise::Deferred m_deferred;
};

}  // namespace Nivra::MediaSP
