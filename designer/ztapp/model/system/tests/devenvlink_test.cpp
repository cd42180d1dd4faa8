// The environment link against the in-process environment: the state table, the cached session, and
// an environment that runs but cannot be reached.
#include "devenvlinkcases.h"

#include "platform/devenv/inproc.h"
#include "sim/target/simtarget.h"

namespace {

using zt::devenv::InprocEnvironment;
using zt::devenv::InprocState;

// Drives CSystemMgr's expression lookups against environments whose state the tests preset.
// MakeEnvironment builds an in-process environment over a simulated target and puts it in the
// named state; a test passes it to mSetEnvironment and compares the lookups with what the
// environment evaluates itself. GetSessionAndProcessor connects and caches the session,
// FastEvaluateExpressionToLong answers from that cache alone, and mEvaluateExpressionToLong can
// connect by itself. To change a running environment, a test copies State(), edits the copy and
// hands it to SetState.
std::shared_ptr<InprocEnvironment> MakeEnvironment(const std::string& state)
{
    auto env = InprocEnvironment::Create(std::make_shared<zt::sim::SimTarget>());
    InprocState s = env->State();
    if (state == "unknown-symbol")
        s.undefinedSymbols = {"Missing"};
    else
        EXPECT_TRUE(zt::devenv::ApplyStatePreset(state, &s)) << state;
    env->SetState(s);
    return env;
}

TEST(EnvironmentLink, StateTable)
{
    for (const LinkStateCase& c : kLinkStateCases) {
        auto env = MakeEnvironment(c.state);
        std::int32_t expected = 0;
        // Just the good case has a value to compare with. In the others expected stays 0 and
        // CheckLinkCase does not use it, since their statuses are not 0.
        if (std::string(c.state) == "good") {
            ASSERT_TRUE(env->Evaluate(c.expression, &expected).ok());
        }
        CheckLinkCase(c, env, expected);
    }
}

TEST(EnvironmentLink, FastLookupNeedsTheCachedSessionAndNeverConnects)
{
    ScopedServices svc;
    auto env = MakeEnvironment("good");
    CSystemMgr sys;
    sys.mSetEnvironment(env);
    // Starts at a value no lookup reports, so the -1 below shows that the call wrote it. The
    // status matters because the returned 0 could also be a symbol's real value.
    int status = 5;
    EXPECT_EQ(sys.FastEvaluateExpressionToLong("&Layout1", &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(sys.mIsEnvironmentConnected());

    ASSERT_EQ(sys.GetSessionAndProcessor(), 0);
    // Two symbols, so that a lookup that kept answering with its first result would be noticed.
    std::int32_t a = 0, b = 0;
    ASSERT_TRUE(env->Evaluate("&Gain1.fGain", &a).ok());
    ASSERT_TRUE(env->Evaluate("&Gain2.fGain", &b).ok());
    EXPECT_EQ(sys.FastEvaluateExpressionToLong("&Gain1.fGain", &status), a);
    EXPECT_EQ(sys.FastEvaluateExpressionToLong("&Gain2.fGain", &status), b);
    EXPECT_EQ(status, 0);
    sys.mReleaseSessionAndProcessor();
    EXPECT_EQ(sys.FastEvaluateExpressionToLong("&Gain1.fGain", &status), 0);
    EXPECT_EQ(status, -1);
}

TEST(EnvironmentLink, StoppedEnvironmentIsConnectedAnewWhenItReturns)
{
    ScopedServices svc;
    auto env = MakeEnvironment("good");
    CSystemMgr sys;
    sys.mSetEnvironment(env);
    ASSERT_EQ(sys.GetSessionAndProcessor(), 0);
    InprocState s = env->State();
    // The environment stops behind the system's back: the system still holds the session it cached
    // a moment ago.
    s.running = false;
    env->SetState(s);
    int status = 0;
    // Losing a held connection gives 0 with status -1, whereas an environment that never ran gives
    // -1 with status -1 in the state table.
    EXPECT_EQ(sys.mEvaluateExpressionToLong("&Layout1", &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(sys.mIsEnvironmentConnected());
    s.running = true;
    env->SetState(s);
    EXPECT_EQ(sys.GetSessionAndProcessor(), 0);
    sys.mEvaluateExpressionToLong("&Layout1", &status);
    EXPECT_EQ(status, 0);
}

// Restarted while the system held its handles (no call in between): the first lookup after it reaches
// the new environment, with no error line, instead of failing once as "not running".
TEST(EnvironmentLink, RestartedEnvironmentIsAskedOnTheFirstCallAfterIt)
{
    ScopedServices svc;
    auto env = MakeEnvironment("good");
    CSystemMgr sys;
    sys.mSetEnvironment(env);
    std::int32_t expected = 0;
    ASSERT_TRUE(env->Evaluate("&Layout1", &expected).ok());
    // Stops and starts the environment without asking the system anything in between, so the
    // handles it holds go stale unnoticed.
    auto restart = [&] {
        InprocState s = env->State();
        s.running = false;
        env->SetState(s);
        s.running = true;
        env->SetState(s);
    };
    ASSERT_EQ(sys.GetSessionAndProcessor(), 0);
    restart();
    EXPECT_EQ(sys.GetSessionAndProcessor(), 0);
    int status = 0;
    EXPECT_EQ(sys.FastEvaluateExpressionToLong("&Layout1", &status), expected);
    EXPECT_EQ(status, 0);
    // The second restart is met by the single lookup directly, with no GetSessionAndProcessor call
    // before it to renew the session.
    restart();
    EXPECT_EQ(sys.mEvaluateExpressionToLong("&Layout1", &status), expected);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(svc.output.Lines().empty()) << svc.output.Text();
}

// Runs, but refuses the application object.
class UnreachableEnvironment : public zt::devenv::IEnvironment {
public:
    // Must be true for the system to get as far as Connect; an environment that is not running is
    // passed over without a message box, as the state table expects.
    bool IsRunning() override { return true; }
    zt::devenv::Error Connect(std::unique_ptr<zt::devenv::IApplication>*) override
    {
        // Leaves the application pointer unset, so the returned error is the one sign of the
        // failure.
        return zt::devenv::Error(zt::devenv::Fault::CallFailed);
    }
};

TEST(EnvironmentLink, UnreachableEnvironmentIsReportedOnce)
{
    ScopedServices svc;
    CSystemMgr sys;
    sys.mSetEnvironment(std::make_shared<UnreachableEnvironment>());
    EXPECT_EQ(sys.GetSessionAndProcessor(), 1);
    ASSERT_EQ(svc.boxes.shown.size(), 1u);
    EXPECT_EQ(svc.boxes.shown[0].text, "Error:Unable to connect to Corbelix. Tuning feature will not work.");
    int status = 0;
    EXPECT_EQ(sys.mEvaluateExpressionToLong("&Layout1", &status), -1);
    EXPECT_EQ(status, -1);

    // In an automation call the text becomes an error line.
    g_bAutomationCall = true;
    sys.GetSessionAndProcessor();
    EXPECT_EQ(svc.boxes.shown.size(), 2u);
    EXPECT_NE(svc.output.Text().find("Error:Unable to connect to Corbelix."), std::string::npos);
    g_bAutomationCall = false;
}

TEST(EnvironmentLink, CloseReleasesTheConnection)
{
    ScopedServices svc;
    // Without an active layout model the close would report E_FAIL, though it would still run its
    // steps.
    svc.frame.activeModel = StandInModel();
    CSystemMgr sys;
    sys.mSetEnvironment(MakeEnvironment("good"));
    ASSERT_EQ(sys.GetSessionAndProcessor(), 0);
    sys.mOnCloseZTProject(false);
    EXPECT_FALSE(sys.mIsEnvironmentConnected());
    int status = 0;
    EXPECT_EQ(sys.FastEvaluateExpressionToLong("&Layout1", &status), 0);
    EXPECT_EQ(status, -1);
}

}  // namespace
