// The state of an automation call: the silent flag and the recorded error, first error wins, kept for
// the call a nested call runs inside.
#include <gtest/gtest.h>

#include "platform/services/automationctx.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/automation/automationcall.h"
#include "ztapp/automation/automationtext.h"

namespace {

TEST(AutomationCall, NestedCallsNeitherLoseNorLeakTheOuterError)
{
    ScopedServices svc;
    {
        CAutomationCallScope outer;
        EXPECT_TRUE(g_bAutomationCall);
        RecordAutomationError(ZT_E_DSP_WRITE);
        RecordAutomationError(ZT_E_DSP_READ);   // the first error wins
        RecordAutomationErrorText("the outer call's reason");
        {
            CAutomationCallScope inner;
            EXPECT_EQ(g_hrAutomationError, S_OK);   // the inner call starts clean
            EXPECT_EQ(AutomationErrorText(), "");
            RecordAutomationError(ZT_E_RENDER);
            RecordAutomationErrorText("the inner call's reason");
            EXPECT_EQ(CAutomationCallScope::Apply(S_OK), ZT_E_RENDER);
        }
        EXPECT_TRUE(g_bAutomationCall);
        EXPECT_EQ(g_hrAutomationError, ZT_E_DSP_WRITE);
        EXPECT_EQ(AutomationErrorText(), "the outer call's reason");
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

TEST(AutomationText, EveryIllFormedByteIsReplaced)
{
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"Gain1 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", "Gain1 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\x80\x80", r + r},                   // stray continuation bytes
        {"x\xC3", "x" + r},                    // cut at the end
        {"\xE2\x82" "A", r + r + "A"},         // cut in the middle
        {"\xC0\xAF", r + r},                   // overlong
        {"\xED\xA0\x80", r + r + r},           // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},   // past U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZtValidUtf8(c.in), c.out) << c.in;
}
