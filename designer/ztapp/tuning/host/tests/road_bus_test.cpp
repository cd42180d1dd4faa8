// The road of tuning on the session bus: the host loads bin/Designer/libzt_tuning_hxl.so with dlopen,
// which talks to a zt-sim of the test's own through the development environment's object model.
#include "platform/devenv/dbusenv.h"
#include "platform/devenv/tests/simprocess.h"
#include "ztapp/tuning/host/tests/roadtests.h"

namespace zt::roadtest {
namespace {

using namespace zt::devenv;

class BusSimulator : public RoadSimulator {
public:
    BusSimulator(bool byteFamily, int channelWords)
        : m_byteFamily(byteFamily), m_channelWords(channelWords), m_busName(zt::devenv::testing::UniqueBusName())
    {
        // The library finds the environment by this name when it connects.
        setenv("ZT_DEVENV_BUS_NAME", m_busName.c_str(), 1);
        Restart();
    }
    std::shared_ptr<IEnvironment> Environment() override { return CreateDBusEnvironment(m_busName); }
    std::unique_ptr<ITuningLibraryLoader> Loader() override { return CreateDlopenLoader(); }
    std::string InstallFolder() override
    {
        const char* bin = std::getenv("ZT_BIN_DIR");
        return bin ? bin : ".";
    }
    std::uint32_t Word(std::uint32_t address) override
    {
        std::vector<std::uint32_t> w;
        EXPECT_TRUE(Target() && !m_target->ReadMemory(address, 1, &w) && w.size() == 1);
        return w.empty() ? 0 : w[0];
    }
    void Poke(std::uint32_t address, std::uint32_t value) override
    {
        EXPECT_TRUE(Target() && !m_target->WriteMemory(address, &value, 1));
    }
    void Stop() override
    {
        m_target.reset();
        m_plugin.reset();
        m_app.reset();
        m_sim.reset();   // SIGTERM, then waits for it
    }
    void Restart() override
    {
        Stop();
        m_sim = std::make_unique<zt::devenv::testing::SimProcess>(
            std::vector<std::string>{"--family", m_byteFamily ? "byte" : "word", "--channel-words",
                                     std::to_string(m_channelWords)},
            m_busName);
    }

private:
    // The environment's target object for peeking, connected on first use after each start.
    bool Target()
    {
        if (m_target)
            return true;
        auto env = CreateDBusEnvironment(m_busName);
        return !env->Connect(&m_app) && m_app && !m_app->GetPlugin(kHxlManagerName, &m_plugin) && m_plugin &&
               !m_plugin->GetTarget(&m_target) && m_target;
    }

    bool m_byteFamily;
    int m_channelWords;
    std::string m_busName;
    std::unique_ptr<zt::devenv::testing::SimProcess> m_sim;
    std::unique_ptr<IApplication> m_app;
    std::unique_ptr<IPlugin> m_plugin;
    std::unique_ptr<ITarget> m_target;
};

}  // namespace

std::unique_ptr<RoadSimulator> MakeRoadSimulator(bool byteFamily, int channelWords)
{
    return std::make_unique<BusSimulator>(byteFamily, channelWords);
}

}  // namespace zt::roadtest
