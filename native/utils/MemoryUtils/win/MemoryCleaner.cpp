#include "MemoryUtils/MemoryCleaner.h"

#include "Logging/Logging.h"

#include <windows.h>

#include <psapi.h>

namespace Nivra::Utils {

bool CleanWorkingSet() {
    if (::K32EmptyWorkingSet(::GetCurrentProcess())) {
        return true;
    }
    NIVRA_LOG_ERROR("MemoryCleaner::CleanWorkingSet(). ::EmptyWorkingSet call failed. lastError: {}", ::GetLastError());
    return false;
}

}  // namespace Nivra::Utils
