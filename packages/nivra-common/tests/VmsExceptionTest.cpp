/*
 * Pins the message texts of the exception types and which handlers catch them: the listed family
 * is caught as VmsException, while VmsAssertException passes by handlers for std::exception.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "nivra-common/VmsException.h"

namespace {

using namespace NIVRA::COMMON;

TEST(VmsExceptionTest, FormattedMessageHasThreeLines) {
    const VmsException exception("m", "f", 7, "g");
    EXPECT_STREQ(exception.what(), "VMS exception was thrown in file f:7\nFunction: g\nMessage: m");
}

TEST(VmsExceptionTest, MessageOnlyFormKeepsTheText) {
    EXPECT_STREQ(VmsException("Wrong input size").what(), "Wrong input size");
    EXPECT_STREQ(VmsException("").what(), "");
}

// An empty fixture, needed because a typed suite is instantiated once for each type in the list.
template <typename T>
class VmsExceptionFamilyTest : public ::testing::Test {};

using Family =
    ::testing::Types<VmsFileReadFailureException, VmsFrameProcessingException, VmsInvalidConfigurationException,
                     VmsInvalidParameterException, VmsInvalidRangeException, VmsModelLoadingException,
                     VmsOutOfRangeException, VmsRuntimeErrorException, VmsInitializationException,
                     VmsFinalizationException, VmsInvalidInputFrameException, VmsInvalidPerFrameConfiguration>;
TYPED_TEST_SUITE(VmsExceptionFamilyTest, Family);

// Throws by the concrete type and catches by the base, so a type that no longer derives from
// VmsException, or loses its message on the way, fails.
TYPED_TEST(VmsExceptionFamilyTest, IsCaughtAsAVmsExceptionWithItsMessage) {
    try {
        throw TypeParam("NivraBlas::matMul: matrices should not be empty.");
    } catch (const VmsException& caught) {
        EXPECT_STREQ(caught.what(), "NivraBlas::matMul: matrices should not be empty.");
        return;
    }
    FAIL() << "not caught as VmsException";
}

TEST(VmsExceptionTest, AssertExceptionEscapesStandardHandlers) {
    // Checked at compile time; the nested handlers below then show the effect, with the inner one
    // being skipped.
    static_assert(!std::is_base_of_v<std::exception, VmsAssertException>);
    bool caughtAsAssert = false;
    try {
        try {
            throw VmsAssertException("report");
        } catch (const std::exception&) {
            FAIL() << "caught by a std::exception handler";
        }
    } catch (const VmsAssertException& caught) {
        caughtAsAssert = true;
        EXPECT_STREQ(caught.what(), "report");
        // The copy has to carry the report too.
        const VmsAssertException copy = caught;
        EXPECT_STREQ(copy.what(), "report");
    }
    // Fails if neither the flag was set nor the outer handler reached.
    EXPECT_TRUE(caughtAsAssert);
}

}  // namespace
