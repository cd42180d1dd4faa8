// The road of tuning in one process: the data-channel library's own code (not the shared object) over
// the in-process development environment and simulated target, so the sanitizer build runs it too.
#include "platform/devenv/inproc.h"
#include "ztapp/tuning/host/tests/inprocloader.h"
#include "ztapp/tuning/host/tests/roadtests.h"
#include "ztapp/tuning/host/zttuninghost.h"

namespace zt::roadtest {
namespace {

class InprocSimulator : public RoadSimulator {
public:
    InprocSimulator(bool byteFamily, int channelWords)
        : m_target(std::make_shared<zt::sim::SimTarget>(
              zt::sim::SimTargetConfig{byteFamily, static_cast<std::uint32_t>(channelWords)})),
          m_env(zt::devenv::InprocEnvironment::Create(m_target))
    {
        CZTTuningHXL::s_connectDelayMs = 0;
        zt::devenv::SetEnvironmentOverride(m_env);
    }
    ~InprocSimulator() override { zt::devenv::SetEnvironmentOverride(nullptr); }
    std::shared_ptr<zt::devenv::IEnvironment> Environment() override { return m_env; }
    std::unique_ptr<ITuningLibraryLoader> Loader() override { return std::make_unique<InprocLoader>(); }
    bool ProbeOnWorker() override { return false; }   // the environment lives in the test's thread
    std::string InstallFolder() override { return "/opt/zenthra"; }
    std::uint32_t Word(std::uint32_t address) override { return m_target->Peek(address); }
    void Poke(std::uint32_t address, std::uint32_t value) override { m_target->Poke(address, value); }
    void Stop() override { SetRunning(false); }
    void Restart() override { SetRunning(true); }

private:
    void SetRunning(bool running)
    {
        zt::devenv::InprocState s = m_env->State();
        s.running = running;
        m_env->SetState(s);
    }
    std::shared_ptr<zt::sim::SimTarget> m_target;
    std::shared_ptr<zt::devenv::InprocEnvironment> m_env;
};

}  // namespace

std::string RoadPlatform(bool byteFamily) { return byteFamily ? "GreywingEval" : ""; }

// What the user set stays the user's across a save and a reopen of the layout, as the program saves and
// opens it: the reopened layout's heal gives the DSP what it gave before the save, a table the DSP keeps
// until the user sets it among them. (Files and heals are the same on every transport: in process only.)
TEST_P(TuningRoad, WhatTheUserSetIsGivenBackAfterASaveAndAReopen)
{
    // A table the DSP fills, with a control that could write it.
    auto levelHistory = [&] {
        CModuleVariable* found = nullptr;
        ForEachVariable([&](CZtBaseSymbol* s, CModuleVariable* v) {
            if (s->mGetModuleName() == "MeterSource" && v->m_pointee)
                found = v->m_pointee;
        });
        return found;
    };
    ASSERT_TRUE(EnterTuning()) << svc.output.Text();
    CModuleVariable* history = levelHistory();
    ASSERT_NE(history, nullptr);
    ASSERT_FALSE(ZtHealWritesBack(*history)) << "the DSP's own until the user sets it";
    ASSERT_TRUE(history->mSetIntArrayElement(1234, 3, false));   // as its text control sets it
    auto givenBack = [&] {
        std::vector<std::string> names;
        ForEachVariable([&](CZtBaseSymbol* s, CModuleVariable* v) {
            if (ZtHealWritesBack(*v))
                names.push_back(s->mGetInstanceName() + " " + v->m_name + " " + ValueText(v));
        });
        return names;
    };
    const std::vector<std::string> before = givenBack();
    LeaveTuning();

    ASSERT_TRUE(model.mSaveLayout(false, true, zt::SaveAlone)) << svc.output.Text();
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, true)) << svc.output.Text();
    ASSERT_TRUE(EnterTuning()) << svc.output.Text();
    EXPECT_EQ(givenBack(), before);
    history = levelHistory();
    ASSERT_NE(history, nullptr);
    // The heal's writes: the DSP lost the table, and is given it again.
    const auto at = static_cast<std::uint32_t>(history->m_dspAddress) + Step(16) * 3;
    sim->Poke(at & ~(Step(32) - 1), 0);
    host->mBeginMessage(false);
    CreateSystemTuningEnv()->mWriteTuningValues();
    host->mEndMessage();
    EXPECT_EQ(Half(at), 1234u);
}

std::unique_ptr<RoadSimulator> MakeRoadSimulator(bool byteFamily, int channelWords)
{
    return std::make_unique<InprocSimulator>(byteFamily, channelWords);
}

}  // namespace zt::roadtest
