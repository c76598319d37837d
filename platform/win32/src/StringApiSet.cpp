/*
 * Converts text between UTF-8 bytes and wide characters behind the two Win32 conversion calls.
 * Each call first lets the simulation force a failure, then checks its arguments, then converts
 * the whole input into a local string through the UTF-8 helpers, and only at the end looks at the
 * caller's buffer. An output count of 0 asks for the size needed; otherwise the result is written
 * whole or not at all. Failures found here go through Fail, which sets the last error and returns
 * 0.
 */
#include <windows.h>

#include <sim/Faults.h>

#include <string>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The ANSI code page takes the same path as UTF-8, so both give the same result and no code page
// table is needed.
bool IsSupportedCodePage(UINT codePage) { return codePage == CP_UTF8 || codePage == CP_ACP; }

// Decodes one UTF-8 sequence starting at `i`; advances `i` past what was consumed.
// Returns false for a malformed sequence (which then consumes one byte).
bool DecodeUtf8(const unsigned char* s, int n, int& i, char32_t& cp) {
    const unsigned char b0 = s[i];
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    int len = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return false;
    }
    // This must come before the loop below, which reads up to s[i + len - 1]. For the bytes E2 82
    // with n = 2, len is 3 and the sequence is refused; only E2 is consumed, so 82 is then looked
    // at alone and refused too.
    if (i + len > n) {
        ++i;
        return false;
    }
    for (int k = 1; k < len; ++k) {
        const unsigned char b = s[i + k];
        if ((b & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, surrogates and values beyond Unicode even when the bit pattern is
    // right. C0 80 decodes to 0, below the minimum of 0x80, and ED A0 80 decodes to 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += len;
    return true;
}

// Expects a code point that is no surrogate and at most 0x10FFFF, and does not check it;
// WideCharToMultiByte replaces the others first. U+20AC takes the third branch and becomes E2 82
// AC.
void EncodeUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

}  // namespace

extern "C" {

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int multiByteCount,
                               LPWSTR wideCharStr, int wideCharCount) {
    if (sim::ApiShouldFail("MultiByteToWideChar")) {
        return 0;
    }
    // A null output buffer is accepted only together with a count of 0, the size query.
    if (!IsSupportedCodePage(codePage) || multiByteStr == nullptr || multiByteCount == 0 || wideCharCount < 0 ||
        (wideCharCount > 0 && wideCharStr == nullptr)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const auto* s = reinterpret_cast<const unsigned char*>(multiByteStr);
    // -1 means a terminated string whose terminator is converted too.
    const int n = multiByteCount < 0 ? static_cast<int>(std::char_traits<char>::length(multiByteStr)) + 1
                                     : multiByteCount;
    std::wstring out;
    for (int i = 0; i < n;) {
        char32_t cp = 0;
        if (!DecodeUtf8(s, n, i, cp)) {
            if (flags & MB_ERR_INVALID_CHARS) {
                return Fail(ERROR_NO_UNICODE_TRANSLATION);
            }
            cp = kReplacement;
        }
        // Each code point becomes one wide character, never a surrogate pair: the four bytes of
        // U+1F600 add 1 to the size returned.
        out.push_back(static_cast<wchar_t>(cp));
    }
    const int needed = static_cast<int>(out.size());
    if (wideCharCount == 0) {
        return needed;
    }
    if (wideCharCount < needed) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    out.copy(wideCharStr, out.size());
    return needed;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int wideCharCount,
                               LPSTR multiByteStr, int multiByteCount, LPCSTR defaultChar,
                               LPBOOL usedDefaultChar) {
    if (sim::ApiShouldFail("WideCharToMultiByte")) {
        return 0;
    }
    // UTF-8 takes no default character, as on Windows.
    if (!IsSupportedCodePage(codePage) || wideCharStr == nullptr || wideCharCount == 0 || multiByteCount < 0 ||
        (multiByteCount > 0 && multiByteStr == nullptr) || defaultChar != nullptr || usedDefaultChar != nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Any negative count is treated like -1, so "ab" gives n = 3 with its terminator. With a
    // positive count no terminator is added to the output.
    const int n = wideCharCount < 0 ? static_cast<int>(std::char_traits<wchar_t>::length(wideCharStr)) + 1
                                    : wideCharCount;
    std::string out;
    for (int i = 0; i < n; ++i) {
        auto cp = static_cast<char32_t>(wideCharStr[i]);
        bool bad = false;
        // Surrogate pairs in the input are joined, although a wide character can also carry the
        // whole code point. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n) {
            const auto low = static_cast<char32_t>(wideCharStr[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                bad = true;
            }
        } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            bad = true;
        }
        // Only the current unit is replaced. What follows a lone high surrogate was not consumed
        // and is judged by itself on the next turn.
        if (bad) {
            if (flags & WC_ERR_INVALID_CHARS) {
                return Fail(ERROR_NO_UNICODE_TRANSLATION);
            }
            cp = kReplacement;
        }
        EncodeUtf8(cp, out);
    }
    const int needed = static_cast<int>(out.size());
    if (multiByteCount == 0) {
        return needed;
    }
    if (multiByteCount < needed) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    out.copy(multiByteStr, out.size());
    return needed;
}
}
