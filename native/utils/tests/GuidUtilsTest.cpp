// GUIDs of the addons: the text form, its parsing, generation and the
// process-wide application-context GUID.
#include "GuidUtils/win/GuidUtils.h"

#include <objbase.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace Nivra::Utils;

// Differing bytes make a swapped or misplaced field visible in the text. The first two bytes of
// the last array form the fourth group, fedc, and the other six the fifth.
constexpr GUID kSample{0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

TEST(GuidUtils, TextFormIsLowerCaseWithoutBracesAndParsesBack) {
    EXPECT_EQ(GUIDToString(GUID_NULL), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(GUIDToString(kSample), "0123abcd-4567-89ef-fedc-ba9876543210");
    GUID parsed{};
    // Upper and lower case are mixed on purpose: parsing accepts both, while printing gives lower
    // case only.
    ASSERT_TRUE(StringToGUID("0123ABCD-4567-89ef-FEDC-ba9876543210", parsed));
    EXPECT_EQ(parsed, kSample);
}

TEST(GuidUtils, ParsingRefusesOtherTextsAndLeavesTheGuid) {
    // In turn: empty, in braces, one digit short, one digit too long, a wrong separator, and a
    // letter that is no hex digit.
    for (const char* text : {"", "{0123abcd-4567-89ef-fedc-ba9876543210}", "0123abcd-4567-89ef-fedc-ba987654321",
                             "0123abcd-4567-89ef-fedc-ba98765432100", "0123abcd+4567-89ef-fedc-ba9876543210",
                             "0123abcg-4567-89ef-fedc-ba9876543210"}) {
        SCOPED_TRACE(text);
        GUID guid = kSample;
        EXPECT_FALSE(StringToGUID(text, guid));
        EXPECT_EQ(guid, kSample);
    }
}

TEST(GuidUtils, GenerationGivesDistinctGuidsAndTheNullGuidWhenTheSystemFails) {
    const GUID first = GenerateGUID();
    const GUID second = GenerateGUID();
    EXPECT_NE(first, GUID_NULL);
    EXPECT_NE(first, second);
    sim::FailComCall("CoCreateGuid", E_FAIL);
    EXPECT_EQ(GenerateGUID(), GUID_NULL);
    // The forced failure is process-wide state, so it is cleared before other tests generate
    // GUIDs.
    sim::ClearApiFailures();
}

TEST(GuidUtils, TheAppContextGuidIsOneValueForEveryThread) {
    // The async policy forces a second thread, so both may make the first request at the same
    // time.
    auto other = std::async(std::launch::async, [] { return GetAppContextGUID(); });
    const GUID mine = GetAppContextGUID();
    EXPECT_EQ(other.get(), mine);
    EXPECT_NE(mine, GUID_NULL);
    EXPECT_EQ(GetAppContextGUID(), mine);
}

}  // namespace
