// Inspector presets: the recent list, applying by exact name, Show/Hide, and the ".ips" file written
// and read back with commas and quotes in names and a damaged line.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/services/fakes/fakes.h"
#include "ztapp/shell/dialogs/inspectorpresetlist.h"

namespace {

// An arrangement that records what it is given and hands out a set text.
class RecordingArrangement : public IInspectorArrangement {
public:
    std::string mGetInspectorLayout() override { return current; }
    void mApplyInspectorLayout(const std::string& a) override { applied.push_back(a); }
    void mShowInspectors(bool show) override { shown.push_back(show); }
    std::string current;
    std::vector<std::string> applied;
    std::vector<bool> shown;
};

struct TempFolder {
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-ips-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Recent(const CInspectorPresets& p)
{
    return {p.mGetRecentName(0), p.mGetRecentName(1), p.mGetRecentName(2)};
}

}  // namespace

TEST(InspectorPresets, RecentListApplyAndShowHide)
{
    CInspectorPresets p;
    RecordingArrangement a;
    a.current = "G1,1,10,20";
    p.mAddPreset("First", a);
    a.current = "G1,0,30,40";
    p.mAddPreset("Second", a);
    ASSERT_TRUE(p.mApplyInspectorPreset("First", a));
    ASSERT_TRUE(p.mApplyInspectorPreset("First", a));
    EXPECT_EQ(Recent(p), (std::vector<std::string>{"First", "Second", ""}));
    EXPECT_EQ(a.applied, (std::vector<std::string>{"G1,1,10,20", "G1,1,10,20"}));
    EXPECT_EQ(p.m_bInspectorsShown, 1);

    EXPECT_FALSE(p.mApplyInspectorPreset("first", a)) << "applying goes by exact case";
    EXPECT_EQ(p.mCheckNewName("FIRST"), "There is already an inspector preset with this name. Choose another name.");
    EXPECT_EQ(p.mCheckNewName("a.b"),
              "Inspector preset names may only have letters, digits, dash, underscore, or space. Choose another name.");
    EXPECT_EQ(p.mCheckNewName(""), "Please enter a name for the inspector preset.");
    EXPECT_EQ(p.mCheckNewName("Mix - 2_b"), "");

    // A fourth name pushes the oldest out.
    p.mAddPreset("Third", a);
    p.mAddPreset("Fourth", a);
    EXPECT_EQ(Recent(p), (std::vector<std::string>{"Fourth", "Third", "First"}));

    // A deleted preset stays in the recent list; applying it does nothing.
    p.mRemovePreset(p.m_inspectorPresets.find("Third") - 1);
    EXPECT_EQ(p.mGetRecentName(1), "Third");
    a.applied.clear();
    EXPECT_FALSE(p.mApplyInspectorPreset("Third", a));
    EXPECT_TRUE(a.applied.empty());

    // Hide, then show: the current preset's arrangement again; without one, every inspector.
    p.mToggleInspectors(a);
    p.mToggleInspectors(a);
    EXPECT_EQ(a.shown, std::vector<bool>{false});
    EXPECT_EQ(a.applied.size(), 1u);
    p.m_currentInspectorPreset.clear();
    p.mToggleInspectors(a);
    p.mToggleInspectors(a);
    EXPECT_EQ(a.shown, (std::vector<bool>{false, false, true}));

    // Save Inspector Preset: the current one takes the arrangement now, moved to the end.
    p.m_currentInspectorPreset = "first";
    a.current = "G1,1,99,99";
    ASSERT_TRUE(p.mSaveCurrentPreset(a));
    EXPECT_STREQ(p.m_inspectorPresets.name(p.mGetPresetCount() - 1), "first");
    EXPECT_STREQ(p.m_inspectorPresets.value(p.mGetPresetCount() - 1), "G1,1,99,99");
    p.m_currentInspectorPreset = "Gone";
    EXPECT_FALSE(p.mSaveCurrentPreset(a));
}

TEST(InspectorPresets, FileRoundTripWithCommasQuotesAndADamagedLine)
{
    ScopedServices svc;
    TempFolder dir;
    CInspectorPresets p;
    RecordingArrangement a;
    a.current = "\"G1,1,10,20\",\"G2,0,5,6\"";
    p.mAddPreset("Zeta", a);
    a.current = "x";
    p.mAddPreset("Mix, \"loud\"", a);
    ASSERT_TRUE(p.mSaveInspectorPresets(dir.path, "Demo", zt::SaveAlone));
    const std::string path = dir.path + "/Demo.ips";
    EXPECT_EQ(ReadAll(path), "Mix, \"loud\"\r\n"
                             "Zeta\r\n"
                             "\r\n"
                             "Zeta,\"\"\"G1,1,10,20\"\",\"\"G2,0,5,6\"\"\"\r\n"
                             "\"Mix, \"\"loud\"\"\",x\r\n");

    // A damaged line between the good ones: reported and skipped.
    std::ofstream(path, std::ios::app | std::ios::binary) << "Broken,\"never closed\r\nA,b,c\r\nAlpha,\r\n";
    CInspectorPresets back;
    EXPECT_EQ(back.mLoadInspectorPresets(path), 3);
    EXPECT_EQ(Recent(back), (std::vector<std::string>{"Mix, \"loud\"", "Zeta", ""}));
    ASSERT_EQ(back.mGetPresetCount(), 3);
    // Sorted by name in byte order after reading.
    EXPECT_STREQ(back.m_inspectorPresets.name(0), "Alpha");
    EXPECT_STREQ(back.m_inspectorPresets.name(1), "Mix, \"loud\"");
    EXPECT_STREQ(back.m_inspectorPresets.value(1), "x");
    EXPECT_STREQ(back.m_inspectorPresets.name(2), "Zeta");
    EXPECT_STREQ(back.m_inspectorPresets.value(2), "\"G1,1,10,20\",\"G2,0,5,6\"");
    const std::string out = svc.output.Text();
    EXPECT_NE(out.find("Demo.ips, line 6"), std::string::npos) << out;
    EXPECT_NE(out.find("Demo.ips, line 7"), std::string::npos) << out;

    // Three lines or fewer restore nothing; a missing file is no error.
    std::ofstream(dir.path + "/Short.ips", std::ios::binary) << "A\r\nB\r\nC\r\n";
    CInspectorPresets none;
    EXPECT_EQ(none.mLoadInspectorPresets(dir.path + "/Short.ips"), 0);
    EXPECT_EQ(none.mGetRecentName(0), "");
    EXPECT_EQ(none.mLoadInspectorPresets(dir.path + "/Missing.ips"), 0);

    // One too large to be read whole is read as nothing, and says so: the open fails rather than have
    // its next save write the file back empty.
    const std::string large = dir.path + "/Large.ips";
    std::ofstream(large, std::ios::binary) << "A\r\nB\r\nC\r\nOne,x\r\n";
    std::filesystem::resize_file(large, CInspectorPresets::kMaxFileBytes + 1);
    CInspectorPresets tooLarge;
    std::string why;
    EXPECT_EQ(tooLarge.mLoadInspectorPresets(large, &why), -1);
    EXPECT_NE(why.find("Large.ips is larger than"), std::string::npos) << why;
    EXPECT_EQ(tooLarge.mGetPresetCount(), 0);
}

TEST(InspectorPresets, WrittenOnlyBesideASystemWithAFolderAndNeverHalfWay)
{
    TempFolder dir;
    CInspectorPresets p;
    RecordingArrangement a;
    p.mAddPreset("One", a);
    EXPECT_FALSE(p.mSaveInspectorPresets("", "Demo", zt::SaveAlone)) << "a system without a folder writes nothing";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    ASSERT_TRUE(p.mSaveInspectorPresets(dir.path, "Demo", zt::SaveAlone));
    const std::string before = ReadAll(dir.path + "/Demo.ips");
    // A folder that cannot be written keeps the old file whole.
    std::filesystem::permissions(dir.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    p.mAddPreset("Two", a);
    const bool written = p.mSaveInspectorPresets(dir.path, "Demo", zt::SaveAlone);
    std::filesystem::permissions(dir.path, std::filesystem::perms::owner_all);
    if (geteuid() != 0) {
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadAll(dir.path + "/Demo.ips"), before);
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename(), "Demo.ips") << "no temporary file left behind";
}

// A damaged file is told by its first bad lines and a count of the rest, however many there are.
TEST(InspectorPresets, ADamagedFileReportsAFewLinesAndACount)
{
    ScopedServices svc;
    TempFolder dir;
    const std::string path = dir.path + "/Damaged.ips";
    {
        std::ofstream out(path, std::ios::binary);
        out << "\r\n\r\n\r\nGood,\"G1,1,2,3\"\n";   // a lone LF ends a line too
        for (int i = 0; i < 500; ++i) out << "bad \"line\r\n";
        out << "Last,x";   // no line end at the end of the file
    }
    CInspectorPresets p;
    EXPECT_EQ(p.mLoadInspectorPresets(path), 2);
    EXPECT_STREQ(p.m_inspectorPresets.name(0), "Good");
    EXPECT_STREQ(p.m_inspectorPresets.name(1), "Last");
    ASSERT_EQ(svc.output.Lines().size(), CInspectorPresets::kMaxReportedLines + 1) << svc.output.Text();
    EXPECT_NE(svc.output.Lines().front().text.find("line 5:"), std::string::npos);
    EXPECT_NE(svc.output.Text().find(std::to_string(500 - CInspectorPresets::kMaxReportedLines) + " more lines"),
              std::string::npos)
        << svc.output.Text();
}

// The file is named after the system: a name that would lead out of its folder names no file.
TEST(InspectorPresets, NoFileForASystemNameThatIsNoPlainFileName)
{
    for (const char* name : {"../evil", "a/b", "..", "", "bad\x01"})
        EXPECT_EQ(CInspectorPresets::mFilePath("/tmp/systems", name), "") << name;
    EXPECT_EQ(CInspectorPresets::mFilePath("/tmp/systems", "Demo"), "/tmp/systems/Demo.ips");
}
