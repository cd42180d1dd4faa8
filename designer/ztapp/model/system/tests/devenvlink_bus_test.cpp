// The environment link against the simulator program on the session bus.
#include "devenvlinkcases.h"

#include "platform/devenv/dbusenv.h"
#include "platform/devenv/tests/simprocess.h"

namespace {

using namespace zt::devenv;
using zt::devenv::testing::SimProcess;
using zt::devenv::testing::UniqueBusName;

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
            CheckLinkCase(c, CreateDBusEnvironment(UniqueBusName()), 0);
            continue;
        }
        SimProcess sim(state == "unknown-symbol" ? std::vector<std::string>{"--undefined", "Missing"}
                                                 : std::vector<std::string>{});
        auto env = CreateDBusEnvironment(sim.BusName());
        ASSERT_TRUE(env->IsRunning()) << state;
        if (state != "unknown-symbol") {
            ASSERT_EQ(sim.Control("SetState", state), "") << sim.LastError();
        }
        std::int32_t expected = state == "good" ? EnvironmentValue(*env, c.expression) : 0;
        CheckLinkCase(c, env, expected);
    }
}

}  // namespace
