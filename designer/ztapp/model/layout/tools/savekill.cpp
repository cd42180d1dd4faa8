// Kills saves of a system part-way and checks what reopens. A child saves one system over and over,
// each save changing the system file, the layout and four preset files together (all carry the same
// generation number); the parent kills it with SIGKILL at a random moment, reads the files back and
// counts the systems that mixed two generations.
//
//   zt-savekill run <Designer folder> <scratch folder> <kills> <seed> [--separate]
//       prints "kills N mixed M unreadable U"; --separate saves file by file as the program once did.
//   zt-savekill check <Designer folder> <scratch folder> [--separate]
//       kills the saver at set points of one save (after the system file; after the layout and the
//       presets, before the files are replaced): exit 0 when every system reopened whole.
//   zt-savekill save <Designer folder> <system folder> [--separate] [--die-at <generation> <point>]
//       (the child)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/layout/systemsave.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPresets = 4;
constexpr const char* kName = "Kill";

// The gain that stands for a generation: exact in binary, within the gain's range.
double GainOf(long gen) { return static_cast<double>(gen % 4096) / 1024.0; }

struct Session {
    ScopedServices services;
    CSystemMgr sys;
    CZtModel model;

    explicit Session(const std::string& designer)
    {
        ZtInstallSystemModelLink();
        ZtInstallModelLinks();
        CXMLData::mSetDesignerFolder(designer + "/");
        g_pSystemMgr = &sys;
        services.frame.activeModel = &model;
        services.frame.toolMode = 1;
        const std::string platform = designer + "/Platforms/KoralEval/KoralEval.xml";
        if (sys.mParsePlatformFile(platform) != 0) {
            std::fprintf(stderr, "cannot read %s\n", platform.c_str());
            std::exit(2);
        }
        sys.mSetPlatformFile(platform);
    }
    ~Session() { g_pSystemMgr = nullptr; }
};

int Save(const std::string& designer, const std::string& folder, bool separate, long dieGen, int diePoint)
{
    auto point = [&](long gen, int p) {
        if (gen == dieGen && p == diePoint)
            ::raise(SIGKILL);
    };
    Session s(designer);
    s.sys.mSetSystemName(kName);
    s.sys.mSetLayoutName(kName);
    s.sys.mSetSystemFolder(folder);
    s.model.mAttach(&s.services.frame.document, nullptr);
    s.model.mInitLayout(&s.services.frame.document, false);
    const std::string xml = designer + "/Modules/XML/QMX_Gain.xml";
    CXMLModule def(false);
    if (!def.mLoad(xml))
        return 2;
    std::string list;
    for (int i = 1; i <= 3; ++i) {
        auto m = std::make_unique<CZtBaseSymbol>();
        m->SetName("G" + std::to_string(i));
        m->mCreateFromXML(def, xml);
        m->MoveTo({200, 100 * i});
        s.model.Add(std::move(m));
        list += "G" + std::to_string(i) + "\t";
    }
    for (long gen = 1;; ++gen) {
        s.sys.mGetCompilerOptions() = "gen " + std::to_string(gen);
        for (int i = 0; i < s.model.mGetModuleCount(); ++i)
            s.model.mGetModule(i)->mFindVariable("top.gain")->mSetFloatValue(GainOf(gen), false);
        for (int p = 1; p <= kPresets; ++p)
            s.model.mCreatePreset(0, list, false, false, "P" + std::to_string(p));
        bool ok;
        if (separate) {
            ok = SUCCEEDED(s.sys.mSaveSystem(""));
            point(gen, 1);
            ok = ok && s.model.mSaveLayout(false, false);
            point(gen, 2);
        } else {
            CSystemSave save(&s.model);
            ok = SUCCEEDED(s.sys.mSaveSystem(""));
            point(gen, 1);
            ok = ok && s.model.mSaveLayout(false, false);
            point(gen, 2);
            ok = ok && save.mCommit();
        }
        if (!ok) {
            std::fprintf(stderr, "save %ld failed\n%s", gen, s.services.output.Text().c_str());
            return 1;
        }
        if (gen == 1) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The generation each file holds (its gain, for the layout and the presets); -1 when unreadable.
std::vector<double> Generations(Session& s, const std::string& folder)
{
    std::vector<double> out;
    const std::string base = folder + "/" + kName;
    auto bytes = zt::archive::CArchive::ReadFileBytes(base + ".zts");
    double system = -1;
    if (bytes) {
        zt::archive::CArchive ar(zt::archive::CArchive::load, std::move(*bytes));
        ar.SetContext(&s.sys);
        if (SUCCEEDED(s.sys.Serialize(&ar)) && s.sys.mGetCompilerOptions().rfind("gen ", 0) == 0)
            system = GainOf(std::atol(s.sys.mGetCompilerOptions().c_str() + 4));
    }
    out.push_back(system);
    CZtModel layout;
    double gain = -1;
    if (layout.mLoadLayoutFile(base + ".ztl"))
        for (int i = 0; i < layout.mGetModuleCount(); ++i)
            if (CModuleVariable* v = layout.mGetModule(i)->mFindVariable("top.gain"); v && i == 0)
                gain = v->m_floatValue;
    out.push_back(gain);
    for (int p = 1; p <= kPresets; ++p) {
        const std::string text = ReadText(base + ".presets/P" + std::to_string(p) + ".txt");
        const std::size_t at = text.find("top.gain = ");
        out.push_back(at == std::string::npos ? -1 : std::strtod(text.c_str() + at + 11, nullptr));
    }
    return out;
}

// A saver in folder, its standard output (it says "ready" after its first save) on *out.
pid_t StartSaver(const char* self, const std::string& designer, const std::string& folder, bool separate,
                 const std::vector<std::string>& extra, int* out)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    std::vector<std::string> args = {self, "save", designer, folder};
    if (separate)
        args.push_back("--separate");
    args.insert(args.end(), extra.begin(), extra.end());
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(self, argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    *out = pipeEnds[0];
    return child;
}

// "whole", "mixed" or "unreadable", with the generations on stderr when not whole.
std::string Judge(Session& s, const std::string& folder, const std::string& what)
{
    const std::vector<double> gens = Generations(s, folder);
    bool broken = false, same = true;
    for (double g : gens) {
        broken = broken || g < 0;
        same = same && g == gens[0];
    }
    if (!broken && same)
        return "whole";
    std::fprintf(stderr, "%s:", what.c_str());
    for (double g : gens)
        std::fprintf(stderr, " %g", g);
    std::fprintf(stderr, "\n");
    return broken ? "unreadable" : "mixed";
}

int Check(const std::string& designer, const std::string& scratch, bool separate, const char* self)
{
    Session s(designer);
    int bad = 0;
    // Killed in its second save: after the system file (1), after the layout and the presets (2).
    for (int point = 1; point <= 2; ++point) {
        const std::string folder = scratch + "/point" + std::to_string(point);
        fs::create_directories(folder);
        int out = -1;
        const pid_t child = StartSaver(self, designer, folder, separate, {"--die-at", "2", std::to_string(point)}, &out);
        char ready[6] = {};
        const bool started = child > 0 && ::read(out, ready, sizeof ready) == sizeof ready;
        ::waitpid(child, nullptr, 0);
        ::close(out);
        const std::string verdict =
            started ? Judge(s, folder, "point " + std::to_string(point)) : std::string("not started");
        std::printf("point %d: %s\n", point, verdict.c_str());
        bad += verdict != "whole";
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return bad == 0 ? 0 : 1;
}

int Run(const std::string& designer, const std::string& scratch, int kills, unsigned seed, bool separate,
        const char* self)
{
    std::mt19937 random(seed);
    int mixed = 0, unreadable = 0;
    Session s(designer);
    for (int k = 0; k < kills; ++k) {
        const std::string folder = scratch + "/run" + std::to_string(k);
        fs::create_directories(folder);
        int out = -1;
        const pid_t child = StartSaver(self, designer, folder, separate, {}, &out);
        char ready[6] = {};
        const bool started = ::read(out, ready, sizeof ready) == sizeof ready;
        // Anywhere in the next few saves.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(out);
        if (!started) {
            std::fprintf(stderr, "the saver did not start\n");
            return 2;
        }
        const std::string verdict = Judge(s, folder, "kill " + std::to_string(k));
        mixed += verdict == "mixed";
        unreadable += verdict == "unreadable";
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::printf("kills %d mixed %d unreadable %d\n", kills, mixed, unreadable);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    bool separate = false;
    long dieGen = -1;
    int diePoint = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--separate")
            separate = true;
        if (std::string(argv[i]) == "--die-at" && i + 2 < argc) {
            dieGen = std::atol(argv[i + 1]);
            diePoint = std::atoi(argv[i + 2]);
        }
    }
    std::error_code ec;
    const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
    if (mode == "save" && argc >= 4)
        return Save(fs::absolute(argv[2]).string(), fs::absolute(argv[3]).string(), separate, dieGen, diePoint);
    if (mode == "check" && argc >= 4)
        return Check(fs::absolute(argv[2]).string(), fs::absolute(argv[3]).string(), separate, self.c_str());
    if (mode == "run" && argc >= 6)
        return Run(fs::absolute(argv[2]).string(), fs::absolute(argv[3]).string(), std::atoi(argv[4]),
                   static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)), separate, self.c_str());
    std::fprintf(stderr, "usage: zt-savekill run <Designer folder> <scratch folder> <kills> <seed> [--separate]\n");
    return 2;
}
