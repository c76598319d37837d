// The application-context GUID when the system cannot generate one: a fixed GUID
// of the addon's own, never the null GUID. Its own process, so that this is the
// first use of the context GUID.
#include "GuidUtils/win/GuidUtils.h"

#include <objbase.h>
#include <sim/Faults.h>

#include <gtest/gtest.h>

namespace {

TEST(GuidFallback, AFailedGenerationGivesTheFixedContextGuid) {
    sim::FailComCall("CoCreateGuid", E_FAIL);
    const GUID context = Nivra::Utils::GetAppContextGUID();
    sim::ClearApiFailures();
    EXPECT_NE(context, GUID_NULL);
    EXPECT_EQ(Nivra::Utils::GUIDToString(context), "5f0c6b1e-8d2a-4c3f-9e47-2b9a1d6c7e30");
    EXPECT_EQ(Nivra::Utils::GetAppContextGUID(), context);
}

}  // namespace
