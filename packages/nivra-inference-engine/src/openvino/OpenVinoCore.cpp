#include "openvino/OpenVinoCore.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "nivra-common/Logger.h"
#include "nivra-common/WorkingDirectory.h"

namespace NIVRA::INFER::OPENVINO {

std::filesystem::path modelCacheFolder() {
    if (const char* testPath = std::getenv("NIVRA_TEST_APP_CACHE_PATH")) {
        return std::filesystem::path(testPath) / "cache";
    }
    return std::filesystem::path(COMMON::getWorkingDirectory()).parent_path() / "cache";
}

void setModelCacheFolder(ov::Core& core, const std::filesystem::path& folder) {
    // A folder that cannot be written (an install folder without write access) is no
    // cache: compiling into it could fail every load, so models compile without one.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    bool writable = !error;
    if (writable) {
        const std::filesystem::path probe = folder / ".write-check";
        writable = static_cast<bool>(std::ofstream(probe, std::ios::binary | std::ios::app));
        std::filesystem::remove(probe, error);
    }
    if (!writable) {
        COMMON::Logger::getInstance().log(COMMON::Logger::Level::Warning,
                                          "OpenVINO model cache folder " + folder.string() +
                                              " cannot be written; models are compiled without a cache");
        return;
    }
    // The folder goes over as a wide string, as paths do on the platform.
    core.set_property(ov::AnyMap{{ov::cache_dir.name(), ov::Any(folder.wstring())}});
}

ov::Core& core() {
    static std::unique_ptr<ov::Core> instance;
    static std::once_flag made;
    // A failure leaves the flag unset, so the next load tries again.
    std::call_once(made, [] {
        auto created = std::make_unique<ov::Core>();
        setModelCacheFolder(*created, modelCacheFolder());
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
