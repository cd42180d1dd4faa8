// What a script saves reopens as saved, against the program itself started through activation (and the
// simulator for tuning): text from files that is not UTF-8 still gets an answer, edits the files could not
// hold are refused, nothing changes the system while the user's message box is up, and seeded random
// sessions of edits, saves, closes and opens: every save that answered success reopens in a fresh program
// (from the files as that save left them) equal to what the interface reported when it answered, and
// every save that answered failure, some of them made to fail, left every file as it was.
//
// ZT_SAVES_SESSIONS sets how many random sessions run (default 120), ZT_SAVES_SEED the first seed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>

#include "platform/services/automationctx.h"
#include "ztapp/automation/automationbusy.h"
#include "ztapp/automation/tests/programtest.h"

namespace {

using namespace std::chrono_literals;
using zt::bustest::AutomationClient;
using zt::bustest::PrivateSessionBus;
using zt::bustest::ProgramInstallation;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Doubles = std::vector<double>;
using I2 = std::int16_t;
using I4 = std::int32_t;
using U1 = std::uint8_t;

// 1,048,576, the edge of the coordinates a layout takes. The range is not symmetric: the edits
// test below expects -1,048,576 to be accepted, but 1,048,576 and -1,048,577 to be refused.
constexpr int kMaxCoordinate = 1 << 20;

// Binary mode and stream buffer iterators keep each byte, whitespace included. A file that cannot
// be opened gives an empty string and no error, so callers that must tell the two apart have to
// check for the file first, as FailingSave does.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content. The stream is a temporary, so it is flushed and closed by the end of
// the statement, and the program can read the file as soon as this returns. The path is followed
// if it is a symbolic link.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Walks the text one sequence at a time: the lead byte gives the length, and the bytes after it
// must be continuation bytes. This tests the structure, not which code point results.
bool ValidUtf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The shifts compare the lead bits: 110 for two bytes, 1110 for three, 11110 for four.
        // 0xEF >> 4 is 14, so three bytes; 0xFF >> 3 is 31 and matches nothing, so n is 0 and the
        // text is refused, as it is for a stray continuation byte.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // index past it.
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += n;
    }
    return true;
}

// Gives each test its own installation, with a private bus and a registered program, and a client
// that is made on first use. Restart lets a test look at its files through a new process, which
// can know only what was written to disk.
class SavesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        install = std::make_unique<ProgramInstallation>();
        // A fatal failure in SetUp keeps the test body from running, so no test calls a program
        // that could not be activated.
        ASSERT_TRUE(install->bus->Running());
        ASSERT_TRUE(install->Register());
    }
    void TearDown() override
    {
        // The client goes first, while the program and the bus it talks to still exist; the
        // installation, which holds the bus, goes last.
        client.reset();
        ProgramInstallation::StopProgram();
        install.reset();
    }
    // The first call starts the program through activation.
    AutomationClient& Zt()
    {
        // Made late so that a test can prepare its files before a program runs, and made again
        // after Restart has dropped the old one.
        if (!client)
            client = std::make_unique<AutomationClient>();
        return *client;
    }
    // The program ends; the next call starts a fresh one.
    void Restart()
    {
        // This destroys the client, so a reference taken from Zt() earlier dangles from here on;
        // callers must fetch a new one.
        client.reset();
        ProgramInstallation::StopProgram();
    }
    // A copy of the sample system in a folder of its own.
    std::string SampleCopy(const std::string& folder)
    {
        fs::create_directories(folder);
        // Takes the regular files at the top of the folder and no subfolders. Overwriting lets a
        // folder that already has a copy be set back to the sample's content.
        for (const auto& f : fs::directory_iterator(install->folder + "/systems"))
            if (f.is_regular_file())
                fs::copy_file(f.path(), folder + "/" + f.path().filename().string(),
                              fs::copy_options::overwrite_existing);
        return folder + "/SampleSystem.zts";
    }

    // Declared before the client so that, by reverse order of destruction, it also outlives it
    // when TearDown has not reset them.
    std::unique_ptr<ProgramInstallation> install;
    std::unique_ptr<AutomationClient> client;
};

// ---- text that is not UTF-8 -----------------------------------------------------------------------

TEST_F(SavesTest, ModuleTextThatIsNotUtf8IsAnsweredWithItsBadBytesReplaced)
{
    const std::string system = SampleCopy(install->folder + "/latin");
    const std::string layoutPath = install->folder + "/latin/SampleSystem.ztl";
    std::string layout = ReadBytes(layoutPath);
    // One byte replaces one byte, so the text stays 11 bytes long and the length byte before it in
    // the layout remains right. 0xFF can occur nowhere in valid UTF-8. The escape ends by itself,
    // since the o after it is no hex digit.
    const std::string from = "MeterSource", to = "Meter\xFFource";
    std::size_t at = 0;
    int replaced = 0;
    // The class name where the layout keeps it as a string of its own (its length byte just before it);
    // file names that contain it are left alone.
    while ((at = layout.find(from, at)) != std::string::npos) {
        // The byte before must be 11, the length of the name, and the byte after must not be the
        // dot of a file name. At the very end of the text, indexing at size() yields a null
        // character, so the second test needs no bound.
        if (at > 0 && layout[at - 1] == char(from.size()) && layout[at + from.size()] != '.') {
            layout.replace(at, from.size(), to);
            ++replaced;
        }
        at += from.size();
    }
    // If the sample held no such class name, the rest would run on an unchanged layout and show
    // nothing about bad bytes.
    ASSERT_GT(replaced, 0);
    WriteBytes(layoutPath, layout);

    AutomationClient& zt = Zt();
    ASSERT_EQ(zt.Hr("OpenSystem", system), S_OK);
    const auto [countHr, count] = zt.Call<I4>("GetModuleCount");
    ASSERT_EQ(countHr, S_OK);
    bool sawReplacement = false;
    for (I4 i = 0; i < count; ++i) {
        // Every answer arrives (a reply the bus refuses would throw here).
        const auto info =
            zt.Call<std::string, std::string, std::string, I2, std::string, I4, I4, I4, I4>("GetModuleInfoByIndex", i);
        EXPECT_EQ(std::get<0>(info), S_OK) << i;
        const std::string& instance = std::get<1>(info);
        const std::string& cls = std::get<2>(info);
        EXPECT_TRUE(ValidUtf8(instance) && ValidUtf8(cls) && ValidUtf8(std::get<3>(info))) << i;
        // The instance name goes back just as it was received, so the text the program answers
        // with must also work as a key to the same module.
        const auto byName = zt.Call<std::string, std::string, I2, std::string, I4, I4, I4, I4>("GetModuleInfoByName", instance);
        EXPECT_EQ(std::get<0>(byName), S_OK) << instance;
        EXPECT_EQ(std::get<1>(byName), cls);
        // U+FFFD is EF BF BD in UTF-8, so the single bad byte comes back as three and the name is
        // 13 bytes long.
        if (cls == "Meter\xEF\xBF\xBDource")
            sawReplacement = true;
    }
    EXPECT_TRUE(sawReplacement) << "the class name arrives with U+FFFD in place of the bad byte";
}

// ---- edits the files could not hold ---------------------------------------------------------------

TEST_F(SavesTest, EditsTheFilesCouldNotHoldAreRefusedAndWhatIsAcceptedReopens)
{
    const std::string system = SampleCopy(install->folder + "/edges");
    AutomationClient& zt = Zt();
    ASSERT_EQ(zt.Hr("OpenSystem", system), S_OK);
    struct Place {
        I4 x, y;
        bool accepted;
    };
    // Both sides of the limit: 1,048,576 and -1,048,577 are refused, -1,048,576 and 1,046,576 are
    // taken, and the two ends of the 32-bit range are refused. The smallest int is written as a
    // subtraction because 2147483648 does not fit an int before the minus sign is applied.
    const Place places[] = {
        {kMaxCoordinate, 0, false},       {0, -kMaxCoordinate - 1, false},  {-kMaxCoordinate, 0, true},
        {kMaxCoordinate - 2000, kMaxCoordinate - 2000, true},               {2147483647, 2147483647, false},
        {-2147483647 - 1, 0, false},
    };
    Strings added;
    for (const Place& p : places) {
        const auto [hr, name, index] = zt.Call<std::string, I4>("AddModuleToLayout", I2(0), std::string("Gain"), p.x, p.y);
        EXPECT_EQ(hr, p.accepted ? S_OK : ZT_E_INVALID_PARAM) << p.x << "," << p.y;
        // The program chooses the instance name, so the answered one is kept for finding the
        // module again after the restart.
        if (hr == S_OK)
            added.push_back(name);
    }
    // 251 characters is the longest preset name accepted; 252 and 300 are refused. The list of
    // modules given to CreatePreset ends each name with a tab, even a single one.
    const std::string longest(251, 'L');
    EXPECT_EQ(zt.Hr("CreatePreset", I2(0), std::string("MixL\t"), U1(0), U1(0), longest), S_OK);
    EXPECT_EQ(zt.Hr("CreatePreset", I2(0), std::string("MixL\t"), U1(0), U1(0), longest + "L"), ZT_E_INVALID_PARAM);
    EXPECT_EQ(zt.Hr("CreatePreset", I2(0), std::string("MixL\t"), U1(0), U1(0), std::string(300, 'P')),
              ZT_E_INVALID_PARAM);
    // An empty path saves to the file that is open. Refused edits must not have left anything
    // behind that makes this save fail.
    ASSERT_EQ(zt.Hr("SaveSystem", std::string(), U1(1)), S_OK);

    Restart();
    // From here on zt refers to a destroyed client, so the checks go through this one.
    AutomationClient& fresh = Zt();
    ASSERT_EQ(fresh.Hr("OpenSystem", system), S_OK);
    for (const std::string& name : added)
        EXPECT_EQ(std::get<0>(fresh.Call<I4, I4>("GetModuleOnScreenLocation", I2(0), name)), S_OK) << name;
    const auto [listHr, list] = fresh.Call<std::string>("GetPresetList", I2(0));
    EXPECT_EQ(listHr, S_OK);
    // With the tab that ends an entry included, a name that was cut short or made longer at its
    // end does not match.
    EXPECT_NE(list.find(longest + "\t"), std::string::npos);
}

// ---- the user's message box ------------------------------------------------------------------------

TEST_F(SavesTest, NothingChangesTheSystemWhileTheUsersErrorBoxIsUp)
{
    const std::string intact = SampleCopy(install->folder + "/intact");
    // Taken before the program starts, so a write at any moment while the box is up would show in
    // the comparison at the end.
    const std::string layoutBefore = ReadBytes(install->folder + "/intact/SampleSystem.ztl");
    const std::string broken = install->folder + "/intact/Broken.zts";
    WriteBytes(broken, "not a system file");

    // The user starts the program on the broken file: "Error opening the Zenthra System" stays up.
    pid_t user = -1;
    // The argument vector needs pointers to non-const char, hence a string of its own rather than
    // a literal.
    std::string nosplash = "/nosp";
    std::vector<char*> argv = {install->program.data(), nosplash.data(), const_cast<char*>(broken.c_str()), nullptr};
    // Spawned directly, not through activation, because the broken file has to be on its command
    // line. Passing environ gives it the environment of the test.
    ASSERT_EQ(posix_spawn(&user, install->program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Ends the spawned program however the test returns, including from a failed ASSERT, and reaps
    // it so that no zombie stays behind. It runs before TearDown, which closes the client and the
    // installation.
    struct Ender {
        pid_t pid;
        ~Ender()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } ender{user};
    const auto until = std::chrono::steady_clock::now() + 30s;
    std::int32_t probe = S_OK;
    while (std::chrono::steady_clock::now() < until) {
        // The order matters: a call made while nobody owns the name would have activation start a
        // second program, without the box. Once the name is owned, the probe is repeated until it
        // answers busy, since the program can own its name before the box is up.
        if (PrivateSessionBus::HasOwner(kZtAutomationBusName) && (probe = Zt().Hr("SetActiveLayout", I2(0))) == ZT_E_BUSY)
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(probe, ZT_E_BUSY) << "the box never came up";

    // Changes, opens, closes and saves wait for the user; reads are answered.
    AutomationClient& zt = Zt();
    // Names the intact system as the target, so a save that went through would replace its files
    // with the state of a program that failed to open anything. The layout's bytes are compared
    // below.
    EXPECT_EQ(zt.Hr("SaveSystem", install->folder + "/intact/SampleSystem.zts", U1(1)), ZT_E_BUSY);
    EXPECT_EQ(zt.Hr("SaveSystem", std::string(), U1(1)), ZT_E_BUSY);
    EXPECT_EQ(zt.Hr("OpenSystem", intact), ZT_E_BUSY);
    EXPECT_EQ(zt.Hr("CloseSystem"), ZT_E_BUSY);
    EXPECT_EQ(zt.Hr("CreateSystem"), ZT_E_BUSY);
    EXPECT_EQ(std::get<0>(zt.Call<std::string, I4>("AddModuleToLayout", I2(0), std::string("Gain"), I4(0), I4(0))),
              ZT_E_BUSY);
    EXPECT_EQ((zt.Call<std::string>("GetErrorDescription", I4(ZT_E_BUSY))),
              (std::tuple<I4, std::string>(
                  S_OK, "Error : Zenthra is busy with a dialog or a file operation; retry the call later")));
    EXPECT_EQ(ReadBytes(install->folder + "/intact/SampleSystem.ztl"), layoutBefore);
    // A save under the name of the broken file would have made this layout next to it.
    EXPECT_FALSE(fs::exists(install->folder + "/intact/Broken.ztl"));
}

// ---- seeded random sessions ------------------------------------------------------------------------

// Everything the interface reports about the open system, one line per answer.
Strings Observe(AutomationClient& zt)
{
    // Lines are made in a fixed order and compared by position. Each answer's result code is part
    // of its line, so a call that fails after reopening but not before counts as a difference,
    // too.
    Strings out;
    auto add = [&out](std::string s) { out.push_back(std::move(s)); };
    auto num = [](double v) {
        char b[40];
        // 17 significant digits tell any two different doubles apart, so equal text means equal
        // values: 0.1 becomes 0.10000000000000001. Fewer digits could hide a value that changed
        // slightly in the file.
        std::snprintf(b, sizeof b, "%.17g", v);
        return std::string(b);
    };
    {
        // Folder, mode and file are unpacked because the answer carries them, but they stay out of
        // the line; just the result, the name and the platform are compared.
        const auto [hr, name, folder, mode, platform, file] = zt.Call<std::string, std::string, I2, std::string, std::string>("GetSystemInfo");
        add("system " + std::to_string(hr) + " " + name + " " + platform);
    }
    {
        const auto [hr, name, rates] = zt.Call<std::string, Doubles>("GetLayoutInfo", I2(0));
        std::string r;
        for (double d : rates) r += num(d) + ",";
        add("layout " + std::to_string(hr) + " " + name + " " + r);
    }
    for (I2 id : {I2(1), I2(2)}) {
        const auto [hr, v] = zt.Call<double>("GetEnvVariable", id);
        add("env " + std::to_string(id) + " " + std::to_string(hr) + " " + num(v));
    }
    const auto [countHr, count] = zt.Call<I4>("GetModuleCount");
    add("modules " + std::to_string(countHr) + " " + std::to_string(count));
    for (I4 i = 0; i < count; ++i) {
        const auto [hr, inst, cls, label, status, version, settable, visible, ins, outs] =
            zt.Call<std::string, std::string, std::string, I2, std::string, I4, I4, I4, I4>("GetModuleInfoByIndex", i);
        add("module " + std::to_string(i) + " " + std::to_string(hr) + " " + inst + " " + cls + " " + label + " " +
            std::to_string(status) + " " + version + " " + std::to_string(settable) + " " + std::to_string(visible) +
            " " + std::to_string(ins) + " " + std::to_string(outs));
        const auto [locHr, x, y] = zt.Call<I4, I4>("GetModuleOnScreenLocation", I2(0), inst);
        add("  at " + std::to_string(locHr) + " " + std::to_string(x) + "," + std::to_string(y));
        // Summed over the output groups to know which pins to ask about: groups of 2 and 1 pins
        // give pins 0 to 2 in the wiring loop, which stops at 64.
        int outputPins = 0;
        // Inputs first, then outputs. The same flag picks the method, the group count and the
        // label in the line.
        for (int input = 1; input >= 0; --input)
            for (I4 g = 0; g < (input ? ins : outs); ++g) {
                const auto [gHr, gName, pins, type, lo, hi, fixed] = zt.Call<std::string, I4, I4, I4, I4, U1>(
                    input ? "GetModuleInputGroupInfo" : "GetModuleOutputGroupInfo", inst, g);
                add("  group " + std::to_string(input) + " " + std::to_string(gHr) + " " + gName + " " +
                    std::to_string(pins) + " " + std::to_string(type) + " " + std::to_string(lo) + ".." +
                    std::to_string(hi) + " " + std::to_string(fixed));
                if (!input && gHr == S_OK)
                    outputPins += pins;
            }
        for (I2 pin = 0; pin < outputPins && pin < 64; ++pin) {
            const auto [wHr, n, names, pins] = zt.Call<I2, Strings, std::vector<I2>>("GetModuleWiringInfo", I2(0), inst, pin);
            std::string w;
            for (std::size_t k = 0; k < names.size(); ++k)
                w += names[k] + ":" + (k < pins.size() ? std::to_string(pins[k]) : "?") + " ";
            add("  wire " + std::to_string(pin) + " " + std::to_string(wHr) + " " + w);
        }
        for (I4 v = 0; v < settable; ++v) {
            const auto [vHr, vName, type, lo, hi] = zt.Call<std::string, I4, double, double>("GetVariableInfoByIndex", inst, v, U1(1));
            std::string line = "  var " + std::to_string(vHr) + " " + vName + " " + std::to_string(type) + " " +
                               num(lo) + " " + num(hi);
            const auto [sizeHr, size] = zt.Call<I4>("GetVariableArraySize", inst, vName);
            // A failed size or a size of 0 means the variable is no array, and it is read as a
            // single value below.
            if (sizeHr == S_OK && size > 0) {
                const auto [aHr, values] = zt.Call<Doubles>("GetVariableArray", inst, vName, I4(0), size, U1(1), U1(0));
                line += " [" + std::to_string(aHr);
                for (double d : values) line += " " + num(d);
                line += "]";
            } else {
                // Flag 1 is the one the random sessions pass when they edit design values; their
                // tuning step writes to the target with 0. Observing with 1 lets a save made while
                // tuning be compared with the same system reopened.
                const auto [gHr, value] = zt.Call<double>("GetVariableValue", inst, vName, U1(1));
                line += " = " + std::to_string(gHr) + " " + num(value);
            }
            add(line);
        }
    }
    const auto [pHr, list] = zt.Call<std::string>("GetPresetList", I2(0));
    add("presets " + std::to_string(pHr) + " " + list);
    std::size_t start = 0;
    // Each name ends with a tab, so "A\tB\t" gives A and B and an empty list gives nothing. Text
    // after the last tab would not be taken as a name.
    for (std::size_t tab; (tab = list.find('\t', start)) != std::string::npos; start = tab + 1) {
        const std::string name = list.substr(start, tab - start);
        const auto [aHr, isDefault, inBuild] = zt.Call<U1, U1>("GetPresetAttributes", I2(0), name);
        add("  preset " + name + " " + std::to_string(aHr) + " " + std::to_string(isDefault) + " " +
            std::to_string(inBuild));
    }
    return out;
}

// The first difference between two observations, or "".
std::string FirstDifference(const Strings& saved, const Strings& reopened)
{
    // Runs to the longer of the two, so lines missing from the end of either one are reported
    // against "(none)".
    for (std::size_t i = 0; i < std::max(saved.size(), reopened.size()); ++i) {
        const std::string a = i < saved.size() ? saved[i] : "(none)";
        const std::string b = i < reopened.size() ? reopened[i] : "(none)";
        if (a != b)
            return "line " + std::to_string(i) + ":\n  saved:    " + a + "\n  reopened: " + b;
    }
    return {};
}

// Every file under a folder with its bytes; a symbolic link as where it leads.
using Files = std::map<std::string, std::string>;

// Serves as a snapshot to compare before and after a save. Folders themselves are not recorded, so
// one that is new and empty makes no difference.
Files FilesUnder(const std::string& root)
{
    Files files;
    for (const auto& f : fs::recursive_directory_iterator(root)) {
        // Asked first because is_regular_file follows links: a link to a file would otherwise be
        // stored as that file's bytes, and replacing the link by a plain copy would go unnoticed.
        if (f.is_symlink())
            files[f.path().string()] = "-> " + fs::read_symlink(f.path()).string();
        else if (f.is_regular_file())
            files[f.path().string()] = ReadBytes(f.path().string());
    }
    return files;
}

// The first file that differs, or "".
std::string FirstDifference(const Files& before, const Files& after)
{
    for (const auto& [path, bytes] : before) {
        const auto it = after.find(path);
        if (it == after.end())
            return path + " is gone";
        if (it->second != bytes)
            return path + " was changed";
    }
    // The first loop visits the paths known before, so files that were added, such as a leftover
    // temporary file, need this second pass.
    for (const auto& [path, bytes] : after)
        if (!before.count(path))
            return path + " is new";
    return {};
}

// A save that answered success: the system file, what the interface reported then, and a copy of the
// session's folder as the save left it.
struct SavedSystem {
    std::string path;
    Strings view;
    // Not opened in place: path points into the session's root, so the copy has to be put back
    // there before the system is opened.
    std::string copy;
};

// One random session on one system: the steps it took and the saves that answered success. Every file
// it writes is under root.
struct Session {
    std::uint32_t seed = 0;
    // folder lies inside root, and copies must lie outside it. Otherwise the copies would show up
    // in the snapshots of root, and copying root would copy them again.
    std::string root, folder, copies;
    std::vector<std::string> steps;
    std::vector<SavedSystem> saves;
    int failedSaves = 0, refusedEdits = 0;
    // Empty while all is well. The first text set here stops the session's steps and the reopening
    // of its saves.
    std::string failure;
};

// Plays one session against a running program and records the result in the Session it refers to.
// All choices come from one generator seeded with the session's seed, so a seed repeats its steps
// as long as the program answers alike; adding or removing a draw anywhere changes what the
// existing seeds do.
class Sessions {
public:
    Sessions(AutomationClient& zt, Session& s, bool simulator) : m_zt(zt), m_s(s), m_rng(s.seed), m_sim(simulator) {}

    void Run(const std::string& system, int steps)
    {
        m_current = system;
        Note("open", m_zt.Hr("OpenSystem", system));
        for (int i = 0; i < steps && m_s.failure.empty(); ++i)
            Step();
        // The next session uses the same program, so this one goes back to design mode and closes
        // its system, even after a failure.
        m_zt.Hr("SetToolMode", I2(1));
        m_zt.Hr("CloseSystem");
    }

private:
    // Gives 0 to n - 1. For an empty choice it returns 0 without a draw, so callers that index
    // with it must rule out an empty list first.
    int Pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_rng); }
    void Note(const std::string& what, std::int32_t hr)
    {
        char b[16];
        std::snprintf(b, sizeof b, " -> %08X", static_cast<unsigned>(hr));
        m_s.steps.push_back(what + b);
        // These two codes count as refusals of an edit. Other failures are logged but not counted,
        // and none of them ends the session, because a random edit may well be impossible.
        if (hr == ZT_E_INVALID_PARAM || hr == ZT_E_TOOL_MODE)
            ++m_s.refusedEdits;
    }
    Strings Instances()
    {
        Strings names;
        const auto [hr, count] = m_zt.Call<I4>("GetModuleCount");
        for (I4 i = 0; hr == S_OK && i < count; ++i)
            names.push_back(std::get<1>(
                m_zt.Call<std::string, std::string, std::string, I2, std::string, I4, I4, I4, I4>("GetModuleInfoByIndex", i)));
        return names;
    }
    std::string AnyInstance()
    {
        const Strings names = Instances();
        // With no modules left, the steps go on with the name "None", which gives the program an
        // instance to look up that need not exist.
        return names.empty() ? std::string("None") : names[static_cast<std::size_t>(Pick(static_cast<int>(names.size())))];
    }
    Strings Presets()
    {
        const auto [hr, list] = m_zt.Call<std::string>("GetPresetList", I2(0));
        Strings names;
        std::size_t start = 0;
        for (std::size_t tab; (tab = list.find('\t', start)) != std::string::npos; start = tab + 1)
            names.push_back(list.substr(start, tab - start));
        return names;
    }
    I4 Coordinate()
    {
        // Cases 0 to 2 gather at the limits: 1,048,177 to 1,048,576, then -1,048,576 to
        // -1,048,177, then 1,048,576 to 1,048,578 with either sign. The other half of the draws
        // are ordinary places from 0 to 2,999.
        switch (Pick(6)) {
        case 0: return kMaxCoordinate - Pick(400);
        case 1: return -kMaxCoordinate + Pick(400);
        case 2: return (Chance(0.5) ? 1 : -1) * (kMaxCoordinate + Pick(3));
        default: return Pick(3000);
        }
    }
    // The settable variables of an instance: name and whether it is an array.
    std::vector<std::pair<std::string, I4>> Variables(const std::string& inst)
    {
        std::vector<std::pair<std::string, I4>> vars;
        const auto info = m_zt.Call<std::string, std::string, I2, std::string, I4, I4, I4, I4>("GetModuleInfoByName", inst);
        // Element 5 is the settable count here. The answer by index also carries the instance
        // name, which would move it to 6.
        for (I4 v = 0; v < std::get<5>(info); ++v) {
            const auto [hr, name, type, lo, hi] = m_zt.Call<std::string, I4, double, double>("GetVariableInfoByIndex", inst, v, U1(1));
            if (hr == S_OK) {
                const auto [sHr, size] = m_zt.Call<I4>("GetVariableArraySize", inst, name);
                // 0 stands for a variable that is no array; the steps use that to choose between
                // setting a value and setting an element.
                vars.emplace_back(name, sHr == S_OK ? size : 0);
            }
        }
        return vars;
    }
    double Value()
    {
        // Whole numbers from -4 to 4; multiples of 1/256 up to 3.90625, which a float holds
        // exactly; values far too large for common ranges; and, for two draws in five, thousandths
        // below 1, most of which have no exact binary form and so show any rounding between memory
        // and file.
        switch (Pick(5)) {
        case 0: return Pick(9) - 4;
        case 1: return (Pick(2001) - 1000) / 256.0;
        case 2: return Chance(0.5) ? 1e30 : -1e30;
        default: return Pick(1000) / 1000.0;
        }
    }
    // SaveSystem to path ("" for the current file). Success keeps what was saved for the fresh program;
    // a failure must have left every file as it was.
    std::int32_t Save(const std::string& what, const std::string& path)
    {
        // Taken before the call, since a failed save is judged by comparing the folder with this.
        const Files before = FilesUnder(m_s.root);
        const std::int32_t hr = m_zt.Hr("SaveSystem", path, U1(1));
        Note(what, hr);
        if (hr == S_OK) {
            // m_current is still the old file at this point; the caller moves it after a
            // successful Save As.
            const std::string system = path.empty() ? m_current : path;
            const std::string copy = m_s.copies + "/" + std::to_string(m_s.saves.size());
            // Links are copied as links, not as the files they lead to. The copy is needed because
            // later steps may save over the same path.
            fs::copy(m_s.root, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            // Observed right after the save, before another edit can change what the program
            // reports.
            m_s.saves.push_back({system, Observe(m_zt), copy});
        } else {
            ++m_s.failedSaves;
            if (const std::string d = FirstDifference(before, FilesUnder(m_s.root)); !d.empty())
                m_s.failure = "a save that answered failure changed the files: " + d;
        }
        return hr;
    }
    // A save that cannot succeed: a file of the system read-only, or its inspector preset file a link
    // out of its folder.
    void FailingSave()
    {
        // Drops the four characters of the extension to reach the files beside it, so m_current
        // has to end in .zts, as each path of a session does.
        const std::string base = m_current.substr(0, m_current.size() - std::string(".zts").size());
        const int kind = Pick(3);
        const std::string file = base + (kind == 0 ? ".zts" : kind == 1 ? ".ztl" : ".ips");
        std::error_code ec;
        const bool existed = fs::exists(file, ec);
        const std::string bytes = existed ? ReadBytes(file) : std::string();
        if (kind < 2) {
            if (!existed)
                return;
            fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        } else {
            fs::remove(file, ec);
            // The link leads to the notes at the top of root. They are part of the snapshot in
            // Save, so a program that wrote through the link would be caught by their changed
            // bytes.
            fs::create_symlink(m_s.root + "/notes.txt", file);
        }
        const std::string what = kind < 2 ? "read-only " + file.substr(base.size()) : "link out .ips";
        if (Save("save, " + what, "") == S_OK)
            m_s.failure = "a save answered success though its " + what + " could not be written";
        if (kind < 2) {
            // The file is made writable again, or later ordinary saves would fail for this reason.
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
        } else {
            // The link must go before the old bytes are written back; writing through it would put
            // them into the notes. If there was no preset file before, none is left.
            fs::remove(file);
            if (existed)
                WriteBytes(file, bytes);
        }
    }

    void Step()
    {
        // Each number has one chance in 21. Two labels on a step double its chance, and 20 goes to
        // the default.
        switch (Pick(21)) {
        case 0:
        case 1: {   // add, sometimes at the edges of what a layout holds
            static const char* classes[] = {"Gain", "Mixer", "Delay", "Biquad", "MeterSource"};
            // Drawn into variables first so that the log and the call show the same numbers.
            const I4 x = Coordinate(), y = Coordinate();
            const std::string cls = classes[Pick(5)];
            Note("add " + cls + " " + std::to_string(x) + "," + std::to_string(y),
                 std::get<0>(m_zt.Call<std::string, I4>("AddModuleToLayout", I2(0), cls, x, y)));
            break;
        }
        case 2: {
            const auto [hr, count] = m_zt.Call<I4>("GetModuleCount");
            if (count > 0) {
                const I4 index = Pick(count);
                Note("remove " + std::to_string(index), m_zt.Hr("RemoveModuleFromLayout", I2(0), index));
            }
            break;
        }
        case 3: {   // rename, now and then to what no C name is
            const std::string from = AnyInstance();
            // A name may not start with a digit. R0 to R999 is a small range on purpose of the
            // draw, so a name already in the layout can come up as well.
            const std::string to = Chance(0.1) ? std::string("9bad") : "R" + std::to_string(m_rng() % 1000);
            Note("rename " + from + " " + to, m_zt.Hr("SetModuleInstanceName", I2(0), from, to));
            break;
        }
        case 4:
        case 5: {
            const std::string dst = AnyInstance(), src = AnyInstance();
            // The pins are drawn without asking whether the modules have them, so some wires are
            // refused and must leave the system fit to be saved.
            const I2 dp = static_cast<I2>(Pick(3)), sp = static_cast<I2>(Pick(2));
            const bool wire = Chance(0.75);
            Note(std::string(wire ? "wire " : "unwire ") + src + ":" + std::to_string(sp) + " " + dst + ":" + std::to_string(dp),
                 m_zt.Hr(wire ? "WireModulesInLayout" : "UnwireModuleInLayout", I2(0), dst, dp, src, sp));
            break;
        }
        case 6: {
            const std::string inst = AnyInstance();
            const I2 n = static_cast<I2>(Pick(10));
            Note("pins " + inst + " " + std::to_string(n),
                 m_zt.Hr("SetModuleIOPinCount", I2(0), inst, I2(0), n, I2(0), I2(-1), I2(0), I2(0)));
            break;
        }
        case 7:
        case 8: {   // a range or a design value
            const std::string inst = AnyInstance();
            const auto vars = Variables(inst);
            if (vars.empty())
                break;
            const auto& [var, size] = vars[static_cast<std::size_t>(Pick(static_cast<int>(vars.size())))];
            if (Chance(0.4)) {
                const double a = Value(), b = Value();
                // Ordered so that the lower bound is never above the upper one; both may be equal.
                Note("range " + inst + "." + var, m_zt.Hr("SetVariableRange", inst, var, std::min(a, b), std::max(a, b)));
            } else if (size > 0) {
                Note("element " + inst + "." + var,
                     m_zt.Hr("SetVariableArrayElement", inst, var, Value(), I4(Pick(size)), U1(1)));
            } else {
                Note("value " + inst + "." + var, m_zt.Hr("SetVariableValue", inst, var, Value(), U1(1)));
            }
            break;
        }
        case 9: {
            const std::string inst = AnyInstance();
            const I2 status = static_cast<I2>(Pick(4));
            Note("status " + inst + " " + std::to_string(status), m_zt.Hr("SetModuleStatus", inst, status));
            break;
        }
        case 10:
        case 11: {   // capture, now and then under the longest names a preset file can have, and longer
            std::string list;
            // Each name is followed by a tab. When no module is drawn the list is empty, and that
            // is sent too.
            for (const std::string& n : Instances())
                if (Chance(0.4))
                    list += n + "\t";
            std::string name = "P" + std::to_string(Pick(4));
            // Lengths 250 to 253 lie around the limit of 251, so about half of these names are too
            // long.
            if (Chance(0.1))
                name = std::string(static_cast<std::size_t>(250 + Pick(4)), 'N');
            Note("preset " + name.substr(0, 12) + " " + std::to_string(name.size()),
                 m_zt.Hr("CreatePreset", I2(0), list, U1(Chance(0.3)), U1(Chance(0.5)), name));
            break;
        }
        case 12: {
            const Strings presets = Presets();
            if (presets.empty())
                break;
            const std::string& p = presets[static_cast<std::size_t>(Pick(static_cast<int>(presets.size())))];
            if (Chance(0.5))
                Note("apply " + p.substr(0, 12), m_zt.Hr("ApplyPreset", I2(0), p));
            else
                Note("attributes " + p.substr(0, 12),
                     m_zt.Hr("SetPresetAttributes", I2(0), p, U1(Chance(0.5)), U1(Chance(0.5))));
            break;
        }
        case 13: {   // tuning mode entered, a value written to the target, left
            // Without the simulator there is no target, so the step does nothing; the same seed
            // then takes a different course than with it.
            if (!m_sim)
                break;
            const std::int32_t hr = m_zt.Hr("SetToolMode", I2(3));
            Note("tuning", hr);
            if (hr == S_OK) {
                const std::string inst = AnyInstance();
                for (const auto& [var, size] : Variables(inst))
                    if (size == 0) {
                        Note("target " + inst + "." + var, m_zt.Hr("SetVariableValue", inst, var, Value(), U1(0)));
                        break;
                    }
                // Observe runs while tuning here, yet the view must match the system when a fresh
                // program opens it.
                if (Chance(0.3))
                    Save("save (tuning)", "");   // saved while tuning
                // Back to design mode before the next step, so edits are not refused just because
                // tuning was left on.
                Note("design", m_zt.Hr("SetToolMode", I2(1)));
            }
            break;
        }
        case 14:
        case 15:
            Save("save", "");
            break;
        case 16:
        case 17: {   // Save As into another folder: a sibling, a deeper one, an unrelated one
            // From root/a/b these lead to root/a/sibling1, root/a/b/deeper1/more and
            // root/elsewhere1/x, for example. All stay under root, where the snapshots and copies
            // see them; a place further up would escape both.
            static const char* places[] = {"/../sibling%d", "/deeper%d/more", "/../../elsewhere%d/x"};
            char rel[64];
            std::snprintf(rel, sizeof rel, places[Pick(3)], Pick(3));
            // Removes the dot-dot parts although the folder may not exist yet, so the path
            // recorded for the save is a plain one.
            const std::string folder = fs::weakly_canonical(m_s.folder + rel).string();
            fs::create_directories(folder);
            // Three names for each folder, so a session can save over a system it wrote earlier.
            const std::string path = folder + "/S" + std::to_string(m_s.seed) + "_" + std::to_string(Pick(3)) + ".zts";
            // After a success the program's current file is the new one, and m_current has to
            // follow; after a failure it must stay.
            if (Save("save as " + path.substr(m_s.folder.size() > 40 ? m_s.folder.size() - 40 : 0), path) == S_OK)
                m_current = path;
            break;
        }
        case 18: {   // close and open what was saved last: it is what the save reported
            m_zt.Hr("SetToolMode", I2(1));
            Note("close", m_zt.Hr("CloseSystem"));
            if (!m_s.saves.empty()) {
                // The last save is the one whose files are sure to be on disk as recorded; an
                // earlier one may have been overwritten since. Edits made after it are dropped by
                // the close and must not appear.
                const SavedSystem& last = m_s.saves.back();
                const std::int32_t hr = m_zt.Hr("OpenSystem", last.path);
                Note("open saved", hr);
                m_current = last.path;
                if (hr != S_OK)
                    m_s.failure = "the system saved last does not open";
                else if (const std::string d = FirstDifference(last.view, Observe(m_zt)); !d.empty())
                    m_s.failure = "reopened in the same program, it differs at " + d;
            } else {
                Note("open", m_zt.Hr("OpenSystem", m_current));
            }
            break;
        }
        case 19:
            FailingSave();
            break;
        default: {   // a variable's design value again (the most common edit)
            const std::string inst = AnyInstance();
            // Each single value is taken with a chance of one half until one is: the first with
            // 1/2, the second with 1/4. It can end with none set.
            for (const auto& [var, size] : Variables(inst))
                if (size == 0 && Chance(0.5)) {
                    Note("value " + inst + "." + var, m_zt.Hr("SetVariableValue", inst, var, Value(), U1(1)));
                    break;
                }
            break;
        }
        }
    }

    AutomationClient& m_zt;
    Session& m_s;
    std::mt19937 m_rng;
    bool m_sim;
    // The file the program has open, which an empty path saves to. It must change with each open
    // and each successful Save As, or Save records the wrong path and FailingSave blocks the wrong
    // file.
    std::string m_current;
};

int EnvInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    // An unset or empty variable gives the fallback. Text that is no number becomes 0 through
    // atoi, which as a session count runs none.
    return v && *v ? std::atoi(v) : fallback;
}

// A save of a folder that another program holds (here a user's flock on it, as another program's save
// holds it) waits a bounded time, then answers failure with a description that names the folder and
// why, every file as it was; the call does not wait for the holder. Once it lets go, the save is made.
TEST_F(SavesTest, ASaveOfAFolderAnotherProgramHoldsFailsAfterABoundedWait)
{
    const std::string folder = install->folder + "/held";
    const std::string system = SampleCopy(folder);
    AutomationClient& zt = Zt();
    ASSERT_EQ(zt.Hr("OpenSystem", system), S_OK);
    ASSERT_EQ(std::get<0>(zt.Call<std::string, I4>("AddModuleToLayout", I2(0), std::string("Gain"), I4(100), I4(100))),
              S_OK);
    // Taken after the module was added: the edit is so far in the program's memory, and the failed
    // save must not bring any of it to disk.
    const Files before = FilesUnder(folder);
    // A flock belongs to the open file description, which a child process would share;
    // close-on-exec keeps one from holding the lock after the close below.
    const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::int32_t hr = zt.Hr("SaveSystem", std::string(), U1(1));
    EXPECT_NE(hr, S_OK);
    // The description is asked for by the code the save answered, right after it.
    const auto [descHr, description] = zt.Call<std::string>("GetErrorDescription", I4(hr));
    EXPECT_NE(description.find("cannot save in " + fs::path(folder).lexically_normal().string() +
                               ": another save has held the folder's lock for 5 seconds"),
              std::string::npos)
        << description;
    EXPECT_EQ(FirstDifference(before, FilesUnder(folder)), "");
    ::close(held);
    // Closing the descriptor released the lock. The system is still open with its edit, so the
    // same call now succeeds without opening it again.
    EXPECT_EQ(zt.Hr("SaveSystem", std::string(), U1(1)), S_OK);
    // A difference shows that the pending edit was really written and not dropped by the earlier
    // failure.
    EXPECT_NE(FirstDifference(before, FilesUnder(folder)), "");
}

TEST_F(SavesTest, SeededSessionsReopenInAFreshProgramAsSaved)
{
    const int total = EnvInt("ZT_SAVES_SESSIONS", 120);
    const auto firstSeed = static_cast<std::uint32_t>(EnvInt("ZT_SAVES_SEED", 1));
    // 120 sessions make three programs of 40. Running many in one process also lets state left by
    // one session show up in the next.
    const int perProgram = 40, steps = 14;
    const bool simulator = install->StartSimulator({});
    EXPECT_TRUE(simulator) << "zt-sim did not start: tuning steps are left out";
    int sessions = 0, saves = 0, reopened = 0, failedSaves = 0, refused = 0, failures = 0;
    for (int batch = 0; batch * perProgram < total; ++batch) {
        std::vector<Session> run;
        // The last batch may be short: with 50 sessions, the first takes 0 to 39 and the second 40
        // to 49.
        for (int k = batch * perProgram; k < std::min(total, (batch + 1) * perProgram); ++k) {
            Session s;
            // Depends on the position in the whole run, not in the batch, so a reported seed can
            // be run alone with ZT_SAVES_SEED set to it and ZT_SAVES_SESSIONS set to 1.
            s.seed = firstSeed + static_cast<std::uint32_t>(k);
            s.root = install->folder + "/sessions/s" + std::to_string(s.seed);
            s.folder = s.root + "/a/b";
            s.copies = install->folder + "/saved/s" + std::to_string(s.seed);
            const std::string system = SampleCopy(s.folder);
            WriteBytes(s.root + "/notes.txt", "the user's notes");
            fs::create_directories(s.copies);
            // The driver keeps a reference to s, so it has to be finished before s is moved into
            // the list.
            Sessions(Zt(), s, simulator).Run(system, steps);
            run.push_back(std::move(s));
        }
        // A fresh program reopens every save that answered success, from the files as that save left them;
        // the last save of each session must save again.
        Restart();
        for (Session& s : run) {
            ++sessions;
            saves += static_cast<int>(s.saves.size());
            failedSaves += s.failedSaves;
            refused += s.refusedEdits;
            for (std::size_t i = 0; i < s.saves.size() && s.failure.empty(); ++i) {
                const SavedSystem& saved = s.saves[i];
                // Root is emptied first, so files from later saves cannot stand in for something
                // this save failed to write. It is rebuilt at the same place because saved.path
                // leads there.
                fs::remove_all(s.root);
                fs::copy(saved.copy, s.root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
                const std::string which = "save " + std::to_string(i + 1) + " of " + std::to_string(s.saves.size()) +
                                          " (" + saved.path.substr(s.root.size()) + ")";
                AutomationClient& zt = Zt();
                if (zt.Hr("OpenSystem", saved.path) != S_OK)
                    s.failure = which + " does not open in a fresh program";
                else if (const std::string d = FirstDifference(saved.view, Observe(zt)); !d.empty())
                    s.failure = which + " reopened in a fresh program differs at " + d;
                else if (i + 1 == s.saves.size() && zt.Hr("SaveSystem", std::string(), U1(1)) != S_OK)
                    s.failure = which + " reopened in a fresh program cannot be saved again";
                // Also done after a failure, since the program goes on to the next save.
                zt.Hr("CloseSystem");
                ++reopened;
            }
            if (!s.failure.empty()) {
                ++failures;
                std::string log;
                for (const std::string& step : s.steps)
                    log += "    " + step + "\n";
                // A non-fatal failure, so the other seeds still run; the steps with their result
                // codes are printed to show how the state came about.
                ADD_FAILURE() << "seed " << s.seed << ": " << s.failure << "\n  steps:\n" << log;
            }
        }
        // The next batch begins with a program that has not opened any of these systems.
        Restart();
    }
    std::printf("[ saves    ] %d sessions; %d saves answered success, %d of them reopened from the files they left "
                "in a fresh program and compared; %d answered failure and were checked to leave every file as it "
                "was; %d edits refused; %d sessions failed\n",
                sessions, saves, reopened, failedSaves, refused, failures);
}

}  // namespace
