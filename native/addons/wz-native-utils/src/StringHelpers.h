#pragma once
// The string helpers that only the system utilities carry.
//
// Threads: reentrant; Base64Alphabet is built before any call and only read.
#include <cstdint>
#include <string>
#include <vector>

namespace Nivra::Utils {

// The 64 characters of the standard Base64 alphabet (RFC 4648) in their order.
extern const std::string Base64Alphabet;

// Standard Base64; decoding stops at the first "=" or character outside the
// alphabet, and a partial last group of 2 or 3 characters gives 1 or 2 bytes.
// Never fails: bad input gives what was decoded before it.
std::vector<std::uint8_t> Base64Decode(const std::string& text);
// The non-empty pieces between separators.
std::vector<std::string> SplitString(const std::string& text, char separator);
// Cuts the string at its first NUL and gives back the storage beyond it.
void WstringTrimAtNull(std::wstring& text);
// Lowers the ASCII capitals only.
std::wstring WstringToLower(std::wstring text);

}  // namespace Nivra::Utils
