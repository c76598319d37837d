#include "ThreadUtils/win/MultimediaClassSchedulerServiceTask.h"

#include <avrt.h>

#include "Logging/Logging.h"

namespace Nivra::Utils {

std::uint8_t MultimediaClassSchedulerServiceTask::Initialize() {
    if (m_taskHandle != nullptr) {
        NIVRA_LOG_WARN("MultimediaClassSchedulerServiceTask already initialized.");
        return 2;
    }
    m_taskHandle = AvSetMmThreadCharacteristicsA("Audio", &m_taskIndex);
    if (m_taskHandle == nullptr) {
        NIVRA_LOG_ERROR("Unable to initialize Multimedia Class Scheduler Service. Error: {}", GetLastError());
        return 1;
    }
    return 0;
}

void MultimediaClassSchedulerServiceTask::Release() {
    if (m_taskHandle == nullptr) {
        NIVRA_LOG_WARN("MultimediaClassSchedulerServiceTask in not initialized.");
        return;
    }
    AvRevertMmThreadCharacteristics(m_taskHandle);
    m_taskHandle = nullptr;
}

}  // namespace Nivra::Utils
