// The state of an automation call: the silent flag and the recorded error, first error wins, kept for
// the call a nested call runs inside.
#include <gtest/gtest.h>

#include "platform/services/automationctx.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/automation/automationcall.h"

namespace {

TEST(AutomationCall, NestedCallsNeitherLoseNorLeakTheOuterError)
{
    ScopedServices svc;
    {
        CAutomationCallScope outer;
        EXPECT_TRUE(g_bAutomationCall);
        RecordAutomationError(ZT_E_DSP_WRITE);
        RecordAutomationError(ZT_E_DSP_READ);   // the first error wins
        {
            CAutomationCallScope inner;
            EXPECT_EQ(g_hrAutomationError, S_OK);   // the inner call starts clean
            RecordAutomationError(ZT_E_RENDER);
            EXPECT_EQ(CAutomationCallScope::Apply(S_OK), ZT_E_RENDER);
        }
        EXPECT_TRUE(g_bAutomationCall);
        EXPECT_EQ(g_hrAutomationError, ZT_E_DSP_WRITE);
        EXPECT_EQ(CAutomationCallScope::Apply(S_OK), ZT_E_DSP_WRITE);
        // A failure of the call itself is never replaced by the recorded error.
        EXPECT_EQ(CAutomationCallScope::Apply(ZT_E_NO_SYSTEM), ZT_E_NO_SYSTEM);
        // A callback that is not silent keeps the flag of the call it runs in.
        {
            CAutomationCallScope callback(CAutomationCallScope::kClearError);
            EXPECT_TRUE(g_bAutomationCall);
        }
    }
    EXPECT_FALSE(g_bAutomationCall);
    EXPECT_EQ(g_hrAutomationError, S_OK);
}

TEST(AutomationCall, ARunWithoutAUserStaysSilentBetweenCalls)
{
    ScopedServices svc;
    SetAutomationRestingSilent(true);
    EXPECT_TRUE(g_bAutomationCall);
    {
        CAutomationCallScope call;
        // The user takes over in the middle of a call: from its end on, boxes are shown again.
        SetAutomationRestingSilent(false);
        EXPECT_TRUE(g_bAutomationCall);
    }
    EXPECT_FALSE(g_bAutomationCall);
    EXPECT_FALSE(IsAutomationRestingSilent());
}

}  // namespace
