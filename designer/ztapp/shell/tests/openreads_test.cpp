// The reads the open of a system makes whose result its next save writes back: the system file, the
// layout, the preset folders and their files, the inspector presets. Each one the disk refuses (any
// answer but "no such file") fails the open, which says what and why and changes nothing, so that no
// save can write back as empty, or drop, what was not read.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/services/automationctx.h"
#include "platform/services/fileio.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/tests/shelltestutil.h"

namespace {

namespace fs = std::filesystem;

// Every entry below folder: files with their bytes, folders as "/".
std::map<std::string, std::string> Tree(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string rel = e.path().lexically_relative(folder).string();
        if (e.is_directory()) {
            out[rel] = "/";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

// The entries that differ between two trees, by name ("" when none).
std::string Differences(const std::map<std::string, std::string>& was, const std::map<std::string, std::string>& is)
{
    std::string out;
    for (const auto& [name, bytes] : was) {
        const auto now = is.find(name);
        if (now == is.end())
            out += " gone: " + name;
        else if (now->second != bytes)
            out += " changed: " + name;
    }
    for (const auto& [name, bytes] : is)
        if (!was.count(name))
            out += " new: " + name;
    return out;
}

// Fails call nth of one step at one path with err, as the disk would.
struct FailingRead {
    static inline zt::SaveStep step{};
    static inline std::string path;
    static inline int nth = 1, calls = 0, err = 0;
    static int Hook(zt::SaveStep s, const std::string& p)
    {
        if (s != step || p != path)
            return 0;
        return ++calls == nth ? err : 0;
    }
};

}  // namespace

// Each read of an open, failing in turn with each answer a disk may give: the open fails, the output
// window, the box and a script's call name the file or folder and the disk's answer, no system is left
// open (nothing to save over the files), and every file is as it was. An unreadable new-form preset
// folder is not passed over for the old form's, and a listing cut short half-way is no listing. Once
// the disk answers again the system opens whole.
TEST_F(ShellTest, EveryReadOfAnOpenThatTheDiskRefusesFailsItAndChangesNothing)
{
    zt::profile::App().WriteProfileString("ModulePaths", "Items", (tmp + "/Designer/Modules;").c_str());
    CZTFrameWnd* frame = Start();
    ASSERT_NE(frame, nullptr);
    // A system saved by the program, with presets and inspector presets, kept as it was saved.
    const auto saved = [&](const std::string& name, int presets) {
        const std::string folder = tmp + "/" + name;
        fs::create_directories(folder);
        Trigger(ztcmd::New);
        std::string instance;
        int index = -1;
        EXPECT_EQ(frame->mAddModuleToLayout(0, "Gain", 300, 120, &instance, &index), 0);
        for (int i = 1; i <= presets; ++i)
            EXPECT_EQ(Model()->mCreatePreset(0, instance, false, false, "P" + std::to_string(i)), S_OK);
        CModelArrangement arrangement(Model());
        frame->m_inspectorPresets.mAddPreset("Wide", arrangement);
        dialogs.saveAs.push_back(folder + "/" + name + ".zts");
        Trigger(ztcmd::SaveAs);
        EXPECT_TRUE(fs::exists(folder + "/" + name + ".ips"));
        // Saved once more as opened: the files as every later save of it writes them.
        Trigger(ztcmd::Close);
        EXPECT_EQ(frame->mOpenSystem(folder + "/" + name + ".zts"), S_OK);
        Trigger(ztcmd::Save);
        Trigger(ztcmd::Close);
        fs::copy(folder, folder + ".kept", fs::copy_options::recursive);
        return folder;
    };
    const std::string a = saved("A", 3), c = saved("C", 300);
    // B keeps its presets in the old form's folder.
    const std::string b = saved("B", 2);
    fs::create_directories(b + ".kept/presets/B/Layout1");
    for (const char* p : {"P1.txt", "P2.txt"})
        fs::rename(b + ".kept/B.presets/" + p, b + ".kept/presets/B/Layout1/" + p);
    fs::remove(b + ".kept/B.presets");
    // D has presets of its own and, left from before, one in the old form's folder.
    const std::string d = saved("D", 2);
    fs::create_directories(d + ".kept/presets/D/Layout1");
    fs::copy_file(d + ".kept/D.presets/P1.txt", d + ".kept/presets/D/Layout1/Old.txt");

    using zt::SaveStep;
    const struct {
        const char* what;
        std::string folder;
        SaveStep step;
        std::string path;   // below folder
        int nth;
        bool box;   // the layout's refusal is told in the output window only
    } reads[] = {
        {"the look for a save record in the system's folder", a, SaveStep::openFolder, "", 1, true},
        {"the open of the system file", a, SaveStep::read, "/A.zts", 1, true},
        {"a read of the system file", a, SaveStep::read, "/A.zts", 2, true},
        {"the open of the layout", a, SaveStep::read, "/A.ztl", 1, false},
        {"a read of the layout", a, SaveStep::read, "/A.ztl", 2, false},
        {"the open of the preset folder", a, SaveStep::openFolder, "/A.presets", 1, true},
        {"the first read of its listing", a, SaveStep::list, "/A.presets", 1, true},
        {"the look at a preset file in it", a, SaveStep::examine, "/A.presets/P2.txt", 1, true},
        {"the open of a preset file", a, SaveStep::read, "/A.presets/P2.txt", 1, true},
        {"a read of a preset file", a, SaveStep::read, "/A.presets/P2.txt", 2, true},
        {"the open of the inspector presets", a, SaveStep::read, "/A.ips", 1, true},
        {"a read of the inspector presets", a, SaveStep::read, "/A.ips", 2, true},
        {"a read half-way through a long listing", c, SaveStep::list, "/C.presets", 150, true},
        {"the open of the preset folder of a system with old-form presets too", d, SaveStep::openFolder,
         "/D.presets", 1, true},
        {"the open of the old form's folder", b, SaveStep::openFolder, "/presets/B/Layout1", 1, true},
        {"a read of the old form's listing", b, SaveStep::list, "/presets/B/Layout1", 3, true},
    };
    for (const auto& r : reads) {
        const std::string name = fs::path(r.folder).filename().string();
        const std::string system = r.folder + "/" + name + ".zts";
        for (const int err : {EIO, ENOMEM, EACCES, ESTALE}) {
            for (const bool script : {false, true}) {
                if (script && err != EIO)
                    continue;
                SCOPED_TRACE(std::string(r.what) + " answers " + std::strerror(err) + (script ? ", in a script's call" : ""));
                fs::remove_all(r.folder);
                fs::copy(r.folder + ".kept", r.folder, fs::copy_options::recursive);
                const auto before = Tree(r.folder);
                boxes.shown.clear();
                g_pOutputWnd->mClearMessages();
                ClearAutomationErrorText();
                FailingRead::step = r.step;
                FailingRead::path = r.folder + r.path;
                FailingRead::nth = r.nth;
                FailingRead::calls = 0;
                FailingRead::err = err;
                zt::SetSaveStepHook(&FailingRead::Hook);
                g_bAutomationCall = script;
                const HRESULT hr = frame->mOpenSystem(system);
                g_bAutomationCall = false;
                zt::SetSaveStepHook(nullptr);
                EXPECT_GE(FailingRead::calls, r.nth) << "the read was not made through the fault point";
                // What a save after an open that answered success would make of the files.
                if (hr == S_OK)
                    Trigger(ztcmd::Save);
                EXPECT_EQ(hr, E_FAIL);
                EXPECT_EQ(Differences(before, Tree(r.folder)), "");
                EXPECT_EQ(System()->mGetSystemName(), "");
                EXPECT_EQ(frame->mGetToolMode(), 0);
                EXPECT_TRUE(Model()->m_presets.empty());
                EXPECT_EQ(frame->m_inspectorPresets.mGetPresetCount(), 0);
                const std::string said = r.folder + r.path, why = std::strerror(err);
                const std::string out = g_pOutputWnd->Text();
                EXPECT_NE(out.find(said), std::string::npos) << out;
                EXPECT_NE(out.find(why), std::string::npos) << out;
                if (script) {
                    EXPECT_NE(AutomationErrorText().find(said + ": " + why), std::string::npos) << AutomationErrorText();
                } else if (r.box) {
                    const std::string box = boxes.shown.empty() ? std::string() : boxes.shown.back().text;
                    EXPECT_EQ(box.rfind("Error opening the Zenthra System.\n", 0), 0u) << box;
                    EXPECT_NE(box.find(said + ": " + why), std::string::npos) << box;
                }
            }
        }
        // The disk answers again: the system opens whole, and saved as opened its files stay as they were
        // (the old form's presets move to the new form's folder; one left beside the new form's goes).
        fs::remove_all(r.folder);
        fs::copy(r.folder + ".kept", r.folder, fs::copy_options::recursive);
        auto before = Tree(r.folder);
        ASSERT_EQ(frame->mOpenSystem(system), S_OK) << g_pOutputWnd->Text();
        EXPECT_EQ(Model()->m_presets.size(), name == "C" ? 300u : name == "A" ? 3u : 2u);
        EXPECT_EQ(frame->m_inspectorPresets.mGetPresetCount(), 1);
        Trigger(ztcmd::Save);
        Trigger(ztcmd::Close);
        if (name == "B") {
            before["B.presets"] = "/";
            for (const char* p : {"P1.txt", "P2.txt"})
                before["B.presets/" + std::string(p)] = before.extract("presets/B/Layout1/" + std::string(p)).mapped();
        }
        if (name == "D")
            before.erase("presets/D/Layout1/Old.txt");
        EXPECT_EQ(Differences(before, Tree(r.folder)), "");
    }
}
