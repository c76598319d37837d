#pragma once
// The packages' working directory: where the assert dump and the caches go.
//
// Threading: set once by the SDK core while it initialises, before any reader runs;
// reads take no lock.
#include <string>

namespace NIVRA::COMMON {

void setWorkingDirectory(const std::wstring& directory);

// "./" until a non-empty directory is set.
std::wstring getWorkingDirectory();

// The folder of the assert dump: the working directory unless a host names another
// one. Tools name the folder they run in (or one the user chose), because their
// working directory may be a cache folder. Set once, like the working directory.
void setAssertDumpDirectory(const std::wstring& directory);
std::wstring getAssertDumpDirectory();

}  // namespace NIVRA::COMMON
