#include "nivra-common/WorkingDirectory.h"

namespace NIVRA::COMMON {
namespace {

std::wstring& workingDirectory() {
    static std::wstring directory;
    return directory;
}

}  // namespace

void setWorkingDirectory(const std::wstring& directory) {
    std::wstring& current = workingDirectory();
    if (&current != &directory) {
        current = directory;
    }
}

std::wstring getWorkingDirectory() {
    const std::wstring& current = workingDirectory();
    return current.empty() ? std::wstring(L"./") : current;
}

}  // namespace NIVRA::COMMON
