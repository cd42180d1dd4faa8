// The plug-in event sink: its dispatch methods, and the environment's events reaching it.
#include <gtest/gtest.h>

#include "com/tuning/hxl/hxlplugineventsink.h"
#include "platform/devenv/inproc.h"
#include "platform/services/fakes/fakes.h"
#include "sim/target/simtarget.h"

namespace {

using zt::devenv::InprocEnvironment;

TEST(HxlPluginEventSink, DispatchMethodsByName)
{
    ScopedServices svc;
    EXPECT_EQ(CHXLPluginEventSink::CreateByName("CSomethingElse"), nullptr);
    auto sink = CHXLPluginEventSink::CreateByName("CHXLPluginEventSink");
    ASSERT_NE(sink, nullptr);
    // Starts at -1 so that the 0 below can only have come through Invoke.
    long r = -1;
    EXPECT_TRUE(sink->Invoke("OnPluginOpened", &r));
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(svc.output.Lines().empty());
    r = -1;
    EXPECT_TRUE(sink->Invoke("OnPluginClosed", &r));
    EXPECT_EQ(r, 0);
    ASSERT_FALSE(svc.output.Lines().empty());
    EXPECT_EQ(svc.output.Lines().front().kind, CRWStatusWnd::kError);
    EXPECT_NE(svc.output.Text().find("The HXL plugin is required for Tuning functionality"), std::string::npos);
    EXPECT_NE(svc.output.Text().find("Tuning will be disabled"), std::string::npos);
    // An unknown name is refused rather than answered with 0.
    EXPECT_FALSE(sink->Invoke("OnPluginRenamed", &r));
}

TEST(HxlPluginEventSink, EnvironmentEventsReachTheSink)
{
    ScopedServices svc;
    auto env = InprocEnvironment::Create(std::make_shared<zt::sim::SimTarget>());
    std::unique_ptr<zt::devenv::IApplication> app;
    ASSERT_TRUE(env->Connect(&app).ok());
    // Declared after app and so destroyed before it; the destructor calls Unadvise, which needs a
    // registered application still alive.
    CHXLPluginEventSink sink;
    ASSERT_TRUE(sink.Advise(app.get()).ok());
    auto s = env->State();
    s.plugin = false;
    env->SetState(s);
    EXPECT_TRUE(svc.output.Lines().empty());   // delivered by the pump, on this thread
    // The state change only queues the event; PumpEvents delivers it and returns the number
    // delivered.
    EXPECT_EQ(app->PumpEvents(), 1);
    EXPECT_NE(svc.output.Text().find("The HXL plugin is required"), std::string::npos);
    // Cleared so that the empty list after the next pump proves that the opening event prints
    // nothing.
    svc.output.mClearMessages();
    s.plugin = true;
    env->SetState(s);
    EXPECT_EQ(app->PumpEvents(), 1);
    EXPECT_TRUE(svc.output.Lines().empty());
    // Once unadvised nothing more arrives.
    sink.Unadvise();
    // The plug-in is open again at this point, so closing it would print the message once more if
    // the sink were still registered.
    s.plugin = false;
    env->SetState(s);
    EXPECT_EQ(app->PumpEvents(), 0);
    EXPECT_TRUE(svc.output.Lines().empty());
}

}  // namespace
