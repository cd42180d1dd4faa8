// Kills saves of a system part-way and checks what reopens. A save writes the system file, the layout
// and its presets together; every generation changes each of them (all carry the generation's number),
// drops one preset and adds another. After a kill the system is opened in a fresh process, the way the
// program opens it, and its files are compared with those of the generation before and after.
//
//   zt-savekill check <Designer folder> <scratch folder> [--shard I/K]
//       a real save killed at each of its steps in turn (every create, write, sync, rename and removal,
//       the save record's own among them), then failed at each of its renames in turn (the failures
//       of every other step are the save layer's tests); after each, a fresh open
//       and a byte-for-byte comparison with the old and the new system, then a next save that must
//       leave nothing behind. Prints the figures; exit 0 when every outcome was wholly old or wholly new.
//       --shard I/K kills at (and fails) every Kth step from step I+1 only, so that K checks run side
//       by side cover every step between them.
//   zt-savekill run <Designer folder> <scratch folder> <kills> <seed> [--separate]
//       a saver saving over and over, killed with SIGKILL at random moments: prints
//       "kills N whole W mixed M unreadable U"; --separate saves file by file, without a group.
//   zt-savekill save <Designer folder> <system folder> <generation> [--kill-at N | --fail-at N]
//       one save (the child): _exit at its Nth step, or its Nth rename fails as the disk would refuse it.
//       Exit 0 saved, 1 failed, 3 the save ended before step N, 86 killed.
//   zt-savekill save <Designer folder> <system folder> --loop [--separate]
//       saves generation after generation, saying "ready" after the first (the child of run).
//   zt-savekill open <Designer folder> <system folder>
//       opens the system as the program does (an interrupted save is completed first) and prints the
//       generation each file holds; exit 1 when a file cannot be read.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/fakes/fakes.h"
#include "platform/services/fileio.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/layout/systemsave.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPresets = 5;   // P1 to P3 always; P4 in odd generations, P5 in even ones
constexpr const char* kName = "Kill";
constexpr int kKilled = 86, kNotReached = 3;

// The gain that stands for a generation: exact in binary, within the gain's range.
double GainOf(long gen) { return static_cast<double>(gen % 4096) / 1024.0; }
bool HasPreset(long gen, int p) { return p <= 3 || (p == 4) == (gen % 2 == 1); }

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

// ---- the child that saves

int g_stepAt = 0, g_steps = 0;
bool g_failStep = false, g_reached = false;

// Kills at the Nth step of any kind, or fails the Nth rename.
int StepHook(zt::SaveStep step, const std::string&)
{
    if ((g_failStep && step != zt::SaveStep::rename) || ++g_steps != g_stepAt)
        return 0;
    g_reached = true;
    if (!g_failStep)
        ::_exit(kKilled);
    return EIO;
}

// The system of a generation in memory, named and placed in folder.
void Build(Session& s, const std::string& list, long gen)
{
    s.sys.mGetCompilerOptions() = "gen " + std::to_string(gen);
    for (int i = 0; i < s.model.mGetModuleCount(); ++i)
        s.model.mGetModule(i)->mFindVariable("top.gain")->mSetFloatValue(GainOf(gen), false);
    for (int p = 1; p <= kPresets; ++p) {
        const std::string name = "P" + std::to_string(p);
        if (HasPreset(gen, p))
            s.model.mCreatePreset(0, list, false, false, name);
        else
            s.model.mDeletePreset(0, name);
    }
}

int Save(const std::string& designer, const std::string& folder, long onlyGen, bool separate)
{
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
    for (long gen = onlyGen > 0 ? onlyGen : 1;; ++gen) {
        Build(s, list, gen);
        bool ok;
        if (separate) {
            ok = SUCCEEDED(s.sys.mSaveSystem("", zt::SaveAlone)) && s.model.mSaveLayout(false, false, zt::SaveAlone);
        } else {
            if (onlyGen > 0)
                zt::SetSaveStepHook(&StepHook);
            ok = ZtSaveWholeSystem(&s.model, "") == S_OK;
            zt::SetSaveStepHook(nullptr);
        }
        if (onlyGen > 0) {
            if (!ok && !g_reached)   // a failure this program did not cause
                std::fprintf(stderr, "%s", s.services.output.Text().c_str());
            return g_stepAt > 0 && !g_reached ? kNotReached : ok ? 0 : 1;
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

// ---- the child that opens

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Opens the system as the program does and prints the generation of each of its files: the system
// file, the layout, then each preset (0 for one that is not there). Exit 1 when one cannot be read.
int Open(const std::string& designer, const std::string& folder)
{
    Session s(designer);
    const std::string base = folder + "/" + kName;
    std::vector<double> gens;
    double system = -1;
    if (s.sys.mOnOpenSystem(base + ".zts") == S_OK && s.sys.mGetCompilerOptions().rfind("gen ", 0) == 0)
        system = GainOf(std::atol(s.sys.mGetCompilerOptions().c_str() + 4));
    gens.push_back(system);
    CZtModel layout;
    double gain = -1;
    if (layout.mLoadLayoutFile(base + ".ztl") && layout.mGetModuleCount() == 3)
        if (CModuleVariable* v = layout.mGetModule(0)->mFindVariable("top.gain"))
            gain = v->m_floatValue;
    gens.push_back(gain);
    for (int p = 1; p <= kPresets; ++p) {
        const std::string path = base + ".presets/P" + std::to_string(p) + ".txt";
        if (!fs::exists(path)) {
            gens.push_back(0);
            continue;
        }
        CPresetMgr preset("P" + std::to_string(p), nullptr);
        const std::string text = ReadText(path);
        const std::size_t at = text.find("top.gain = ");
        gens.push_back(preset.mLoad(path) < 0 || at == std::string::npos ? -1
                                                                          : std::strtod(text.c_str() + at + 11, nullptr));
    }
    bool readable = true;
    for (double g : gens) {
        std::printf(" %.17g", g);
        readable = readable && g >= 0;
    }
    std::printf("\n");
    if (!readable)
        std::fprintf(stderr, "%s", s.services.output.Text().c_str());
    return readable ? 0 : 1;
}

// ---- the parent

std::string g_self, g_designer;

// Starts this program with args, its standard output on *out.
pid_t StartChild(const std::vector<std::string>& args, int* out)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        std::vector<std::string> all = {g_self};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(g_self.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    *out = pipeEnds[0];
    return child;
}

// Runs this program with args; its exit code (-1 when it did not end by itself). Its standard output
// goes to *out when given.
int Child(const std::vector<std::string>& args, std::string* out = nullptr)
{
    int fd = -1;
    const pid_t child = StartChild(args, &fd);
    if (child < 0)
        return -1;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsLeftover(const std::string& name)
{
    return name.find(".saving-") != std::string::npos || name == zt::kSaveRecordName || name == zt::kSaveUndoRecordName;
}

// Every entry below folder with its bytes ("/" for a folder); without leftovers of a save unless all.
std::map<std::string, std::string> Tree(const std::string& folder, bool all)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!all && IsLeftover(it->path().filename().string()))
            continue;
        const std::string rel = it->path().lexically_relative(folder).string();
        out[rel] = it->is_directory() ? std::string("/") : ReadText(it->path().string());
    }
    return out;
}

void CopyTree(const std::string& from, const std::string& to)
{
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

struct Figures {
    int points = 0, old = 0, fresh = 0, mixed = 0, unreadable = 0, stale = 0;
};

// Which steps one check takes: every `count`th, from step `index` + 1.
struct Shard {
    int index = 0, count = 1;
};

// Tries step after step of the save of generation 2 over generation 1: killed there, or (fail) rename
// after rename failing there.
bool Sweep(const std::string& scratch, Shard shard, bool fail, const std::map<std::string, std::string>& oldTree,
           const std::map<std::string, std::string>& newTree, const std::map<std::string, std::string>& nextTree,
           Figures& f)
{
    const std::string folder = scratch + "/try";
    for (int n = 1 + shard.index;; n += shard.count) {
        CopyTree(scratch + "/old", folder);
        const int saved = Child({"save", g_designer, folder, "2", fail ? "--fail-at" : "--kill-at", std::to_string(n)});
        if (saved == kNotReached)
            break;
        const std::string what = (fail ? "rename " : "killed at step ") + std::to_string(n) + (fail ? " failed" : "");
        if (saved != (fail ? 0 : kKilled) && saved != 1) {
            std::fprintf(stderr, "%s: the saver ended with %d\n", what.c_str(), saved);
            return false;
        }
        ++f.points;
        std::string gens;
        const bool readable = Child({"open", g_designer, folder}, &gens) == 0;
        const auto reopened = Tree(folder, false);
        std::string verdict;
        if (!readable) {
            verdict = "unreadable";
            ++f.unreadable;
        } else if (reopened == oldTree && saved != 0) {
            verdict = "old";
            ++f.old;
        } else if (reopened == newTree && saved != 1) {
            verdict = "new";
            ++f.fresh;
        } else {
            verdict = "mixed";
            ++f.mixed;
        }
        if (verdict != "old" && verdict != "new") {
            while (!gens.empty() && gens.back() == '\n')
                gens.pop_back();
            std::fprintf(stderr, "%s: %s (save answered %d; generations%s)\n", what.c_str(), verdict.c_str(), saved,
                         gens.c_str());
        }
        // The next save leaves no temporary file, old file or record behind.
        if (Child({"save", g_designer, folder, "3"}) != 0 || Tree(folder, true) != nextTree) {
            std::fprintf(stderr, "%s: the next save left files behind or failed\n", what.c_str());
            ++f.stale;
        }
    }
    return true;
}

int Check(const std::string& scratch, Shard shard)
{
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch + "/old");
    if (Child({"save", g_designer, scratch + "/old", "1"}) != 0)
        return 2;
    CopyTree(scratch + "/old", scratch + "/new");
    if (Child({"save", g_designer, scratch + "/new", "2"}) != 0)
        return 2;
    CopyTree(scratch + "/new", scratch + "/next");
    if (Child({"save", g_designer, scratch + "/next", "3"}) != 0)
        return 2;
    const auto oldTree = Tree(scratch + "/old", true), newTree = Tree(scratch + "/new", true),
               nextTree = Tree(scratch + "/next", true);
    // A save of the same generation writes the same bytes: the comparisons below can be exact.
    CopyTree(scratch + "/old", scratch + "/again");
    if (Child({"save", g_designer, scratch + "/again", "2"}) != 0 || Tree(scratch + "/again", true) != newTree) {
        std::fprintf(stderr, "two saves of one generation differ\n");
        return 2;
    }
    bool ok = true;
    for (bool fail : {false, true}) {
        Figures f;
        if (!Sweep(scratch, shard, fail, oldTree, newTree, nextTree, f))
            return 2;
        std::printf("%s: points %d old %d new %d mixed %d unreadable %d stale %d\n", fail ? "renames failed" : "killed",
                    f.points, f.old, f.fresh, f.mixed, f.unreadable, f.stale);
        // Every failed rename is undone: the old system, and the save says it failed. A save has fewer
        // renames than steps: a later part may have none to fail.
        const bool none = f.points == 0 && fail && shard.index > 0;
        ok = ok && f.mixed == 0 && f.unreadable == 0 && f.stale == 0 &&
             (none || (f.points > 0 && f.old > 0 && (fail ? f.fresh == 0 : f.fresh > 0)));
    }
    fs::remove_all(scratch, ec);
    return ok ? 0 : 1;
}

int Run(const std::string& scratch, int kills, unsigned seed, bool separate)
{
    std::mt19937 random(seed);
    int mixed = 0, unreadable = 0;
    for (int k = 0; k < kills; ++k) {
        const std::string folder = scratch + "/run" + std::to_string(k);
        fs::create_directories(folder);
        std::vector<std::string> args = {"save", g_designer, folder, "--loop"};
        if (separate)
            args.push_back("--separate");
        int out = -1;
        const pid_t child = StartChild(args, &out);
        if (child < 0)
            return 2;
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
        std::string gens;
        const bool readable = Child({"open", g_designer, folder}, &gens) == 0;
        // Whole: every file of one generation, and the presets of that generation only.
        std::istringstream in(gens);
        std::vector<double> g;
        for (double v; in >> v;)
            g.push_back(v);
        bool whole = g.size() == 2 + kPresets;
        long gen = whole ? std::lround(g[0] * 1024) : 0;
        for (std::size_t i = 0; whole && i < g.size(); ++i) {
            const bool preset = i >= 2;
            const int p = static_cast<int>(i) - 1;
            whole = g[i] == (preset && !HasPreset(gen, p) ? 0 : GainOf(gen));
        }
        if (!readable) {
            ++unreadable;
            std::fprintf(stderr, "kill %d: unreadable:%s", k, gens.c_str());
        } else if (!whole) {
            ++mixed;
            std::fprintf(stderr, "kill %d: mixed:%s", k, gens.c_str());
        }
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::printf("kills %d whole %d mixed %d unreadable %d\n", kills, kills - mixed - unreadable, mixed, unreadable);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    bool separate = false, loop = false;
    Shard shard;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--shard" && i + 1 < argc &&
            (std::sscanf(argv[i + 1], "%d/%d", &shard.index, &shard.count) != 2 || shard.count < 1 ||
             shard.index < 0 || shard.index >= shard.count)) {
            std::fprintf(stderr, "--shard takes I/K with 0 <= I < K, not %s\n", argv[i + 1]);
            return 2;
        }
        separate = separate || a == "--separate";
        loop = loop || a == "--loop";
        if ((a == "--kill-at" || a == "--fail-at") && i + 1 < argc) {
            g_stepAt = std::atoi(argv[i + 1]);
            g_failStep = a == "--fail-at";
        }
    }
    std::error_code ec;
    g_self = fs::read_symlink("/proc/self/exe", ec).string();
    if (argc >= 4)
        g_designer = fs::absolute(argv[2]).string();
    const std::string folder = argc >= 4 ? fs::absolute(argv[3]).string() : std::string();
    if (mode == "save" && argc >= 5)
        return Save(g_designer, folder, loop ? 0 : std::atol(argv[4]), separate);
    if (mode == "open" && argc >= 4)
        return Open(g_designer, folder);
    if (mode == "check" && argc >= 4)
        return Check(folder, shard);
    if (mode == "run" && argc >= 6)
        return Run(folder, std::atoi(argv[4]), static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)), separate);
    std::fprintf(stderr,
                 "usage: zt-savekill check <Designer folder> <scratch folder> [--shard I/K]\n"
                 "       zt-savekill run <Designer folder> <scratch folder> <kills> <seed> [--separate]\n");
    return 2;
}
