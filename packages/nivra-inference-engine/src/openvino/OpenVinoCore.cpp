#include "openvino/OpenVinoCore.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "nivra-common/WorkingDirectory.h"

namespace NIVRA::INFER::OPENVINO {

std::filesystem::path modelCacheFolder() {
    if (const char* testPath = std::getenv("NIVRA_TEST_APP_CACHE_PATH")) {
        return std::filesystem::path(testPath) / "cache";
    }
    return std::filesystem::path(COMMON::getWorkingDirectory()).parent_path() / "cache";
}

ov::Core& core() {
    static std::unique_ptr<ov::Core> instance;
    static std::once_flag made;
    // A failure leaves the flag unset, so the next load tries again.
    std::call_once(made, [] {
        auto created = std::make_unique<ov::Core>();
        // The folder goes over as a wide string, as paths do on the platform.
        created->set_property(ov::AnyMap{{ov::cache_dir.name(), ov::Any(modelCacheFolder().wstring())}});
        for (const std::string& device : created->get_available_devices()) {
            if (device.find(kGpuDevice) != std::string::npos) {
                created->set_property(kGpuDevice, ov::compilation_num_threads(1));
                break;
            }
        }
        instance = std::move(created);
    });
    return *instance;
}

}  // namespace NIVRA::INFER::OPENVINO
