#pragma once
// Texts of Windows result codes for log lines: "Error Code: '<code>', Msg: '<text>'"
// with the system's message for the code (without its trailing blanks and line
// breaks), or "unknown error" when the system has none.
//
// Threads: any thread.
#include <windows.h>

#include <string>

namespace Nivra::MediaSP::Win {

// The code as a signed number (E_ACCESSDENIED is -2147024891).
std::string ErrorMessageOf(HRESULT hr);

// The code as an unsigned number, for GetLastError values and other Win32 codes.
std::string Win32ErrorTextFrom(std::uint32_t error);

}  // namespace Nivra::MediaSP::Win
