#pragma once
#include <filesystem>
#include <string>

namespace NIVRA::COMMON {

// The packages' paths arrive as wide strings of code points. Converting them through
// the process locale fails for any non-ASCII name when the host never set a locale,
// so they are turned into their UTF-8 names directly; what is not a Unicode scalar
// value becomes U+FFFD.
std::filesystem::path toFilesystemPath(const std::wstring& wide);

}  // namespace NIVRA::COMMON
