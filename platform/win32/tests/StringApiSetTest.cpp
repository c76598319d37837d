/*
 * Checks the conversion between UTF-8 and wide text in both directions. Two table-driven tests
 * feed rows of input, flags and buffer room to one call each and compare the count, the last error
 * and the text written. The other tests cover terminated input, refused arguments and injected
 * failures. A wchar_t holds a whole code point here, so U+1F600 counts as one wide character and
 * four bytes.
 */
#include <windows.h>

#include <sim/Faults.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// This must exceed the longest expected result, 10, because the tests also read the element just
// after the converted text.
constexpr int kRoom = 64;

struct ToWideCase {
    const char* name;
    std::string input;
    DWORD flags;
    int room;  // 0 asks for the size only.
    // Counted in wide characters, without a NUL, as the input length is passed explicitly.
    int expectedResult;
    DWORD expectedError;  // Checked when the call fails.
    std::wstring expectedText;
};

TEST(StringApiSetTest, MultiByteToWideChar) {
    // The valid row has characters of 1, 2, 3 and 4 bytes, so 10 bytes become 4 characters. In the
    // second row the stray byte and the cut-off sequence each turn into one U+FFFD.
    const ToWideCase cases[] = {
        {"valid text", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 0, kRoom, 4, 0, L"a\u00E9\u20AC\U0001F600"},
        {"bad UTF-8 replaced", "a\xFF\xC3", 0, kRoom, 3, 0, L"a\uFFFD\uFFFD"},
        {"bad UTF-8 refused", "a\xFF", MB_ERR_INVALID_CHARS, kRoom, 0, ERROR_NO_UNICODE_TRANSLATION, L""},
        {"size query", "\xF0\x9F\x98\x80xy", 0, 0, 3, 0, L""},
        {"insufficient buffer", "abcd", 0, 3, 0, ERROR_INSUFFICIENT_BUFFER, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler shows where writing stopped: the element after the result must still be '#',
        // so neither extra text nor a NUL was written.
        std::wstring out(kRoom, L'#');
        // Clearing the error first keeps one left by an earlier row from passing as this row's.
        SetLastError(ERROR_SUCCESS);
        const int result = MultiByteToWideChar(CP_UTF8, c.flags, c.input.data(), static_cast<int>(c.input.size()),
                                               c.room ? out.data() : nullptr, c.room);
        EXPECT_EQ(result, c.expectedResult);
        if (result == 0) {
            EXPECT_EQ(GetLastError(), c.expectedError);
        } else if (c.room) {
            EXPECT_EQ(out.substr(0, result), c.expectedText);
            EXPECT_EQ(out[result], L'#');
        }
    }
}

struct ToUtf8Case {
    const char* name;
    std::wstring input;
    DWORD flags;
    int room;
    int expectedResult;
    DWORD expectedError;
    std::string expectedText;
};

TEST(StringApiSetTest, WideCharToMultiByte) {
    // A surrogate pair is joined into one 4-byte character, while a lone half becomes the 3-byte
    // U+FFFD. The halves are written as casts because a universal character name may not denote a
    // surrogate. The s suffix keeps the text after the embedded NUL.
    const ToUtf8Case cases[] = {
        {"valid text", L"a\u00E9\u20AC\U0001F600", 0, kRoom, 10, 0, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"surrogate pair in wide input", {wchar_t(0xD83D), wchar_t(0xDE00)}, 0, kRoom, 4, 0, "\xF0\x9F\x98\x80"},
        {"lone surrogate replaced", {wchar_t(0xD83D), L'x'}, 0, kRoom, 4, 0, "\xEF\xBF\xBDx"},
        {"beyond U+10FFFF replaced", {wchar_t(0x110000)}, 0, kRoom, 3, 0, "\xEF\xBF\xBD"},
        {"lone surrogate refused", {wchar_t(0xDC00)}, WC_ERR_INVALID_CHARS, kRoom, 0, ERROR_NO_UNICODE_TRANSLATION, ""},
        {"size query", L"\u20ACx", 0, 0, 4, 0, ""},
        {"insufficient buffer", L"\u20AC", 0, 2, 0, ERROR_INSUFFICIENT_BUFFER, ""},
        {"embedded NUL kept", L"a\0b"s, 0, kRoom, 3, 0, "a\0b"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out(kRoom, '#');
        SetLastError(ERROR_SUCCESS);
        const int result = WideCharToMultiByte(CP_UTF8, c.flags, c.input.data(), static_cast<int>(c.input.size()),
                                               c.room ? out.data() : nullptr, c.room, nullptr, nullptr);
        EXPECT_EQ(result, c.expectedResult);
        if (result == 0) {
            EXPECT_EQ(GetLastError(), c.expectedError);
        } else if (c.room) {
            EXPECT_EQ(out.substr(0, result), c.expectedText);
            EXPECT_EQ(out[result], '#');
        }
    }
}

TEST(StringApiSetTest, TerminatedInputConvertsTheTerminatorToo) {
    wchar_t wide[8];
    // A length of -1 means NUL-terminated input, and the terminator is converted and counted: "ab"
    // gives 3.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, wide, 8), 3);
    EXPECT_EQ(std::wstring(wide), L"ab");
    char narrow[8];
    // Two bytes for the letter and one for the NUL.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00E9", -1, narrow, 8, nullptr, nullptr), 3);
    EXPECT_EQ(std::string(narrow), "\xC3\xA9");
}

TEST(StringApiSetTest, RefusesWhatUtf8DoesNotAllow) {
    wchar_t wide[8];
    char narrow[8];
    // UTF-8 takes no default character; other code pages and empty input are refused.
    SetLastError(ERROR_SUCCESS);
    // The default character alone causes this refusal; the input itself is valid.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"x", 1, narrow, 8, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "x", 1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "x", 0, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(StringApiSetTest, InjectedFailureSetsTheGivenError) {
    wchar_t wide[8];
    char narrow[8];
    sim::FailApi("MultiByteToWideChar", ERROR_NOT_ENOUGH_MEMORY);
    sim::FailApi("WideCharToMultiByte", ERROR_ACCESS_DENIED);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "x", 1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"x", 1, narrow, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // There is no fixture here, so the failures have to be cleared by hand; the call below shows
    // that conversion works again.
    sim::ClearApiFailures();
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "x", 1, wide, 8), 1);
}

}  // namespace
