#include "recording/MediaFilePath.h"

#include "MemoryUtils/StringConversions.h"

namespace Nivra::MediaSP {

std::filesystem::path MediaFilePath(const std::wstring& path) {
    std::wstring normalized = path;
    Utils::NormalizePathSeparators(normalized);
#ifdef _WIN32
    return std::filesystem::path(normalized);
#else
    return std::filesystem::path(Utils::WideToUtf8(normalized));
#endif
}

}  // namespace Nivra::MediaSP
