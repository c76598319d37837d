#include "AsyncInvokeFactory.h"

#include "Logging/Logging.h"

#include <exception>

namespace Nivra::AudioDM {

std::shared_ptr<AudioServiceQueue> AsyncInvokeFactory::Create() {
    try {
        return std::make_shared<Utils::AsyncInvoke<std::weak_ptr<AudioService>, kTaskBound>>("dm-service");
    } catch (const std::exception& e) {
        NIVRA_LOG_ERROR("AsyncInvokeFactory::Create: {}", e.what());
        return nullptr;
    }
}

}  // namespace Nivra::AudioDM
