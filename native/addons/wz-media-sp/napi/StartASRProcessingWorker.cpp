#include "StartASRProcessingWorker.h"

#include <utility>

#include "SPAPI/SPAPI.h"

namespace Nivra::MediaSP {

StartASRProcessingWorker::StartASRProcessingWorker(Napi::Env env, std::string streamId,
                                                   AudioFrameSpecPtr inboundFrameSpec,
                                                   AudioFrameSpecPtr outboundFrameSpec, std::wstring inRecFilePath,
                                                   std::wstring outRecFilePath, ASRProcessingConfig config,
                                                   std::vector<SharedThreadSafeFunction> callbacks)
    : Napi::AsyncWorker(env),
      m_streamId(std::move(streamId)),
      m_inboundFrameSpec(std::move(inboundFrameSpec)),
      m_outboundFrameSpec(std::move(outboundFrameSpec)),
      m_inRecFilePath(std::move(inRecFilePath)),
      m_outRecFilePath(std::move(outRecFilePath)),
      m_config(std::move(config)),
      m_callbacks(std::move(callbacks)),
      m_deferred(Napi::Promise::Deferred::New(env)) {}

void StartASRProcessingWorker::Execute() {
    m_result = StartASRProcessing(m_streamId, m_inboundFrameSpec, m_outboundFrameSpec, m_inRecFilePath,
                                  m_outRecFilePath, m_config);
}

void StartASRProcessingWorker::OnOK() {
    // A stream that runs holds the loop through its result callback until it is stopped.
    if (m_result == MediaSPErr::NoError) {
        const std::string owner = EventLoopHolds::StreamOwner(m_streamId);
        EventLoopHolds::Add(owner, m_callbacks);
        EventLoopHolds::SetRunning(owner, true);
    }
    m_deferred.Resolve(Napi::Number::New(Env(), static_cast<double>(m_result)));
}

void StartASRProcessingWorker::OnError(const Napi::Error& error) {
    m_deferred.Reject(error.Value());
}

}  // namespace Nivra::MediaSP
