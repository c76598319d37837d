#include "StringHelpers.h"

namespace Nivra::Utils {

const std::string Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

bool IsBase64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

void EmitGroup(const std::uint8_t (&index)[4], std::size_t bytes, std::vector<std::uint8_t>& out) {
    const std::uint8_t decoded[3] = {
        static_cast<std::uint8_t>((index[0] << 2) | (index[1] >> 4)),
        static_cast<std::uint8_t>(((index[1] & 15) << 4) | (index[2] >> 2)),
        static_cast<std::uint8_t>(((index[2] & 3) << 6) | index[3]),
    };
    out.insert(out.end(), decoded, decoded + bytes);
}

}  // namespace

std::vector<std::uint8_t> Base64Decode(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::uint8_t group[4] = {0, 0, 0, 0};
    std::size_t filled = 0;
    for (char c : text) {
        if (c == '=' || !IsBase64(c)) {
            break;
        }
        group[filled++] = static_cast<std::uint8_t>(Base64Alphabet.find(c));
        if (filled == 4) {
            EmitGroup(group, 3, out);
            filled = 0;
        }
    }
    if (filled >= 2) {
        for (std::size_t i = filled; i < 4; ++i) {
            group[i] = 0;
        }
        EmitGroup(group, filled - 1, out);
    }
    return out;
}

std::vector<std::string> SplitString(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        at = text.find_first_not_of(separator, at);
        if (at == std::string::npos) {
            break;
        }
        const std::size_t end = text.find(separator, at);
        pieces.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end;
    }
    return pieces;
}

void WstringTrimAtNull(std::wstring& text) {
    const auto nul = text.find(L'\0');
    if (nul != std::wstring::npos) {
        text.resize(nul);
    }
    text.shrink_to_fit();
}

std::wstring WstringToLower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return text;
}

}  // namespace Nivra::Utils
