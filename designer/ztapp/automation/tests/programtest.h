// The program Zenthra as scripts meet it, for tests and benchmarks: an installation of its own (the
// built program linked into a fresh folder beside the built Designer folder, its own settings file
// with a platform session and the module folder), copies of the sample system and platforms to work
// on, a session bus of its own on which the program is started through activation, the simulated
// development environment on the same bus, and a client calling the automation interface.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ztapp/automation/automationreg.h"
#include "ztapp/automation/tests/privatebus.h"

namespace zt::bustest {

namespace fs = std::filesystem;

// A client of the automation interface: Call<Out...>(method, in...) gives (hr, out...).
class AutomationClient {
public:
    AutomationClient()
        : m_proxy(sdbus::createProxy(sdbus::createSessionBusConnection(), kZtAutomationBusName,
                                     kZtAutomationObjectPath))
    {
    }
    template <typename... Out, typename... In>
    std::tuple<std::int32_t, Out...> Call(const std::string& method, const In&... in)
    {
        std::tuple<std::int32_t, Out...> result{};
        std::apply(
            [&](auto&... out) {
                m_proxy->callMethod(method).onInterface(kZtAutomationInterface).withArguments(in...).storeResultsTo(out...);
            },
            result);
        return result;
    }
    // Just the HRESULT of a method with no out values.
    template <typename... In>
    std::int32_t Hr(const std::string& method, const In&... in)
    {
        return std::get<0>(Call<>(method, in...));
    }
    sdbus::IProxy& Proxy() { return *m_proxy; }

private:
    std::unique_ptr<sdbus::IProxy> m_proxy;
};

class ProgramInstallation {
public:
    ProgramInstallation()
    {
        const char* binEnv = std::getenv("ZT_BIN_DIR");
        bin = binEnv ? binEnv : "bin";
        char pattern[] = "/tmp/zt-program-XXXXXX";
        folder = ::mkdtemp(pattern);
        fs::create_directories(folder + "/inst");
        program = folder + "/inst/Zenthra";
        std::error_code ec;
        fs::create_hard_link(bin + "/Zenthra", program, ec);
        if (ec)
            fs::copy_file(bin + "/Zenthra", program);
        fs::create_directory_symlink(bin + "/Designer", folder + "/inst/Designer");
        fs::create_directories(folder + "/systems");
        for (const auto& f : fs::directory_iterator(bin + "/Designer/Systems/SampleSystem"))
            fs::copy_file(f.path(), folder + "/systems/" + f.path().filename().string());
        koral = WritePlatform("KoralEval", -1, -1, {});
        std::ofstream(folder + "/inst/Zenthra.ini")
            << "[CurrentSession]\r\nSession=Koral Evaluation Board=" << koral
            << "\r\n[Settings]\r\nStartupMode=2\r\n[ModulePaths]\r\nItems=Designer/Modules;\r\n";
        bus = std::make_unique<PrivateSessionBus>(folder);
    }
    ~ProgramInstallation()
    {
        StopSimulator();
        bus.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    ProgramInstallation(const ProgramInstallation&) = delete;
    ProgramInstallation& operator=(const ProgramInstallation&) = delete;

    // The activation file, as every start of the program writes it.
    bool Register() { return ZtRegisterAutomationServer(program, nullptr); }
    std::string SampleSystem() const { return folder + "/systems/SampleSystem.zts"; }

    // A copy of a sample platform in a folder of its own (its generated code lands there), with other
    // pins (-1: as shipped) and tick sizes (empty: as shipped).
    std::string WritePlatform(const std::string& family, int inputs, int outputs, const std::vector<int>& ticks)
    {
        std::ifstream in(bin + "/Designer/Platforms/" + family + "/" + family + ".xml");
        std::stringstream text;
        text << in.rdbuf();
        std::string xml = text.str();
        auto replace = [&xml](const std::string& open, const std::string& close, const std::string& body) {
            const std::size_t a = xml.find(open), b = xml.find(close);
            if (a != std::string::npos && b != std::string::npos)
                xml.replace(a + open.size(), b - a - open.size(), body);
        };
        auto pins = [](const char* prefix, int n) {
            std::string out;
            for (int i = 0; i < n; ++i)
                out += "<pin>" + std::string(prefix) + std::to_string(i + 1) + "</pin>";
            return out;
        };
        if (inputs >= 0)
            replace("<inputPinNames>", "</inputPinNames>", pins("In ", inputs));
        if (outputs >= 0)
            replace("<outputPinNames>", "</outputPinNames>", pins("Out ", outputs));
        if (!ticks.empty()) {
            std::string t;
            for (int tick : ticks)
                t += "<tickSize>" + std::to_string(tick) + "</tickSize>";
            replace("<tickSizes>", "</tickSizes>", t);
        }
        const std::string dir = folder + "/platforms/" + family + std::to_string(++m_platforms);
        fs::create_directories(dir);
        const std::string path = dir + "/" + family + ".xml";
        std::ofstream(path) << xml;
        return path;
    }

    // zt-sim on the installation's bus, under the environment's usual name.
    bool StartSimulator(const std::vector<std::string>& options)
    {
        StopSimulator();
        std::vector<std::string> args = {bin + "/zt-sim", "--no-spi"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const bool spawned = posix_spawn(&m_sim, args[0].c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!spawned)
            return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!PrivateSessionBus::HasOwner("org.zenthra.DevEnv"))
            if (std::chrono::steady_clock::now() > until)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }
    void StopSimulator()
    {
        if (m_sim > 0) {
            ::kill(m_sim, SIGTERM);
            ::waitpid(m_sim, nullptr, 0);
            m_sim = -1;
        }
    }
    // Ends the program that serves the name now, if any, and waits until the name is free.
    static void StopProgram()
    {
        try {
            ::kill(static_cast<pid_t>(PrivateSessionBus::OwnerPid(kZtAutomationBusName)), SIGTERM);
        } catch (const sdbus::Error&) {
            return;   // none, or it has just ended by itself (its last client gone)
        }
        PrivateSessionBus::WaitUntilUnowned(kZtAutomationBusName, std::chrono::seconds(5));
    }

    std::string bin, folder, program, koral;
    std::unique_ptr<PrivateSessionBus> bus;

private:
    pid_t m_sim = -1;
    int m_platforms = 0;
};

}  // namespace zt::bustest
