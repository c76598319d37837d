/*
 * Looks up the system's message for a code and formats it together with the number.
 */
#include "win/ErrorText.h"

#include <winbase.h>

#include <fmt/format.h>

namespace Nivra::MediaSP::Win {
namespace {

// What the standard library's system error category answers on Windows.
std::string SystemMessage(DWORD code) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof(text), nullptr);
    // System messages end in a line break: "Access is denied.\r\n" becomes "Access is denied.".
    // The length is unsigned, so it is tested before the index is formed.
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\r' || text[length - 1] == '\n')) {
        --length;
    }
    return length == 0 ? std::string("unknown error") : std::string(text, length);
}

}  // namespace

// The lookup needs the same bits unsigned: -2147024891 is looked up as 2147942405.
std::string ErrorMessageOf(HRESULT hr) {
    return fmt::format("Error Code: '{}', Msg: '{}'", hr, SystemMessage(static_cast<DWORD>(hr)));
}

std::string Win32ErrorTextFrom(std::uint32_t error) {
    return fmt::format("Error Code: '{}', Msg: '{}'", error, SystemMessage(error));
}

}  // namespace Nivra::MediaSP::Win
