/*
 * Checks thread registration and its undoing as a pair: handles that registration returns go back
 * to the revert call. Refused calls are judged by both the return value and the thread's last
 * error. Failures injected by API name would outlive the test that set them, so the fixture clears
 * them in TearDown.
 */
#include <avrt.h>
#include <gtest/gtest.h>
#include <sim/Faults.h>

namespace {

class AvrtTest : public ::testing::Test {
protected:
    void TearDown() override { sim::ClearApiFailures(); }
};

TEST_F(AvrtTest, RegistrationSucceedsWithADistinctHandleEachTime) {
    DWORD firstIndex = 0;
    DWORD secondIndex = 0;
    HANDLE first = AvSetMmThreadCharacteristicsA("Audio", &firstIndex);
    HANDLE second = AvSetMmThreadCharacteristicsA("Audio", &secondIndex);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Both indexes began at 0, so a nonzero first and a different second show that each call wrote
    // its own.
    EXPECT_NE(firstIndex, 0u);
    EXPECT_NE(firstIndex, secondIndex);
    EXPECT_EQ(AvRevertMmThreadCharacteristics(first), TRUE);
    EXPECT_EQ(AvRevertMmThreadCharacteristics(second), TRUE);
}

TEST_F(AvrtTest, MissingArgumentsAreRefused) {
    DWORD index = 0;
    // Presetting success keeps an error left by an earlier call from satisfying the check below.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(AvSetMmThreadCharacteristicsA(nullptr, &index), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(AvSetMmThreadCharacteristicsA("Audio", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(index, 0u);
}

TEST_F(AvrtTest, RevertOfANullHandleFails) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(AvRevertMmThreadCharacteristics(nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(AvrtTest, RegistrationFailsOnDemandUntilCleared) {
    sim::FailApi("AvSetMmThreadCharacteristicsA", ERROR_ACCESS_DENIED);
    DWORD index = 0;
    EXPECT_EQ(AvSetMmThreadCharacteristicsA("Audio", &index), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // An injected failure leaves the caller's index at its starting 0.
    EXPECT_EQ(index, 0u);

    sim::ClearApiFailure("AvSetMmThreadCharacteristicsA");
    HANDLE handle = AvSetMmThreadCharacteristicsA("Audio", &index);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(AvRevertMmThreadCharacteristics(handle), TRUE);
}

}  // namespace
