#pragma once
// The path of a recording as the file system takes it. JavaScript may pass either
// separator; both become the platform's own. Wide paths hold code points here, so
// they reach the file system as UTF-8 (the C library's locale would otherwise
// decide, and refuse anything beyond ASCII in the default locale).
#include <filesystem>
#include <string>

namespace Nivra::MediaSP {

std::filesystem::path MediaFilePath(const std::wstring& path);

}  // namespace Nivra::MediaSP
