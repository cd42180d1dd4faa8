// The module palette's scan: folders in order, the first definition of a name winning, broken and
// duplicate definitions reported, the trees grouped by palette path and sorted, and the name table the
// layout model looks modules up in.
#include <fstream>
#include <sstream>

#include "platform/profile/profile.h"
#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/shell/core/rwmodulepalettedata.h"

namespace {

// Two library folders with one broken file and one duplicate between them, so a scan of the
// fixture as it stands reports errors. A test that wants a clean scan removes those two files
// first.
class PaletteTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        // Points the profile at a file in the temporary folder before ModulePaths is written
        // below, and holds it there for as long as the fixture lives.
        ini = std::make_unique<zt::profile::ScopedIniPath>(tmp.path + "/Zenthra.ini");
        first = tmp.path + "/LibA";
        second = tmp.path + "/LibB";
        // Both folders must exist before the first Copy, which looks at them to choose its target.
        std::filesystem::create_directories(first + "/XML");
        std::filesystem::create_directories(second + "/xml");   // found ignoring case
        Copy("Gain", first);
        Copy("Mixer", first);
        Copy("Biquad", first);
        // The tags are never closed, so the file cannot be read as XML.
        std::ofstream(first + "/XML/Broken.xml") << "<root><apm>";
        Copy("Gain", second);   // a duplicate name
        Copy("Delay", second);  // group "custom"
        // The order of the folders decides which Gain wins: LibA is scanned first, so LibB's is
        // the duplicate.
        zt::profile::App().WriteProfileString("ModulePaths", "Items", (first + ";" + second + ";").c_str());
        palette.m_activeModel = [this] { return &model; };
    }
    void Copy(const std::string& module, const std::string& lib)
    {
        // Uses the spelling the library was made with. Where the file system ignores case, "/XML/"
        // is found for both and leads to the same folder. copy_file throws if the target is
        // already there.
        const std::string sub = std::filesystem::exists(lib + "/XML") ? "/XML/" : "/xml/";
        std::filesystem::copy_file(LayoutSourceDir() + "/designer/Designer/Modules/XML/QMX_" + module + ".xml",
                                   lib + sub + "QMX_" + module + ".xml");
    }
    // Direct children only and in their stored order, so comparing the result also checks the
    // sorting.
    static std::vector<std::string> Texts(const ZtPaletteItem& item)
    {
        std::vector<std::string> out;
        for (const auto& c : item.children)
            out.push_back(c->text);
        return out;
    }

    std::unique_ptr<zt::profile::ScopedIniPath> ini;
    std::string first, second;
    CRWModulePaletteData palette;
};

}  // namespace

TEST_F(PaletteTest, ScanReportsBrokenAndDuplicateDefinitionsAndKeepsTheFirst)
{
    // False means that something went wrong, not that nothing was loaded: the lookups below find
    // the good modules and mIsLoaded is true.
    EXPECT_FALSE(palette.mScanModules());
    // Two faulty definitions give a single box; the details go to the output window.
    ASSERT_EQ(svc.boxes.shown.size(), 1u);
    EXPECT_EQ(svc.boxes.shown[0].text,
              "There were one or more errors loading the audio modules.\nPlease see the output window for details.");
    const std::string out = svc.output.Text();
    EXPECT_NE(out.find("Scanning : " + first + "/XML..."), std::string::npos);
    EXPECT_NE(out.find(second + "/xml/QMX_Gain.xml failed to load - module is a duplicate"), std::string::npos);
    EXPECT_EQ(out.find("Audio modules scanned and loaded successfully."), std::string::npos);
    EXPECT_EQ(palette.mFindModuleFile("Gain"), first + "/XML/QMX_Gain.xml");
    EXPECT_EQ(palette.mFindModuleFile("Delay"), second + "/xml/QMX_Delay.xml");
    // An unknown name gives an empty path.
    EXPECT_EQ(palette.mFindModuleFile("Nothing"), "");
    EXPECT_TRUE(palette.mIsLoaded());
}

TEST_F(PaletteTest, TreesFollowThePalettePathSortedIgnoringCase)
{
    // Takes out the two faulty definitions, so the scan succeeds and shows no box.
    std::filesystem::remove(first + "/XML/Broken.xml");
    std::filesystem::remove(second + "/xml/QMX_Gain.xml");
    EXPECT_TRUE(palette.mScanModules());
    EXPECT_TRUE(svc.boxes.shown.empty());
    EXPECT_NE(svc.output.Text().find("Audio modules scanned and loaded successfully."), std::string::npos);

    // Folders for the palette paths come first, with the modules inside them. Delay belongs to the
    // custom group, so its folder "Time" is absent here and is found in the custom list below.
    const ZtPaletteItem& standard = palette.mGetStandardModuleList();
    EXPECT_EQ(Texts(standard), (std::vector<std::string>{"Basic", "Filters"}));
    EXPECT_TRUE(standard.children[0]->IsFolder());
    EXPECT_EQ(Texts(*standard.children[0]), (std::vector<std::string>{"Gain", "Mixer"}));
    const ZtPaletteItem& gain = *standard.children[0]->children[0];
    // Stops the test before entry is read, should the item turn out to be a folder.
    ASSERT_FALSE(gain.IsFolder());
    EXPECT_EQ(gain.entry->name, "Gain");
    EXPECT_EQ(gain.entry->palettePath, "Basic");
    EXPECT_FALSE(gain.entry->description.empty());
    EXPECT_EQ(Texts(palette.mGetCustomModuleList()), (std::vector<std::string>{"Time"}));
}

TEST_F(PaletteTest, NameTableSlotsAndInstancesByName)
{
    // The result is not checked, since the broken and duplicate files are still in place; the good
    // modules are found all the same.
    palette.mScanModules();
    // What comes back is the address of the name's entry. A null address means an unknown name,
    // while a null entry, as here after the scan, does not.
    void** slot = palette.mFindModuleSlot("Mixer");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(palette.mFindModuleSlot("mixer"), nullptr);   // names are exact

    auto byName = palette.mCreateModuleSymbol("Mixer", false);
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->mGetModuleName(), "Mixer");
    auto byLabel = palette.mCreateModuleSymbol("Delay", true);
    ASSERT_TRUE(byLabel);
    EXPECT_EQ(byLabel->mGetXMLFilePath(), second + "/xml/QMX_Delay.xml");
    EXPECT_FALSE(palette.mCreateModuleSymbol("Nothing", false));
}

// A new instance is built from its definition file as the file is now (the reading of the last one is
// kept while the file is unchanged, so adding many does not read it each time), and instances built
// from one reading share nothing.
TEST_F(PaletteTest, NewInstancesFollowTheDefinitionFileAsItIsNow)
{
    palette.mScanModules();
    const std::string path = palette.mFindModuleFile("Mixer");
    auto a = palette.mCreateModuleSymbol("Mixer", false);
    auto b = palette.mCreateModuleSymbol("Mixer", false);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->mGetNumberOfInputs(), 2);
    // Null when the variable is missing, so it is asserted before its array is touched.
    auto gains = [](CZtBaseSymbol& s) -> CModuleVariable* {
        for (CModuleVariable* v : s.mGetVariables())
            if (v->m_name == "gains")
                return v;
        return nullptr;
    };
    ASSERT_TRUE(gains(*a) && gains(*b));
    ASSERT_FALSE(gains(*a)->m_floatArray.empty());
    // Both instances start from the definition's 0.5; if they shared the array, b would now read
    // 0.25.
    gains(*a)->m_floatArray[0] = 0.25;
    EXPECT_EQ(gains(*b)->m_floatArray[0], 0.5);

    // Changed in place, to the same size: the next instance has three inputs.
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::string xml = text.str();
    const std::size_t at = xml.find("<count>2</count>");
    ASSERT_NE(at, std::string::npos);
    // 16 is the length of "<count>2</count>", and the replacement is as long, so the file keeps
    // its size.
    xml.replace(at, 16, "<count>3</count>");
    const auto stamp = std::filesystem::last_write_time(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << xml;
    // With the size unchanged, the time is what tells the new file from the old. It is moved on by
    // two seconds because the rewrite may fall within the same time stamp as the first.
    std::filesystem::last_write_time(path, stamp + std::chrono::seconds(2));
    auto c = palette.mCreateModuleSymbol("Mixer", false);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mGetNumberOfInputs(), 3);

    std::filesystem::remove(path);
    EXPECT_FALSE(palette.mCreateModuleSymbol("Mixer", false)) << "a file gone builds nothing";
}

TEST_F(PaletteTest, RebuildSkipsTheSameProcessorUnlessForced)
{
    // True means that the list was rebuilt, not that the scan was free of errors: the fixture's
    // faulty files are still there.
    EXPECT_TRUE(palette.mRebuild("KR-31002", false));
    // Emptied so that the check below sees only what the second call writes, which must be
    // nothing.
    svc.output.mClearMessages();
    EXPECT_FALSE(palette.mRebuild("KR-31002", false));
    EXPECT_TRUE(svc.output.Lines().empty());
    EXPECT_TRUE(palette.mRebuild("KR-31002", true));
    EXPECT_EQ(svc.output.Lines().front().text, "Clearing module list");
    EXPECT_EQ(svc.output.Lines().back().text, "Done rebuilding module list");
}
