/*
 * Keeps two process-wide directory names, each created empty on first use; empty means unset, and
 * the dump directory then falls back to the working directory.
 */
#include "nivra-common/WorkingDirectory.h"

namespace NIVRA::COMMON {
namespace {

std::wstring& workingDirectory() {
    static std::wstring directory;
    return directory;
}

std::wstring& assertDumpDirectory() {
    static std::wstring directory;
    return directory;
}

}  // namespace

void setWorkingDirectory(const std::wstring& directory) {
    workingDirectory() = directory;
}

std::wstring getWorkingDirectory() {
    const std::wstring& current = workingDirectory();
    return current.empty() ? std::wstring(L"./") : current;
}

void setAssertDumpDirectory(const std::wstring& directory) {
    assertDumpDirectory() = directory;
}

std::wstring getAssertDumpDirectory() {
    const std::wstring& current = assertDumpDirectory();
    // The fallback is looked up on each call, so a later setWorkingDirectory still moves the dump.
    return current.empty() ? getWorkingDirectory() : current;
}

}  // namespace NIVRA::COMMON
