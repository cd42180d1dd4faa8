// The road of tuning on the session bus: the host loads bin/Designer/libzt_tuning_hxl.so with dlopen,
// which talks to a zt-sim of the test's own through the development environment's object model. Built
// with ZT_ROAD_SPI, the road runs on the KoralEvalSPI sample platform instead: libzt_tuning_spi.so
// talks to the same zt-sim's SPI endpoint through the bridge library, the symbols still come over the bus.
#include <dlfcn.h>

#include <atomic>
#include <csignal>
#include <filesystem>

#include "platform/devenv/dbusenv.h"
#include "platform/devenv/tests/simprocess.h"
#include "ztapp/tuning/host/tests/roadtests.h"

namespace zt::roadtest {
namespace {

using namespace zt::devenv;

#ifdef ZT_ROAD_SPI
// The SPI library's reply deadline is measured on this clock: every reading is one bridge transfer
// later by a quarter of a millisecond, so a reply has 200 transfers whatever the machine's load (on
// the steady clock a busy machine running the sanitizer build stretched a reply past the deadline, and
// a write on the road failed). The test holds the library loaded for the whole run, so the host
// loading and unloading it while the link heals keeps the clock set.
std::atomic<std::uint64_t> g_transfers{0};
std::uint64_t TransferClock() { return g_transfers++ / 4; }

class HeldSpiLibrary {
public:
    HeldSpiLibrary()
    {
        const char* bin = std::getenv("ZT_BIN_DIR");
        const std::string path = std::string(bin ? bin : ".") + "/Designer/libzt_tuning_spi.so";
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle)
            m_setClock = reinterpret_cast<void (*)(std::uint64_t (*)())>(dlsym(m_handle, "ZtTuningSetClock"));
        EXPECT_TRUE(m_setClock) << path << ": " << dlerror();
        if (m_setClock)
            m_setClock(TransferClock);
    }
    ~HeldSpiLibrary()
    {
        if (m_setClock)
            m_setClock(nullptr);
        if (m_handle)
            dlclose(m_handle);
    }
    HeldSpiLibrary(const HeldSpiLibrary&) = delete;
    HeldSpiLibrary& operator=(const HeldSpiLibrary&) = delete;

private:
    void* m_handle = nullptr;
    void (*m_setClock)(std::uint64_t (*)()) = nullptr;
};
#endif

class BusSimulator : public RoadSimulator {
public:
    BusSimulator(bool byteFamily, int channelWords)
        : m_byteFamily(byteFamily), m_channelWords(channelWords), m_busName(zt::devenv::testing::UniqueBusName())
    {
        // The library finds the environment by this name when it connects.
        setenv("ZT_DEVENV_BUS_NAME", m_busName.c_str(), 1);
#ifdef ZT_ROAD_SPI
        // The bridge library finds the endpoint by this path.
        m_spiSocket = (std::filesystem::temp_directory_path() / (m_busName + ".spi")).string();
        setenv("ZT_SIM_SPI_SOCKET", m_spiSocket.c_str(), 1);
#endif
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
        if (m_sim && m_sim->Pid() > 0)
            kill(m_sim->Pid(), SIGCONT);   // a frozen one could not end
        m_sim.reset();   // SIGTERM, then waits for it
    }
    void Restart() override
    {
        Stop();
        std::vector<std::string> args{"--family", m_byteFamily ? "byte" : "word", "--channel-words",
                                      std::to_string(m_channelWords)};
        if (!m_spiSocket.empty())
            args.insert(args.end(), {"--spi-socket", m_spiSocket});
        m_sim = std::make_unique<zt::devenv::testing::SimProcess>(args, m_busName);
    }
    std::vector<std::string> Breaks() override { return {"kill", "freeze"}; }
    void Break(const std::string& how) override
    {
        m_target.reset();
        m_plugin.reset();
        m_app.reset();
        const pid_t pid = m_sim ? m_sim->Pid() : -1;
        ASSERT_GT(pid, 0);
        if (how == "kill") {
            kill(pid, SIGKILL);
            m_sim->Wait();
        } else {
            ASSERT_TRUE(m_sim->Freeze());
        }
    }
    void Mend(const std::string& how) override
    {
        if (how == "kill")
            Restart();
        else if (m_sim && m_sim->Pid() > 0)
            kill(m_sim->Pid(), SIGCONT);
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
    std::string m_spiSocket;
#ifdef ZT_ROAD_SPI
    HeldSpiLibrary m_library;
#endif
    std::unique_ptr<zt::devenv::testing::SimProcess> m_sim;
    std::unique_ptr<IApplication> m_app;
    std::unique_ptr<IPlugin> m_plugin;
    std::unique_ptr<ITarget> m_target;
};

}  // namespace

#ifdef ZT_ROAD_SPI
std::string RoadPlatform(bool) { return "KoralEvalSPI"; }
#else
std::string RoadPlatform(bool byteFamily) { return byteFamily ? "GreywingEval" : ""; }
#endif

std::unique_ptr<RoadSimulator> MakeRoadSimulator(bool byteFamily, int channelWords)
{
    return std::make_unique<BusSimulator>(byteFamily, channelWords);
}

}  // namespace zt::roadtest
