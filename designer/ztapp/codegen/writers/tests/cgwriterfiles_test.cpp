// The file list and the command files made from it; the small text helpers of the writers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/services/fakes/fakes.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/codegen/writers/cgrouterwriteconfig.h"
#include "ztapp/definitions/expr/hashtable.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so a check that some text is absent passes
// on a missing file too. Binary mode keeps the line ends as they were written.
std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a module with one target. The struct name is the same for each module, so one with an
// empty header list registers as QMX_Thing.h. The include and library folders are expected beside
// the folder of the XML path: /mods/XML/a.xml gives /mods/Include and /mods/Lib.
std::unique_ptr<CZtBaseSymbol> Module(const std::string& xml, std::vector<std::string> headers,
                                      std::vector<std::string> sources, const std::string& processor,
                                      std::vector<std::string> libs)
{
    auto m = std::make_unique<CZtBaseSymbol>();
    m->m_xmlPath = xml;
    m->m_hFiles = std::move(headers);
    m->m_cFiles = std::move(sources);
    m->m_topLevelStructName = "QMX_Thing";
    auto t = std::make_unique<CTarget>();
    t->m_processor = processor;
    t->m_libraryFiles = std::move(libs);
    m->m_targets.push_back(std::move(t));
    return m;
}

class CommandFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string that is
        // still alive during the call.
        std::string pattern = (fs::temp_directory_path() / "zt-cmd-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        fs::create_directories(dir / "ZTGenerated");
        // The command files are expected in ZTGenerated next to this platform file, which is where
        // Cmd reads them.
        sys.mSetPlatformFile((dir / "Board.xml").string());
        sys.mGetProcessorModel() = "TWSP-55404";
        sys.mGetCompilerOptions() = "-O2 -g";
        // The global manager is put back in TearDown, before sys is destroyed with the fixture, so
        // the pointer doesn't outlive the object.
        prev = g_pSystemMgr;
        g_pSystemMgr = &sys;
        ASSERT_TRUE(CreateFileList());
        names = CreateNameSet();
    }
    void TearDown() override
    {
        FreeNameSet(names);
        FreeFileList();
        g_pSystemMgr = prev;
        fs::remove_all(dir);
    }
    std::string Cmd(const char* name) { return Read(dir / "ZTGenerated" / name); }

    // Declared before sys, so it is constructed first and destroyed last, and the fake services
    // cover the manager's whole life.
    ScopedServices svc;
    CSystemMgr sys;
    CSystemMgr* prev = nullptr;
    fs::path dir;
    HashTable* names = nullptr;
};

}  // namespace

TEST_F(CommandFilesTest, IncludeFoldersOnceQuotedLibrariesOfTheMatchingTargetOnly)
{
    // The processor model is TWSP-55404. The x in TWSP-5540x stands for the last digit, so a and b
    // match, while TWSP-55403 and TWSP-5530x do not. Only the libraries depend on that match: the
    // include folder of d is still expected below.
    auto a = Module("/mods/XML/a.xml", {"A.h"}, {"A.c"}, "TWSP-5540x", {"A.klb"});
    auto b = Module("/mods/xml/b.xml", {"A.h", "B.h"}, {}, "TWSP-55404", {"B.klb"});
    auto c = Module("/MODS/XML/c.xml", {"C.h"}, {}, "TWSP-55403", {"C.klb"});
    auto d = Module("/my mods/-x/XML/d.xml", {}, {}, "TWSP-5530x", {"D.klb"});
    for (auto* m : {a.get(), b.get(), c.get(), d.get()}) CollectModuleFiles(m, names);
    EXPECT_TRUE(HasHashKey(g_fileList, "QMX_Thing.h"));   // a module naming no header
    EXPECT_STREQ(GetHashEntryText(g_fileList, "A.h"), "/mods/Include");
    EXPECT_EQ(GetHashEntryText(g_fileList, "A.c"), nullptr);
    ASSERT_EQ(WriteCommandFiles(&sys, zt::SaveAlone), 0);

    const std::string as = Cmd("ZTAssemblerCmds.txt"), cc = Cmd("ZTCompilerCmds.txt");
    // "/mods" and "/MODS" are one folder; a blank or a leading "-" stays inside the quotes.
    const bool lower = as.find("-I\"/mods/Include\"\n") != std::string::npos;
    // Exactly one of the two spellings may appear. Which one is left open, as it depends on which
    // module's entry is met first.
    EXPECT_NE(lower, as.find("-I\"/MODS/Include\"\n") != std::string::npos) << as;
    EXPECT_NE(as.find("-I\"/my mods/-x/Include\"\n"), std::string::npos) << as;
    // Four modules give two lines: a, b and c share one folder, and d has its own.
    EXPECT_EQ(std::count(as.begin(), as.end(), '\n'), 2) << as;
    EXPECT_NE(cc.find("-I \"/my mods/-x/Include\"\n"), std::string::npos) << cc;
    // The options text is six characters long. A file shorter than that makes substr throw, which
    // also fails the test.
    EXPECT_EQ(cc.substr(cc.size() - 6), "-O2 -g");   // options as they stand, no line break added
    const std::string ld = Cmd("ZTLinkerCmds.txt");
    EXPECT_NE(ld.find("\"/mods/Lib/A.klb\"\n"), std::string::npos) << ld;
    EXPECT_NE(ld.find("\"/mods/Lib/B.klb\"\n"), std::string::npos) << ld;
    EXPECT_EQ(ld.find("C.klb"), std::string::npos) << ld;
    EXPECT_EQ(ld.find("D.klb"), std::string::npos) << ld;
    EXPECT_NE(svc.output.Text().find("The file A.c must be added to the Corbelix++ project by hand.\n"),
              std::string::npos);
}

TEST_F(CommandFilesTest, AHeaderRegisteredFromTwoFoldersPutsBothOnTheIncludePath)
{
    auto a = Module("/one/XML/a.xml", {"Shared.h"}, {}, "X", {});
    auto b = Module("/two/XML/b.xml", {"Shared.h"}, {}, "X", {});
    CollectModuleFiles(a.get(), names);
    // Both modules name Shared.h, so the second folder reaches the file list through a separate
    // name set, while g_fileList stays the same for both calls.
    HashTable* second = CreateNameSet();   // another file registering the same name
    CollectModuleFiles(b.get(), second);
    FreeNameSet(second);
    ASSERT_EQ(WriteCommandFiles(&sys, zt::SaveAlone), 0);
    EXPECT_EQ(Cmd("ZTAssemblerCmds.txt"), "-I\"/one/Include\"\n-I\"/two/Include\"\n");
}

TEST_F(CommandFilesTest, FileNamesLeavingTheirFolderOrTheirQuotesAreLeftOut)
{
    // One header climbs out of its folder, one would close the quotes of its command line early,
    // and the library has an absolute path. Only ok.h may stay.
    auto m = Module("/mods/XML/a.xml", {"../../etc/x.h", "a\"b.h", "ok.h"}, {}, "TWSP-55404", {"/abs/lib.klb"});
    CollectModuleFiles(m.get(), names);
    EXPECT_TRUE(HasHashKey(g_fileList, "ok.h"));
    EXPECT_FALSE(HasHashKey(g_fileList, "../../etc/x.h"));
    EXPECT_FALSE(HasHashKey(g_fileList, "a\"b.h"));
    ASSERT_EQ(WriteCommandFiles(&sys, zt::SaveAlone), 0);
    // The target matches, but its only library was left out, so the linker file falls back to the
    // same text as for a module without libraries.
    EXPECT_EQ(Cmd("ZTLinkerCmds.txt"), "-version\n");
    EXPECT_NE(svc.output.Text().find("Warning: File \"../../etc/x.h\" of module"), std::string::npos);
}

TEST_F(CommandFilesTest, InstancesOfOneDefinitionRegisterAsOneAndEveryNameSetGetsThemAgain)
{
    std::vector<std::unique_ptr<CZtBaseSymbol>> mods;
    for (int i = 0; i < 3; ++i) mods.push_back(Module("/mods/XML/a.xml", {"A.h"}, {}, "TWSP-55404", {"A.klb"}));
    auto other = Module("/other/XML/o.xml", {"O.h"}, {}, "TWSP-55404", {"O.klb"});
    auto bad = Module("/mods/XML/b.xml", {"../x.h"}, {}, "TWSP-55404", {});
    auto bad2 = Module("/mods/XML/b.xml", {"../x.h"}, {}, "TWSP-55404", {});
    // Instances of one definition file that differ in the target for the processor, or only in another one.
    auto newLibrary = Module("/mods/XML/a.xml", {"A.h"}, {}, "TWSP-55404", {"A2.klb"});
    auto otherTarget = Module("/mods/XML/a.xml", {"A.h"}, {}, "TWSP-55404", {"A2.klb"});
    // The first target equals the one in newLibrary, so the only difference lies in a target for
    // another processor, whose G.klb must not be registered.
    otherTarget->m_targets.push_back(std::make_unique<CTarget>(CTarget{"GW-21402", {"G.klb"}, {}}));
    // Instances of a.xml with different libraries are interleaved, and mods[1] and mods[2] return
    // after others have come between. A shortcut that compares only the XML path would lose
    // A2.klb.
    for (CZtBaseSymbol* m : {mods[0].get(), newLibrary.get(), otherTarget.get(), mods[1].get(), other.get(),
                             mods[2].get(), bad.get(), bad2.get()})
        CollectModuleFiles(m, names);
    EXPECT_TRUE(HasHashKey(names, "A.h"));
    // Libraries are keyed by their full path in the name set, headers by their bare name.
    EXPECT_TRUE(HasHashKey(names, "/mods/Lib/A.klb"));
    EXPECT_TRUE(HasHashKey(names, "/mods/Lib/A2.klb"));
    EXPECT_FALSE(HasHashKey(names, "/mods/Lib/G.klb"));
    EXPECT_TRUE(HasHashKey(names, "O.h"));
    // A left-out file is reported for each instance.
    const std::string text = svc.output.Text();
    size_t warnings = 0;
    // Searching on from at + 1 counts each occurrence once. Two are expected, one each for bad and
    // bad2, although both have the same path and content.
    for (size_t at = text.find("../x.h"); at != std::string::npos; at = text.find("../x.h", at + 1)) ++warnings;
    EXPECT_EQ(warnings, 2u);
    // A new name set (perhaps at the old one's address) gets the files of the same definition again.
    FreeNameSet(names);
    names = CreateNameSet();
    // This module was already collected into the old set. Remembering that it had been handled,
    // without regard to the set, would leave the new one empty.
    CollectModuleFiles(mods[1].get(), names);
    EXPECT_TRUE(HasHashKey(names, "A.h"));
    EXPECT_TRUE(HasHashKey(names, "/mods/Lib/A.klb"));
    ASSERT_EQ(WriteCommandFiles(&sys, zt::SaveAlone), 0);
    // Collecting a.xml again for the new name set must not add a second line for its folder.
    EXPECT_EQ(Cmd("ZTAssemblerCmds.txt"), "-I\"/mods/Include\"\n-I\"/other/Include\"\n");
    const std::string ld = Cmd("ZTLinkerCmds.txt");   // in the file list's order
    EXPECT_NE(ld.find("\"/mods/Lib/A.klb\"\n"), std::string::npos) << ld;
    EXPECT_NE(ld.find("\"/other/Lib/O.klb\"\n"), std::string::npos) << ld;
    EXPECT_NE(ld.find("\"/mods/Lib/A2.klb\"\n"), std::string::npos) << ld;
    // Three lines for A, O and A2: repeated instances add none, and G belongs to a target that
    // doesn't match.
    EXPECT_EQ(std::count(ld.begin(), ld.end(), '\n'), 3) << ld;
}

TEST_F(CommandFilesTest, NoLibraryGivesVersionOnlyAndAReadOnlyFileAnErrorBox)
{
    auto m = Module("/mods/XML/a.xml", {"A.h"}, {}, "OTHER", {"A.klb"});
    CollectModuleFiles(m.get(), names);
    ASSERT_EQ(WriteCommandFiles(&sys, zt::SaveAlone), 0);
    EXPECT_EQ(Cmd("ZTLinkerCmds.txt"), "-version\n");

    // A read-only command file is refused, not replaced, and nothing is left beside it.
    const fs::path compiler = dir / "ZTGenerated" / "ZTCompilerCmds.txt";
    const std::string before = Cmd("ZTCompilerCmds.txt");
    // The folder itself stays writable, so the system would still allow a new file to be renamed
    // over this one. The mode of the existing file has to be what stops the save. The text to be
    // written hasn't changed either, so equal text doesn't excuse a read-only file.
    fs::permissions(compiler, fs::perms::owner_read);
    EXPECT_EQ(WriteCommandFiles(&sys, zt::SaveAlone), CG_E_FILE);
    ASSERT_EQ(svc.boxes.shown.size(), 1u);
    EXPECT_EQ(svc.boxes.shown[0].text, "Error writing " + compiler.string());
    EXPECT_EQ(Cmd("ZTCompilerCmds.txt"), before);
    // Temporary copies have names that start with a dot, so any such name here is a leftover of
    // the refused save.
    for (const auto& e : fs::directory_iterator(dir / "ZTGenerated"))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// The generated-code folder is the program's own: when it is a symbolic link out of the platform's
// folder, no command file is written where it leads.
TEST_F(CommandFilesTest, AGeneratedFolderThatIsALinkOutGetsNoFile)
{
    // The link's target lies under dir, so TearDown removes it along with the rest.
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    // The real folder has to go first, because a link can't be created under a name that exists.
    fs::remove_all(dir / "ZTGenerated");
    fs::create_directory_symlink(outside, dir / "ZTGenerated");
    auto m = Module("/mods/XML/a.xml", {"A.h"}, {}, "OTHER", {"A.klb"});
    CollectModuleFiles(m.get(), names);
    EXPECT_EQ(WriteCommandFiles(&sys, zt::SaveAlone), CG_E_FILE);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_NE(svc.output.Text().find((dir / "ZTGenerated").string() + " is a symbolic link"), std::string::npos)
        << svc.output.Text();
}

TEST_F(CommandFilesTest, AFileWhoseTextIsTheSameIsLeftAsItIsAChangedOneIsReplaced)
{
    auto m = Module("/mods/XML/a.xml", {"A.h"}, {}, "OTHER", {"A.klb"});
    CollectModuleFiles(m.get(), names);
    ASSERT_EQ(WriteCommandFiles(&sys, zt::SaveAlone), 0);
    const char* files[] = {"ZTAssemblerCmds.txt", "ZTCompilerCmds.txt", "ZTLinkerCmds.txt"};
    // A save puts a new file in place of the old one, so a changed inode number shows a
    // replacement and an equal one shows that the file was left alone. Timestamps could be too
    // coarse to tell two quick saves apart.
    auto inode = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::stat((dir / "ZTGenerated" / name).c_str(), &st), 0) << name;
        return st.st_ino;
    };
    ino_t before[3];
    for (int i = 0; i < 3; ++i) before[i] = inode(files[i]);

    // The options go into the compiler file only, so the other two keep their text and their
    // inodes.
    sys.mGetCompilerOptions() = "-O3";
    ASSERT_EQ(WriteCommandFiles(&sys, zt::SaveAlone), 0);
    EXPECT_EQ(inode(files[0]), before[0]);
    EXPECT_NE(inode(files[1]), before[1]);   // replaced through a new file, as every save
    EXPECT_EQ(inode(files[2]), before[2]);
    EXPECT_EQ(Cmd("ZTCompilerCmds.txt"), "-I \"/mods/Include\"\n-O3");
    // A file changed behind the generator's back gets its text again; nothing is left beside it.
    std::ofstream(dir / "ZTGenerated" / files[0]) << "-I\"/elsewhere\"\n";
    // The generated text equals that of the previous call, so the difference shows only if the
    // writer compares with the file on disk and not with what it last wrote.
    ASSERT_EQ(WriteCommandFiles(&sys, zt::SaveAlone), 0);
    EXPECT_EQ(Cmd("ZTAssemblerCmds.txt"), "-I\"/mods/Include\"\n");
    for (const auto& e : fs::directory_iterator(dir / "ZTGenerated"))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST(WriterText, SectionBannerPresetNamesAndMessageLines)
{
    char buf[512] = {};
    // The text is complete in buf only after fclose has flushed the stream, so each check comes
    // after the close.
    std::FILE* f = fmemopen(buf, sizeof buf, "w");
    WriteSectionBanner(f, "The layout");
    std::fclose(f);
    EXPECT_EQ(std::string(buf), "/*" + std::string(34, '*') + " The layout " + std::string(34, '*') + "*/\n");
    std::memset(buf, 0, sizeof buf);
    f = fmemopen(buf, sizeof buf, "w");
    WriteSectionBanner(f, std::string(90, 'x').c_str());   // no room: no stars at all
    std::fclose(f);
    EXPECT_EQ(std::string(buf), "/* " + std::string(90, 'x') + " */\n");
    // Each side gets (78 - length) / 2 stars, rounded down and not below zero: 0 gives 39, 76
    // gives 1, 77 and 78 give none. With an even length up to 78 the line is 84 characters wide;
    // an odd one makes it 83.
    for (auto [length, stars] : {std::pair{0, 39}, {76, 1}, {77, 0}, {78, 0}}) {
        std::memset(buf, 0, sizeof buf);
        f = fmemopen(buf, sizeof buf, "w");
        const std::string title(static_cast<size_t>(length), 't');
        WriteSectionBanner(f, title.c_str());
        std::fclose(f);
        const std::string side(static_cast<size_t>(stars), '*');
        EXPECT_EQ(std::string(buf), "/*" + side + " " + title + " " + side + "*/\n") << length;
    }

    // A tail follows a prefix such as Layout1_PRESET_, so it may start with a digit. As a whole
    // identifier, 2nd is refused below.
    for (const char* ok : {"Loud", "preset_2", "_x", "2nd"}) EXPECT_TRUE(IsCIdentifierTail(ok)) << ok;
    EXPECT_TRUE(IsCIdentifier("_g1"));
    for (const char* bad : {"2nd", "", "g 1", "x*/y"}) EXPECT_FALSE(IsCIdentifier(bad)) << bad;
    for (const char* bad : {"", "Bad name", "a-b", "x\ny", "a*/", "caf\xc3\xa9"}) EXPECT_FALSE(IsCIdentifierTail(bad)) << bad;

    ScopedServices svc;
    PrintGeneratorMessage("Writing %s", nullptr, 0);
    // The percent signs in the argument must come out unchanged: it is data for the %s and must
    // not be read as a format itself.
    PrintGeneratorMessage("Error: Couldn't write %s", "50%s %d.c", 2);
    ASSERT_EQ(svc.output.Lines().size(), 2u);
    EXPECT_EQ(svc.output.Lines()[0].text, "Writing <NULL>");
    EXPECT_EQ(svc.output.Lines()[1].text, "Error: Couldn't write 50%s %d.c");
    EXPECT_EQ(svc.output.Lines()[1].kind, 2);
}

// The gathered text of the layout C file: the bytes printf would write, also where pieces cross the
// end of the gathering buffer and for a piece larger than it, in a file and after a string's text.
TEST(WriterText, GatheredTextIsWhatPrintfWrites)
{
    std::FILE* got = std::tmpfile();
    std::FILE* want = std::tmpfile();
    ASSERT_TRUE(got && want);
    const std::string big(20000, 'b');
    std::string kept = "kept:";
    {
        // The inner block ends the life of both writers before the results are read, so text still
        // gathered has reached the file and the string by then.
        GenText t(got);
        GenText s(&kept);
        for (int i = 0; i < 3000; ++i) {
            // INT_MIN has no positive counterpart in int, so a conversion that simply negates the
            // value would overflow. Multiples of three give the other negative numbers, and i = 0
            // gives a plain zero.
            const int v = i % 3 == 0 ? -i : i == 1 ? INT_MIN : i == 2 ? INT_MAX : i;
            // The unsigned product wraps, which spreads the values over all digit counts: 0 prints
            // as 0, and i = 1 prints as 9e3779b1.
            const unsigned h = i == 4 ? 0xFFFFFFFFu : static_cast<unsigned>(i) * 2654435761u;
            for (GenText* g : {&t, &s}) {
                *g << "    " << v << ",\n" << std::string_view("name") << "_";
                g->Hex(h).Spaces(static_cast<size_t>(i % 70)) << "x\n";
                // The large piece arrives in the middle of the run, so text gathered before it has
                // to be written first to keep the order.
                if (i == 1500) *g << big;
            }
            // An empty string with width i % 70 prints that many blanks, the counterpart of
            // Spaces; width 0 prints none.
            std::fprintf(want, "    %d,\nname_%x%*sx\n", v, h, i % 70, "");
            if (i == 1500) std::fputs(big.c_str(), want);
        }
    }
    // A writer without a file must accept text and drop it.
    GenText nowhere(nullptr);
    nowhere << "dropped" << 1;
    auto text = [](std::FILE* f) {
        std::string s;
        // Going from writing to reading on one stream needs a repositioning call, and rewind also
        // flushes what was written.
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
        std::fclose(f);
        return s;
    };
    const std::string expected = text(want);
    // Guards against a comparison of two empty or short texts, which would pass without crossing
    // the end of the buffer.
    EXPECT_GT(expected.size(), 100000u);
    EXPECT_EQ(text(got), expected);
    // The string writer appends, so the text that was there before stays in front.
    EXPECT_EQ(kept, "kept:" + expected);
}
