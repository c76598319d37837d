#include "LoadASRModelWorker.h"

#include <utility>

#include "SPAPI/SPAPI.h"

namespace Nivra::MediaSP {

LoadASRModelWorker::LoadASRModelWorker(Napi::Env env, std::wstring asrModelPath, bool forceCpuInference,
                                       std::vector<std::string> customVocabulary)
    : Napi::AsyncWorker(env),
      m_asrModelPath(std::move(asrModelPath)),
      m_forceCpuInference(forceCpuInference),
      m_customVocabulary(std::move(customVocabulary)),
      m_deferred(Napi::Promise::Deferred::New(env)) {}

void LoadASRModelWorker::Execute() {
    m_result = LoadASRModel(m_asrModelPath, m_forceCpuInference, m_customVocabulary);
}

void LoadASRModelWorker::OnOK() {
    m_deferred.Resolve(Napi::Number::New(Env(), static_cast<double>(m_result)));
}

void LoadASRModelWorker::OnError(const Napi::Error& error) {
    m_deferred.Reject(error.Value());
}

}  // namespace Nivra::MediaSP
