#pragma once
// Preloads the speech models off the JavaScript thread and settles a promise with
// the facade's code.
//
// Threads: constructed, queued and settled on the JavaScript thread; Execute runs on
// a worker-pool thread and touches no JavaScript value.
#include <string>
#include <vector>

#include <napi.h>

#include "Definitions/Definitions.h"

namespace Nivra::MediaSP {

class LoadASRModelWorker : public Napi::AsyncWorker {
public:
    LoadASRModelWorker(Napi::Env env, std::wstring asrModelPath, bool forceCpuInference,
                       std::vector<std::string> customVocabulary);
    ~LoadASRModelWorker() override = default;

    Napi::Promise Promise() const { return m_deferred.Promise(); }

protected:
    void Execute() override;
    void OnOK() override;
    void OnError(const Napi::Error& error) override;

private:
    const std::wstring m_asrModelPath;
    const bool m_forceCpuInference;
    const std::vector<std::string> m_customVocabulary;
    MediaSPErr m_result = MediaSPErr::NoError;
    Napi::Promise::Deferred m_deferred;
};

}  // namespace Nivra::MediaSP
