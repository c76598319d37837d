// The records' log printers and the string and GUID helpers.
#include "NativeUtilsDefinitions.h"
#include "StringHelpers.h"
#include "win/GuidHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace Nivra::NativeUtils;
using namespace Nivra::Utils;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

template <typename T>
std::string Printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(NativeUtilsHelpersTest, StatusPrinterNamesKnownValuesOnly) {
    EXPECT_EQ(Printed(NativeUtilsErr::NoError), "'NoError'");
    EXPECT_EQ(Printed(NativeUtilsErr::TroubleshootingEventAlreadyRegistered),
              "'TroubleshootingEventAlreadyRegistered'");
    EXPECT_EQ(Printed(NativeUtilsErr::AlreadyPaused), "'AlreadyPaused'");
    EXPECT_EQ(Printed(static_cast<NativeUtilsErr>(12)), "");
    EXPECT_EQ(Printed(static_cast<NativeUtilsErr>(255)), "");
    EXPECT_EQ(fmt::format("{}", NativeUtilsErr::NotStarted), "'NotStarted'");
}

TEST(NativeUtilsHelpersTest, PerformanceStatePrinter) {
    EXPECT_EQ(Printed(PerformanceModeState{true, "Balanced", false, 255}),
              "{IsBatterySaverEnabled: 1; CurrentPowerMode: 'Balanced'; IsRunningOnACPower: 0; "
              "BatteryLevelPercentage: 255}");
}

TEST(NativeUtilsHelpersTest, Base64Decoding) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {{"QUJD", "ABC"}, {"QUI=", "AB"}, {"QQ", "A"},          {"Q", ""},
                          {"QU JD", "A"},  {"", ""},       {"QUJDRA==", "ABCD"}, {"-QUJD", ""},
                          {"QUJD_QUJD", "ABC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = Base64Decode(c.text);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.bytes);
    }
    EXPECT_EQ(Base64Alphabet.size(), 64u);
}

TEST(NativeUtilsHelpersTest, SplitDropsEmptyPieces) {
    EXPECT_THAT(SplitString(",a,,b,", ','), ElementsAre("a", "b"));
    EXPECT_THAT(SplitString(",,,", ','), IsEmpty());
    EXPECT_THAT(SplitString("abc", ','), ElementsAre("abc"));
    EXPECT_THAT(SplitString("", ','), IsEmpty());
}

TEST(NativeUtilsHelpersTest, TrimAtNullAndLower) {
    std::wstring buffer(260, L'\0');
    buffer.replace(0, 9, L"nivra.inf");
    WstringTrimAtNull(buffer);
    EXPECT_EQ(buffer, L"nivra.inf");
    EXPECT_EQ(buffer.size(), 9u);
    std::wstring whole = L"whole";
    WstringTrimAtNull(whole);
    EXPECT_EQ(whole, L"whole");
    EXPECT_EQ(WstringToLower(L"Mixed \u00c4 Case"), L"mixed \u00c4 case");
}

TEST(NativeUtilsHelpersTest, GuidFromStringLeavesTheGuidOnBadText) {
    GUID guid = GUID_NULL;
    const GUID parsed = GuidFromString(guid, L"{961cc777-2547-4f9d-8174-7d86181b8a7a}");
    EXPECT_EQ(parsed.Data1, 0x961cc777u);
    EXPECT_EQ(parsed.Data2, 0x2547);
    EXPECT_EQ(parsed.Data4[7], 0x7a);
    GUID kept = parsed;
    EXPECT_EQ(GuidFromString(kept, L"not a guid"), parsed);
}

}  // namespace
