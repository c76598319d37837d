#include "MemoryUtils/MemoryCleaner.h"
#include "MemoryUtils/StringConversions.h"

#include "LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>
#include <sim/Faults.h>

#include <string>

namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;

class MemoryUtilsTest : public ::testing::Test {
protected:
    void TearDown() override { sim::ClearApiFailures(); }
};

TEST_F(MemoryUtilsTest, NormalizePathSeparatorsUsesThePlatformSeparatorOnly) {
    struct Case {
        std::wstring input;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"", L""},
        {L"C:\\Models/nc\\Model.QEF", L"C:/Models/nc/Model.QEF"},
        // Repeated separators are not collapsed, and case is kept.
        {L"a\\\\b//c\\", L"a//b//c/"},
        {L"plain", L"plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Nivra::Utils::WideToUtf8(c.input));
        std::wstring path = c.input;
        Nivra::Utils::NormalizePathSeparators(path);
        EXPECT_EQ(path, c.expected);
    }
}

TEST_F(MemoryUtilsTest, Utf8ToWideDecodesAndReplacesBadInput) {
    struct Case {
        const char* name;
        std::string input;
        std::wstring expected;
    };
    const Case cases[] = {
        {"ascii", "abc", L"abc"},
        {"two-byte", "\xC3\xA9", L"\u00E9"},
        {"four-byte", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"invalid byte",
         "a\xFF"
         "b",
         L"a\uFFFDb"},
        {"overlong", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"embedded NUL", "a\0b"s, L"a\0b"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Nivra::Utils::Utf8ToWide(c.input), c.expected);
    }
}

TEST_F(MemoryUtilsTest, WideToUtf8EncodesAndReplacesBadInput) {
    struct Case {
        const char* name;
        std::wstring input;
        std::string expected;
    };
    const Case cases[] = {
        {"above U+007F", L"\u00E9", "\xC3\xA9"},
        {"three-byte", L"\u20AC", "\xE2\x82\xAC"},
        {"above the BMP", L"\U0001F600", "\xF0\x9F\x98\x80"},
        {"UTF-16 pair in wide units", {wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
        {"lone surrogate", {L'a', wchar_t(0xDC00)}, "a\xEF\xBF\xBD"},
        {"embedded NUL", L"a\0b"s, "a\0b"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Nivra::Utils::WideToUtf8(c.input), c.expected);
    }
}

TEST_F(MemoryUtilsTest, Utf16ToWStringCombinesPairsAndReplacesLoneSurrogates) {
    struct Case {
        const char* name;
        std::u16string input;
        std::wstring expected;
    };
    const Case cases[] = {
        {"empty", u"", L""},
        {"BMP", u"Gr\u00FC\u00DFe \u4F60\u597D", L"Gr\u00FC\u00DFe \u4F60\u597D"},
        {"pair", u"\U0001F600", L"\U0001F600"},
        {"lone high at end", {u'x', char16_t(0xD83D)}, L"x\uFFFD"},
        {"lone low", {char16_t(0xDE00), u'y'}, L"\uFFFDy"},
        {"high then non-low", {char16_t(0xD83D), u'z'}, L"\uFFFDz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Nivra::Utils::Utf16ToWString(c.input), c.expected);
    }
}

TEST_F(MemoryUtilsTest, MixedScriptTextSurvivesTheRoundTrip) {
    const std::string text =
        "path C:\\Users\\J\u00F6rg \u041F\u0440\u0438\u0432\u0435\u0442 \u65E5\u672C "
        "\u0645\u0631\u062D\u0628\u0627 \U0001F3A4 end";
    const std::wstring wide = Nivra::Utils::Utf8ToWide(text);
    EXPECT_EQ(wide.size(), 40u);  // Code points: the emoji is one wide character.
    EXPECT_EQ(Nivra::Utils::WideToUtf8(wide), text);
}

TEST_F(MemoryUtilsTest, EmptyInputOrFailedConversionGivesEmptyString) {
    // An empty input must not reach the system: the injected failure would set this.
    constexpr DWORD kMarker = 4242;
    sim::FailApi("MultiByteToWideChar", kMarker);
    sim::FailApi("WideCharToMultiByte", kMarker);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Nivra::Utils::Utf8ToWide(""), L"");
    EXPECT_EQ(Nivra::Utils::WideToUtf8(L""), "");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    EXPECT_EQ(Nivra::Utils::Utf8ToWide("text"), L"");
    EXPECT_EQ(Nivra::Utils::WideToUtf8(L"text"), "");
}

TEST_F(MemoryUtilsTest, CleanWorkingSetReportsAndLogsFailure) {
    Nivra::Testing::LogCapture log;
    EXPECT_TRUE(Nivra::Utils::CleanWorkingSet());

    sim::FailApi("K32EmptyWorkingSet", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Nivra::Utils::CleanWorkingSet());
    EXPECT_THAT(log.Texts(),
                ElementsAre("[E]: MemoryCleaner::CleanWorkingSet(). ::EmptyWorkingSet call failed. lastError: 5"));

    sim::ClearApiFailure("K32EmptyWorkingSet");
    EXPECT_TRUE(Nivra::Utils::CleanWorkingSet());
}

TEST_F(MemoryUtilsTest, EmptyWorkingSetServesOnlyTheCurrentProcess) {
    int other = 0;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(K32EmptyWorkingSet(&other));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(K32EmptyWorkingSet(GetCurrentProcess()));
}

}  // namespace
