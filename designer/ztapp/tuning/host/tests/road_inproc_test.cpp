// The road of tuning in one process: the data-channel library's own code (not the shared object) over
// the in-process development environment and simulated target, so the sanitizer build runs it too.
#include "platform/devenv/inproc.h"
#include "ztapp/tuning/host/tests/inprocloader.h"
#include "ztapp/tuning/host/tests/roadtests.h"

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

std::unique_ptr<RoadSimulator> MakeRoadSimulator(bool byteFamily, int channelWords)
{
    return std::make_unique<InprocSimulator>(byteFamily, channelWords);
}

}  // namespace zt::roadtest
