// Calls of a cheap automation command (GetOpenAtomicSectionCount) from Octave through InvokeZT,
// beside the same call made from C++ over the bus: the difference is the bridge's own share (the
// Octave interpreter's call, the argument and output conversion, our D-Bus client).
//
// The program serving the calls is bin/Zenthra (started with -Embedding) when it offers the
// automation object, else the automation stand-in of the bridge's tests.
//
// Run under a session bus:  dbus-run-session -- build/bench/bench_invokezt
#include "invokezt/bridge.h"
#include "invokezt/dbuslink.h"
#include "ztapp/automation/automationreg.h"

#include <benchmark/benchmark.h>
#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBatch = 200;  // calls per Octave round trip

pid_t Spawn(std::vector<std::string> args, int in = -1, int out = -1)
{
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (in >= 0) dup2(in, STDIN_FILENO);
        if (out >= 0) dup2(out, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The program on the bus, addressed by its unique name as the bridge does.
struct Program {
    std::unique_ptr<sdbus::IConnection> connection = sdbus::createSessionBusConnection();
    std::unique_ptr<sdbus::IProxy> proxy;

    // Waits up to tries × 20 ms for the name to be owned.
    bool Find(int tries)
    {
        auto bus = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        for (int i = 0; i < tries; ++i) {
            try {
                std::string owner;
                bus->callMethod("GetNameOwner").onInterface("org.freedesktop.DBus").withArguments(std::string(kZtAutomationBusName)).storeResultsTo(owner);
                proxy = sdbus::createProxy(*connection, owner, kZtAutomationObjectPath);
                return true;
            } catch (const sdbus::Error&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return false;
    }
    void Call()
    {
        std::int32_t hr = 0, count = 0;
        proxy->callMethod("GetOpenAtomicSectionCount").onInterface(kZtAutomationInterface).storeResultsTo(hr, count);
        benchmark::DoNotOptimize(count);
    }
};

// octave-cli running a loop that times batches of InvokeZT(8) calls asked for on its stdin.
struct Octave {
    pid_t pid = -1;
    FILE* to = nullptr;
    FILE* from = nullptr;

    bool Start(const std::string& mexDir)
    {
        int down[2], up[2];
        if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) return false;
        const std::string script =
            "crash_dumps_octave_core(false); addpath('" + mexDir + "'); evalc('InvokeZT(8);'); printf('ready\\n'); fflush(stdout);"
            "while true; line = fgetl(stdin); if ~ischar(line), break; end; if isempty(line), continue; end;"
            " n = str2double(line);"
            " tic; for k = 1:n, InvokeZT(8); end; t = toc; printf('%.9f\\n', t); fflush(stdout); end";
        pid = Spawn({"/usr/bin/octave-cli", "--norc", "--no-history", "--quiet", "--eval", script}, down[0], up[1]);
        close(down[0]);
        close(up[1]);
        to = fdopen(down[1], "w");
        from = fdopen(up[0], "r");
        char line[256];
        while (std::fgets(line, sizeof line, from))
            if (std::string(line) == "ready\n") return true;
        return false;
    }
    // Seconds Octave took for n calls.
    double Batch(int n)
    {
        // Octave reads one line ahead on a pipe: an empty line after the request lets it start at once.
        std::fprintf(to, "%d\n\n", n);
        std::fflush(to);
        double t = -1;
        if (std::fscanf(from, "%lf", &t) != 1) return -1;
        return t;
    }
    ~Octave()
    {
        if (to) std::fclose(to);
        if (from) std::fclose(from);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

// The command number as Octave hands it to the bridge.
class NumberArg final : public zt::invokezt::IArg {
public:
    explicit NumberArg(double v) : m_v(v) {}
    bool IsNumeric() const override { return true; }
    bool IsComplex() const override { return false; }
    bool IsChar() const override { return false; }
    bool IsDouble() const override { return true; }
    bool IsSparse() const override { return false; }
    std::size_t Rows() const override { return 1; }
    std::size_t Cols() const override { return 1; }
    std::size_t Elements() const override { return 1; }
    double Scalar() const override { return m_v; }
    std::string Text() const override { return {}; }
    std::vector<double> Doubles() const override { return {m_v}; }

private:
    double m_v;
};

Program* g_program = nullptr;
Octave* g_octave = nullptr;

void BM_Call_Cpp(benchmark::State& state)
{
    for (auto _ : state) g_program->Call();
    state.SetItemsProcessed(state.iterations());
}

// The bridge called from C++: its own conversion and D-Bus client without Octave.
void BM_Call_BridgeWithoutOctave(benchmark::State& state)
{
    zt::invokezt::Bridge bridge(zt::invokezt::CreateDbusConnector(), [](const std::string&) {});
    const NumberArg command(8);
    const zt::invokezt::IArg* args[] = {&command};
    for (auto _ : state) {
        auto outcome = bridge.Invoke(2, 1, args);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Call_Octave(benchmark::State& state)
{
    for (auto _ : state) {
        const double t = g_octave->Batch(kBatch);
        if (t < 0) {
            state.SkipWithError("octave stopped");
            break;
        }
        state.SetIterationTime(t);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Both in one run, batch for batch: the bridge's share of an Octave call, from the medians of the
// batches (a busy machine stretches single batches of either side).
void BM_BridgeShare(benchmark::State& state)
{
    std::vector<double> cpp, octave;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) g_program->Call();
        const double c = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double o = g_octave->Batch(kBatch);
        cpp.push_back(c / kBatch);
        octave.push_back(o / kBatch);
        state.SetIterationTime(c + o);
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double c = median(cpp), o = median(octave);
    state.counters["cpp_us"] = c * 1e6;
    state.counters["octave_us"] = o * 1e6;
    state.counters["share_pct"] = o > 0 ? (o - c) / o * 100 : 0;
}

BENCHMARK(BM_Call_Cpp)->UseRealTime();
BENCHMARK(BM_Call_BridgeWithoutOctave)->UseRealTime();
BENCHMARK(BM_Call_Octave)->UseManualTime();
BENCHMARK(BM_BridgeShare)->UseManualTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "bench_invokezt: needs a session bus (run it under dbus-run-session)\n");
        return 1;
    }
    const std::string bin = ZT_BENCH_BIN_DIR;
    // Whatever the program writes (settings, its activation file) stays in a scratch folder.
    char pattern[] = "/tmp/bench_invokezt.XXXXXX";
    const std::string work = mkdtemp(pattern);
    for (const char* sub : {"data", "config", "home", "run", "inst"}) std::filesystem::create_directories(work + "/" + sub);
    std::filesystem::permissions(work + "/run", std::filesystem::perms::owner_all);
    setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (work + "/run").c_str(), 1);
    setenv("HOME", (work + "/home").c_str(), 1);
    setenv("ZT_TEST_WORK", work.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    Program program;
    Octave octave;
    pid_t server = -1;
    if (std::filesystem::exists(bin + "/Zenthra")) {
        // An installation of its own: the program linked in beside the built Designer folder.
        const std::string inst = work + "/inst";
        std::error_code ec;
        std::filesystem::create_hard_link(bin + "/Zenthra", inst + "/Zenthra", ec);
        if (ec) std::filesystem::copy_file(bin + "/Zenthra", inst + "/Zenthra", ec);
        std::filesystem::create_directory_symlink(bin + "/Designer", inst + "/Designer", ec);
        std::ofstream(inst + "/Zenthra.ini") << "[Settings]\r\nStartupMode=2\r\n";
        server = Spawn({inst + "/Zenthra", "-Embedding"});
        if (program.Find(500)) {
            benchmark::AddCustomContext("server", "bin/Zenthra");
        } else {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
            server = -1;
        }
    }
    if (server < 0) {
        server = Spawn({ZT_BENCH_STUB, "--xml", ZT_BENCH_INTROSPECTION});
        benchmark::AddCustomContext("server", "automation stand-in");
        if (!program.Find(500)) {
            std::fprintf(stderr, "bench_invokezt: the automation object did not appear on the bus\n");
            return 1;
        }
    }
    if (!octave.Start(bin + "/Designer")) {
        std::fprintf(stderr, "bench_invokezt: octave-cli did not start\n");
        return 1;
    }
    g_program = &program;
    g_octave = &octave;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return 0;
}
