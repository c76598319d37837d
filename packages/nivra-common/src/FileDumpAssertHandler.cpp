#include "nivra-common/FileDumpAssertHandler.h"

#include <filesystem>
#include <fstream>

#include "nivra-common/WorkingDirectory.h"

namespace NIVRA::COMMON {
namespace {

// A wide string converted through the process locale fails for any non-ASCII
// directory when the host never set a locale; wchar_t holds code points here, so
// going through char32_t gives the UTF-8 path whatever the locale.
std::filesystem::path toPath(const std::wstring& wide) {
    if constexpr (sizeof(wchar_t) == sizeof(char32_t)) {
        return std::filesystem::path(std::u32string(wide.begin(), wide.end()));
    } else {
        return std::filesystem::path(wide);
    }
}

}  // namespace

void FileDumpAssertHandler::handle(const std::string& report) {
    // Best effort: nothing here may keep the assert exception from being thrown.
    try {
        const std::wstring path = getWorkingDirectory() + L"/" + L"vms-assert-dump.txt";
        std::ofstream file(toPath(path), std::ios::out | std::ios::trunc);
        if (!file.is_open()) {
            return;
        }
        file << report;
        file.close();
    } catch (...) {
    }
}

}  // namespace NIVRA::COMMON
