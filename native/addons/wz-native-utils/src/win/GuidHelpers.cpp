#include "win/GuidHelpers.h"

#include <combaseapi.h>

namespace Nivra::Utils {

GUID GuidFromString(GUID& guid, const std::wstring& text) {
    (void)CLSIDFromString(text.c_str(), &guid);
    return guid;
}

}  // namespace Nivra::Utils
