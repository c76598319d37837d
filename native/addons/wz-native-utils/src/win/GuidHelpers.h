#pragma once
// GUID text of the system utilities.
#include <windows.h>

#include <string>

namespace Nivra::Utils {

// Parses braced GUID text with CLSIDFromString into `guid` and returns it; the
// result of the parse is not looked at, so text that is not a GUID leaves `guid`
// as it was.
GUID GuidFromString(GUID& guid, const std::wstring& text);

}  // namespace Nivra::Utils
