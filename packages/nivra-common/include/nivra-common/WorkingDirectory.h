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

}  // namespace NIVRA::COMMON
