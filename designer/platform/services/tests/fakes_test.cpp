/*
 * Exercises the fake services that stand behind the program's globals in tests. A ScopedServices
 * puts its own fakes into those globals while it lives and restores them when its scope ends, so
 * each test that needs them declares one first.
 */
#include <gtest/gtest.h>

#include "platform/services/fakes/fakes.h"

TEST(Fakes, ScopedServicesInstallAndRestore)
{
    CRWStatusWnd* before = g_pOutputWnd;
    {
        ScopedServices s;
        EXPECT_EQ(g_pOutputWnd, &s.output);
        EXPECT_EQ(g_pFrameServices, &s.frame);
        // Both globals are changed here so that the checks after the scope can tell that its end
        // resets them.
        g_bAutomationCall = true;
        RecordAutomationError(E_FAIL);
    }
    EXPECT_EQ(g_pOutputWnd, before);
    EXPECT_FALSE(g_bAutomationCall);
    EXPECT_EQ(g_hrAutomationError, S_OK);
}

TEST(Fakes, PostedMessagesDrainInOrder)
{
    ScopedServices s;
    s.frame.PostMessage(nullptr, ZTM_SYMBOL_JOINED, 7, 1);
    s.frame.PostMessage(nullptr, ZTM_CREATE_INSPECTOR, 7, 0);
    auto msgs = s.frame.DrainMessages();
    ASSERT_EQ(msgs.size(), 2u);
    // The larger number comes first: messages drain in the order posted, not by number.
    EXPECT_EQ(msgs[0].msg, 1132u);
    EXPECT_EQ(msgs[1].msg, 1131u);
    EXPECT_TRUE(s.frame.DrainMessages().empty());
}

TEST(Fakes, ForcedModifiedFlagHoldsUntilCleared)
{
    CZtDocumentState d;
    d.mForceModifiedFlag(false);
    d.SetModifiedFlag(true);
    EXPECT_FALSE(d.IsModified());
    d.mClearForcedModifiedFlag();   // the frame's next timer tick
    d.SetModifiedFlag(true);
    EXPECT_TRUE(d.IsModified());
}

TEST(Fakes, TuningHostGatesOnModeAndLink)
{
    ScopedServices s;
    s.host.tuning = false;
    s.host.mWriteInt(0x100, 5);
    EXPECT_TRUE(s.host.calls.empty());
    s.host.tuning = true;
    s.host.linkOpen = false;
    std::int32_t v = 0;
    // Tuning mode alone is not enough: with the link closed the read fails and records the error.
    EXPECT_FALSE(s.host.mReadInt(0x100, &v, nullptr, true));
    EXPECT_EQ(g_hrAutomationError, ZT_E_PORT_OPEN);
    s.host.linkOpen = true;
    s.host.mWriteIntElement(0x100, -2, 3);
    s.host.byteAddressed = true;
    EXPECT_TRUE(s.host.mReadIntElement(0x100, &v, 3, nullptr, true));
    EXPECT_EQ(v, -2);
    // Element 3 lies at 0x100 + 3 * 4 = 0x10C.
    EXPECT_EQ(s.host.memory.count(0x10C), 1u);
}
