#include "SPNapi.h"

#include <iostream>

#include "napi-common/SharedThreadSafeFunction.h"

namespace Nivra::MediaSP {
Napi::Object Init(Napi::Env env, Napi::Object exports) {
    std::cout << "[Native-addons] MediaSP::Init" << std::endl;
    struct Export {
        const char* name;
        Napi::Function::Callback handler;
    };
    static constexpr Export kExports[] = {
        {"Initialize", GlobalInitializeNapi},
        {"Destroy", GlobalDestroyNapi},
        {"LoadACModels", LoadACModelsNapi},
        {"LoadASRModel", LoadASRModelNapi},
        {"StartASRProcessing", StartASRProcessingNapi},
        {"StopASRProcessing", StopASRProcessingNapi},
        {"CreateGraph", CreateGraphNapi},
        {"StartGraph", StartGraphNapi},
        {"StopGraph", StopGraphNapi},
        {"DeleteGraph", DeleteGraphNapi},
        {"ChangeGraphSettings", ChangeGraphSettingsNapi},
        {"CollectReportingData", CollectReportingDataNapi},
        {"SuspendProcessor", SuspendProcessorNapi},
        {"ResumeProcessor", ResumeProcessorNapi},
        {"ChangeProcessorSettings", ChangeProcessorSettingsNapi},
        {"CreateRecording", CreateRecordingNapi},
        {"DestroyRecording", DestroyRecordingNapi},
        {"CreateTranslation", CreateTranslationNapi},
        {"DestroyTranslation", DestroyTranslationNapi},
    };
    // A failing Node-API call throws here; the module wrapper turns it into the load's error.
    for (const Export& entry : kExports) {
        exports.Set(entry.name, Napi::Function::New(env, entry.handler));
    }
    // A script that ends without Destroy must not leave graphs running into the exit,
    // where the statics of this module and of the libraries it calls go in an order of
    // their own.
    NapiCommon::CallAtEnvironmentEnd(env, DestroyAtEnvironmentEnd);
    return exports;
}

}  // namespace Nivra::MediaSP

// Exports napi_register_module_v1 and node_api_module_get_api_version_v1 (version 8).
// The Node-API imports are left undefined in the module and bound by the loader to
// the host process that exports them.
namespace {
Napi::Object InitMediaSP(Napi::Env env, Napi::Object exports) { return Nivra::MediaSP::Init(env, exports); }
}  // namespace
NODE_API_MODULE(wz_media_sp, InitMediaSP)
