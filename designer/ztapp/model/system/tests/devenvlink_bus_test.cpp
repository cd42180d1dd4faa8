// The environment link against the simulator program on the session bus.
#include "devenvlinkcases.h"

#include "platform/devenv/dbusenv.h"
#include "platform/devenv/tests/simprocess.h"

#include <csignal>

namespace {

using namespace zt::devenv;
using zt::devenv::testing::SimProcess;
using zt::devenv::testing::UniqueBusName;

// Asks the simulator directly, without CSystemMgr, so the expected value does not depend on the
// link under test. Each call returns nonzero on failure and the chain stops there, so no handle is
// used before it was filled.
std::int32_t EnvironmentValue(IEnvironment& env, const std::string& expression)
{
    std::unique_ptr<IApplication> app;
    std::unique_ptr<ISession> session;
    std::unique_ptr<IProcessor> processor;
    std::int32_t value = 0;
    if (env.Connect(&app) || app->GetActiveSession(&session) || session->GetActiveProcessor(&processor) ||
        processor->EvaluateExpression(expression, &value))
        ADD_FAILURE() << "the simulator did not evaluate " << expression;
    return value;
}

TEST(EnvironmentLinkOnTheBus, StateTable)
{
    for (const LinkStateCase& c : kLinkStateCases) {
        const std::string state = c.state;
        if (state == "not-running") {
            // No simulator was started on this fresh name, so the environment is not running.
            CheckLinkCase(c, CreateDBusEnvironment(UniqueBusName()), 0);
            continue;
        }
        // The undefined symbol has to be given at start-up, while the other states are set on the
        // running simulator below. Each case gets its own process, so no state carries over.
        SimProcess sim(state == "unknown-symbol" ? std::vector<std::string>{"--undefined", "Missing"}
                                                 : std::vector<std::string>{});
        auto env = CreateDBusEnvironment(sim.BusName());
        ASSERT_TRUE(env->IsRunning()) << state;
        if (state != "unknown-symbol") {
            ASSERT_EQ(sim.Control("SetState", state), "") << sim.LastError();
        }
        // Only the good state can deliver a value; asking in another would record a failure in the
        // helper itself.
        std::int32_t expected = state == "good" ? EnvironmentValue(*env, c.expression) : 0;
        CheckLinkCase(c, env, expected);
    }
}

// zt-sim killed and started anew on the same name while the system held its handles: the first lookup
// after it (the first Tuning) reaches the new one, with no error line.
TEST(EnvironmentLinkOnTheBus, RestartedEnvironmentIsAskedOnTheFirstCallAfterIt)
{
    ScopedServices svc;
    auto sim = std::make_unique<SimProcess>(std::vector<std::string>{});
    const std::string name = sim->BusName();
    auto env = CreateDBusEnvironment(name);
    const std::int32_t expected = EnvironmentValue(*env, "&Layout1.iSampleRate");
    CSystemMgr sys;
    sys.mSetEnvironment(env);
    // Takes the handles now, so that the restart below leaves the system holding ones from a dead
    // process.
    ASSERT_EQ(sys.GetSessionAndProcessor(), 0);
    auto restart = [&] {
        sim->Signal(SIGKILL);
        // The old process must be gone before the new one claims the same bus name.
        sim->Wait();
        sim = std::make_unique<SimProcess>(std::vector<std::string>{}, name);
    };
    // Each round restarts the simulator, so the second starts with stale handles too. The first
    // reconnects through GetSessionAndProcessor before evaluating; the second requires
    // mEvaluateExpressionToLong to reconnect by itself.
    for (const bool session : {true, false}) {
        SCOPED_TRACE(session ? "session and processor" : "single lookup");
        restart();
        // Starts at a failure value, so the 0 checked below must have been written by the call.
        int status = -1;
        if (session) {
            EXPECT_EQ(sys.GetSessionAndProcessor(), 0);
            EXPECT_EQ(sys.FastEvaluateExpressionToLong("&Layout1.iSampleRate", &status), expected);
        } else {
            EXPECT_EQ(sys.mEvaluateExpressionToLong("&Layout1.iSampleRate", &status), expected);
        }
        EXPECT_EQ(status, 0);
    }
    EXPECT_TRUE(svc.output.Lines().empty()) << svc.output.Text();
    EXPECT_TRUE(svc.boxes.shown.empty());
}

}  // namespace
