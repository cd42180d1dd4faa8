// The plug-in event sink on the session bus: zt-sim announces the HxlManager closing and opening as
// D-Bus signals, the development environment layer hands them to the sink, its message lands in the
// output window.
#include <gtest/gtest.h>

#include "com/tuning/hxl/hxlplugineventsink.h"
#include "platform/devenv/tests/simprocess.h"
#include "platform/services/fakes/fakes.h"

namespace {

using namespace zt::devenv;

// Pumps the application's events until n were delivered or a second passed.
int PumpUntil(IApplication& app, int n)
{
    int got = 0;
    for (int i = 0; i < 200 && got < n; ++i) {
        got += app.PumpEvents();
        if (got < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
}

TEST(HxlPluginEventSinkBus, PluginClosedAndOpenedFromTheSimulator)
{
    ScopedServices svc;
    zt::devenv::testing::SimProcess sim({});
    auto env = CreateDBusEnvironment(sim.BusName());
    std::unique_ptr<IApplication> app;
    ASSERT_TRUE(env->Connect(&app).ok());
    CHXLPluginEventSink sink;
    ASSERT_TRUE(sink.Advise(app.get()).ok());

    ASSERT_EQ(sim.Control("SetState", std::string("no-plugin")), "") << sim.LastError();
    ASSERT_EQ(PumpUntil(*app, 1), 1);
    ASSERT_EQ(svc.output.Lines().size(), 1u);
    EXPECT_EQ(svc.output.Lines()[0].text, "The HXL plugin is required for Tuning functionality\n\nTuning will be disabled");
    EXPECT_EQ(svc.output.Lines()[0].kind, CRWStatusWnd::kError);

    svc.output.mClearMessages();
    ASSERT_EQ(sim.Control("SetState", std::string("good")), "");
    ASSERT_EQ(PumpUntil(*app, 1), 1);
    EXPECT_TRUE(svc.output.Lines().empty());

    // A state change that leaves the plug-in alone announces nothing.
    ASSERT_EQ(sim.Control("SetState", std::string("no-target")), "");
    EXPECT_EQ(PumpUntil(*app, 1), 0);
}

}  // namespace
