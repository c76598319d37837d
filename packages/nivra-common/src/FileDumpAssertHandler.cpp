#include "nivra-common/FileDumpAssertHandler.h"

#include <fstream>

#include "nivra-common/WidePath.h"
#include "nivra-common/WorkingDirectory.h"

namespace NIVRA::COMMON {

void FileDumpAssertHandler::handle(const std::string& report) {
    // Best effort: nothing here may keep the assert exception from being thrown.
    try {
        const std::wstring path = getWorkingDirectory() + L"/" + L"vms-assert-dump.txt";
        std::ofstream file(toFilesystemPath(path), std::ios::out | std::ios::trunc);
        if (!file.is_open()) {
            return;
        }
        file << report;
        file.close();
    } catch (...) {
    }
}

}  // namespace NIVRA::COMMON
