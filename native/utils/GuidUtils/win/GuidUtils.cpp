/*
 * Makes GUIDs through COM and converts them to and from text. The process-wide GUID depends on
 * both halves: when generation yields GUID_NULL, the fallback text is parsed instead.
 */
#include "GuidUtils/win/GuidUtils.h"

#include "Logging/Logging.h"

#include <objbase.h>

#include <cctype>
#include <cstdio>

namespace Nivra::Utils {
namespace {

// Stands in when the system cannot make a GUID, so that the addon's own volume
// changes still carry a context of their own.
constexpr const char* kFallbackAppContextGUID = "5f0c6b1e-8d2a-4c3f-9e47-2b9a1d6c7e30";

bool IsTextForm(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits plus four dashes make 36 characters.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // std::isxdigit is undefined for negative values other than EOF, which a plain char may
        // hold, hence the cast.
        if (dash ? text[i] != '-' : std::isxdigit(static_cast<unsigned char>(text[i])) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

GUID GenerateGUID() {
    GUID guid = GUID_NULL;
    if (FAILED(CoCreateGuid(&guid))) {
        // GetAppContextGUID recognises failure by this value, so nothing the failed call wrote may
        // remain.
        guid = GUID_NULL;
    }
    NIVRA_LOG_DEBUG("GenerateGUID: guid: {}", GUIDToString(guid));
    return guid;
}

GUID GetAppContextGUID() {
    static const GUID appContextGUID = [] {
        GUID guid = GenerateGUID();
        if (guid == GUID_NULL) {
            StringToGUID(kFallbackAppContextGUID, guid);
        }
        return guid;
    }();
    return appContextGUID;
}

std::string GUIDToString(const GUID& guid) {
    // 32 digits, four dashes and the terminating null.
    char text[37];
    std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

bool StringToGUID(const std::string& text, GUID& guid) {
    // sscanf alone would accept shorter fields, such as "1-2-3-…", and ignore trailing text.
    if (!IsTextForm(text)) {
        return false;
    }
    // sscanf stores fields as it goes; the local keeps a partial result from the caller.
    GUID parsed{};
    const int fields = std::sscanf(text.c_str(), "%8x-%4hx-%4hx-%2hhx%2hhx-%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx",
                                   &parsed.Data1, &parsed.Data2, &parsed.Data3, &parsed.Data4[0], &parsed.Data4[1],
                                   &parsed.Data4[2], &parsed.Data4[3], &parsed.Data4[4], &parsed.Data4[5],
                                   &parsed.Data4[6], &parsed.Data4[7]);
    if (fields != 11) {
        return false;
    }
    guid = parsed;
    return true;
}

}  // namespace Nivra::Utils
