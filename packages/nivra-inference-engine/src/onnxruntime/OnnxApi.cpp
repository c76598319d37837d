#include "onnxruntime/OnnxApi.h"

#include <memory>
#include <string>

namespace NIVRA::INFER::ONNX {

namespace {

struct EnvironmentReleaser {
    void operator()(OrtEnv* env) const { api().ReleaseEnv(env); }
};

}  // namespace

const OrtApi& api() {
    static const OrtApi* const table = [] {
        const OrtApi* found = OrtGetApiBase()->GetApi(kOrtApiVersion);
        if (found == nullptr) {
            throw Ort::Exception("ONNX Runtime does not serve API version " + std::to_string(kOrtApiVersion),
                                 ORT_NOT_IMPLEMENTED);
        }
        return found;
    }();
    return *table;
}

OrtEnv& environment() {
    // Made on the first load rather than while the library is loaded, so that a
    // failure reaches loadNetwork's caller as an exception instead of ending the host.
    static const std::unique_ptr<OrtEnv, EnvironmentReleaser> env = [] {
        OrtEnv* created = nullptr;
        check(api().CreateEnv(ORT_LOGGING_LEVEL_WARNING, "exec_network_onnx", &created));
        std::unique_ptr<OrtEnv, EnvironmentReleaser> owned(created);
        check(api().SetLanguageProjection(created, ORT_PROJECTION_CPLUSPLUS));
        return owned;
    }();
    return *env;
}

void check(OrtStatus* status) {
    if (status == nullptr) {
        return;
    }
    std::string message = api().GetErrorMessage(status);
    const OrtErrorCode code = api().GetErrorCode(status);
    api().ReleaseStatus(status);
    throw Ort::Exception(std::move(message), code);
}

}  // namespace NIVRA::INFER::ONNX
