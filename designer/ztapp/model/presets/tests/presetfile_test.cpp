// Preset files: the reader's acceptance and messages, the writer's bytes, and the round trip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/services/fakes/fakes.h"
#include "ztapp/model/presets/presetmgr.h"

namespace fs = std::filesystem;

namespace {

// Keeps only lines that open with one of three parser message starts, so the begin and end lines
// and the quoted source text drop out. A refused number is reported as "Error in preset file ..."
// and is not picked up here; tests for those search the whole output.
std::vector<std::string> ErrorLines(const CRWStatusWnd& out)
{
    std::vector<std::string> lines;
    for (const auto& l : out.Lines())
        if (l.text.rfind("Error parsing", 0) == 0 || l.text.rfind("This doesn't", 0) == 0 ||
            l.text.rfind("Too many", 0) == 0)
            lines.push_back(l.text);
    return lines;
}

// Opens in binary mode so that the \r\n line ends come back as they are on disk. A file that
// cannot be opened gives an empty string, which then fails the comparison at the caller.
std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Owns a fresh directory for one test and removes it with everything in it when the test's scope
// ends, also after a failed ASSERT has returned early.
struct TempDir {
    fs::path path;
    TempDir()
    {
        std::string t = (fs::temp_directory_path() / "zt-presets-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so it needs the writable string; path takes its
        // own copy before that string goes away.
        path = mkdtemp(t.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path, ec);
    }
};

// The output as one text, the lines the window wraps joined again.
std::string Joined(const CRWStatusWnd& out)
{
    std::string all;
    for (const auto& l : out.Lines()) all += l.text;
    return all;
}

// Line numbers in the messages count from 1.
std::string Prefix(int line) { return "Error parsing file at line " + std::to_string(line) + ": "; }

// One text for the parser with all it should give back: the result code and the messages in the
// order they come. The text is a borrowed pointer, so a built string such as tooMany has to
// outlive the table.
struct ParseCase {
    const char* text;
    // 0 is a clean parse, -1 means statements were refused but parsing went on, -2 means the
    // parser gave the text up.
    int result;
    std::vector<std::string> messages;
};

}  // namespace

TEST(PresetFile, AcceptsAndRejectsTexts)
{
    // Eleven faulty statements on eleven lines give ten messages and then the closing one, with -2
    // in place of the -1 that fewer errors give.
    const std::string tooMany = [] {
        std::string s;
        for (int i = 0; i < 11; ++i) s += "ACTIVE;\n";
        return s;
    }();
    std::vector<std::string> tooManyMessages;
    for (int i = 1; i <= 10; ++i) tooManyMessages.push_back(Prefix(i) + "ACTIVE may not begin a statement.");
    tooManyMessages.push_back("Too many errors.  Aborting. ");

    const std::vector<ParseCase> cases = {
        {"COMPILE = 1;\r\nDEFAULT = 0.0;\nASSUMED_SAMPLING_RATE = 44100;\nm.status = MUTED;\nm.top.gain = 0.5;\n", 0, {}},
        {"", 0, {}},
        {"m.x = {1, 2,};\tm.y = {};\fm.z = 0x1F;", 0, {}},
        {"COMPILE 1;\nDEFAULT = 1;", -1, {Prefix(1) + "The expected = is missing."}},
        {"DEFAULT = ACTIVE;", -1, {Prefix(1) + "Illegal type for DEFAULT."}},
        {"\nASSUMED_SAMPLING_RATE = ACTIVE;", -1, {Prefix(2) + "Illegal type for ASSUMED_SAMPLING_RATE."}},
        {"COMPILE = 1", -1, {Prefix(1) + "Illegal statement (missing semicolon?)."}},
        {"ACTIVE;", -1, {Prefix(1) + "ACTIVE may not begin a statement."}},
        {"= 3;", -1, {Prefix(1) + "= may not begin a statement."}},
        {"m.x = {1, 2.5};", -1, {Prefix(1) + "Illegal type for int array.", Prefix(1) + "; may not begin a statement."}},
        {"m.x = {1.5, y};", -1, {Prefix(1) + "Illegal type for float array.", Prefix(1) + "; may not begin a statement."}},
        {"m.x = {1 2};", -1, {Prefix(1) + "Unexpected end of preset file.", Prefix(1) + "; may not begin a statement."}},
        {"m.x = {1, 2;\nm.y = 3;", -1, {Prefix(1) + "Unexpected end of preset file."}},
        {"m.x = {1, 2", -1, {Prefix(1) + "Unexpected end of preset file."}},
        {"m.x = {", -1, {Prefix(1) + "Unexpected end of preset file."}},
        {"m.status = 3;\nm.status = 1.5;", -1, {Prefix(1) + "Illegal type for status.", Prefix(2) + "Illegal type for status."}},
        {"m.status = {1};", -1, {Prefix(1) + "Illegal type for status.", Prefix(1) + "; may not begin a statement."}},
        {"m.x = BYPASSED;", -1, {Prefix(1) + "Illegal type for status."}},
        {"m = 1;\nm. = 2;", -1, {Prefix(1) + "The expected . is missing.", Prefix(2) + "The expected . is missing."}},
        {"m.x = ;", -1, {Prefix(1) + "The expected value is missing."}},
        {"m.x = -y;", -1, {Prefix(1) + "The expected value is missing."}},
        {"m.x = 1\nm.y = 2;\nm.z = 3;", -1, {Prefix(2) + "Illegal statement (missing semicolon?)."}},
        // Joined lines are not counted, whichever line end follows the backslash.
        {"COMPILE \\\n= 1;\nm.x 3;", -1, {Prefix(2) + "The expected = is missing."}},
        {"COMPILE \\\r\n= \\\r\n1;\r\nm.x 3;", -1, {Prefix(2) + "The expected = is missing."}},
        {"m.x = 1; \\ m.y = 2;\nm.z 1;", -1,
         {Prefix(1) + "Back-slash must preceed newline in string.", Prefix(2) + "The expected = is missing."}},
        {"m.x = 1;\n\x01", -2, {"This doesn't look like a preset file."}},
        {tooMany.c_str(), -2, tooManyMessages},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Services and preset are new for each text, so no message or module of one case reaches
        // the next.
        ScopedServices services;
        CPresetMgr preset("p", nullptr);
        EXPECT_EQ(preset.mLoadText(c.text), c.result);
        EXPECT_EQ(ErrorLines(services.output), c.messages);
    }
}

TEST(PresetFile, NulByteInsideTheTextIsNoPresetFile)
{
    ScopedServices services;
    CPresetMgr preset("p", nullptr);
    // The length is passed because a string built from the pointer alone would end at the NUL and
    // hold just the valid "m.x = 1;". Eight characters, the NUL and eight more make 17.
    EXPECT_EQ(preset.mLoadText(std::string("m.x = 1;\0m.y = 2;", 17)), -2);
    EXPECT_EQ(ErrorLines(services.output), std::vector<std::string>{"This doesn't look like a preset file."});
    EXPECT_EQ(preset.mGetModuleCount(), 1);   // what was read before stays
}

TEST(PresetFile, MessageShowsWhereTheErrorIsBetweenBeginAndEndLines)
{
    ScopedServices services;
    CPresetMgr preset("p", nullptr);
    // The second statement breaks off where = is expected and 1 is found; the third stands on the
    // same line, so recovery has to go on within the line and not at the next one.
    EXPECT_EQ(preset.mLoadText("COMPILE = 1;\nCOMPILE 1; DEFAULT = 1;\n"), -1);
    std::vector<std::pair<std::string, int>> lines;
    for (const auto& l : services.output.Lines()) lines.emplace_back(l.text, l.kind);
    // The quoted source is cut where the parser noticed the error. "COMPILE 1" is nine characters,
    // so the rest starts after nine blanks and continues just right of the break. Kind 1 marks the
    // error and its excerpt, kind 0 the two lines around them.
    const std::vector<std::pair<std::string, int>> expected = {
        {"---------- Begin tuning file parser messages --------------", 0},
        {"Error parsing file at line 2: The expected = is missing.", 1},
        {"COMPILE 1", 1},
        {"         ; DEFAULT ", 1},
        {"---------- End of tuning file parser messages ----------------", 0},
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(preset.mGetCompile());
    EXPECT_TRUE(preset.mIsDefault());   // parsing resumed after the error
}

TEST(PresetFile, StatementsBuildTheModel)
{
    ScopedServices services;
    CPresetMgr preset("p", nullptr);
    // ASSERT and not EXPECT, here and before indexed access below: it returns at once, so a failed
    // parse does not lead to reading entries that are not there.
    ASSERT_EQ(preset.mLoadText("COMPILE = 2;\nDEFAULT = 0;\nASSUMED_SAMPLING_RATE = -44100.9;\n"
                               "m.top.gain = 0.5; m.status = BYPASSED;\n"
                               "n.x = {1.5, 2}; n.y = {-1, 0x10,}; n.z = {}; n.h = -0x10; n.e = -1.5e-3;\n"
                               "n.r = .5; n.i = -7; n.big = 1E+2; n.pt = 3.;\n"
                               "m.status = INACTIVE;\n"),
              0);
    // COMPILE = 2 counts as true, not only 1.
    EXPECT_TRUE(preset.mGetCompile());
    EXPECT_FALSE(preset.mIsDefault());
    // The real -44100.9 is cut toward zero; rounding would give -44101.
    EXPECT_EQ(preset.mGetAssumedSamplingRate(), -44100);
    ASSERT_EQ(preset.mGetModuleCount(), 2);
    EXPECT_STREQ(preset.mGetModuleName(0), "m");
    // An index equal to the count is past the end and gives null.
    EXPECT_EQ(preset.mGetModuleName(2), nullptr);
    CPresetModule* m = preset.mGetModule(0);
    EXPECT_EQ(m->m_status, kPresetInactive);   // the last status statement wins
    EXPECT_EQ(m->m_line, 4);
    // Status goes to m_status and makes no value, so the gain is the only entry despite two status
    // statements.
    ASSERT_EQ(m->m_values.size(), 1u);
    // Only the first dot parts module from value: m.top.gain is the value top.gain in module m.
    EXPECT_EQ(m->m_values[0].m_name, "top.gain");
    EXPECT_EQ(m->m_values[0].m_type, CPresetValue::kFloat);
    EXPECT_EQ(m->m_values[0].m_float, 0.5);

    CPresetModule* n = preset.mGetModule(1);
    EXPECT_EQ(n->m_status, kPresetNoStatus);   // no status statement: the status is left as it is
    EXPECT_EQ(preset.mFormat().find("n.status"), std::string::npos);   // and none is written back
    ASSERT_EQ(n->m_values.size(), 9u);
    const CPresetValue* x = &n->m_values[0];
    // 1.5 comes first and makes the list real, so the whole number 2 after it is stored as 2.0.
    EXPECT_EQ(x->m_type, CPresetValue::kFloatArray);
    EXPECT_EQ(x->m_floats, (std::vector<double>{1.5, 2.0}));
    EXPECT_EQ(x->m_line, 5);
    EXPECT_EQ(n->m_values[1].m_ints, (std::vector<int>{-1, 16}));
    // The comma before the closing brace in {-1, 0x10,} adds no third element.
    EXPECT_EQ(n->m_values[1].m_count, 2);
    // Empty braces have no first element to take a type from, so the value exists by name with no
    // type and a count of zero.
    EXPECT_EQ(n->m_values[2].m_type, CPresetValue::kUnset);
    EXPECT_EQ(n->m_values[2].m_count, 0);
    EXPECT_EQ(n->m_values[3].m_int, -16);
    EXPECT_DOUBLE_EQ(n->m_values[4].m_float, -1.5e-3);
    EXPECT_EQ(n->m_values[5].m_float, 0.5);
    EXPECT_EQ(n->m_values[6].m_type, CPresetValue::kInt);
    EXPECT_EQ(n->m_values[6].m_int, -7);
    EXPECT_EQ(n->m_values[7].m_type, CPresetValue::kFloat);
    EXPECT_EQ(n->m_values[7].m_float, 100.0);
    // 3. has no digits after its point, yet the point alone makes it a real.
    EXPECT_EQ(n->m_values[8].m_type, CPresetValue::kFloat);
}

TEST(PresetFile, WriterBytesAndRoundTrip)
{
    ScopedServices services;
    TempDir dir;
    CPresetMgr preset("Live", nullptr);
    preset.mSetCompile(true);
    preset.mSetAssumedSamplingRate(44100);
    CPresetModule* a = preset.mAddModule("Gain1");
    a->mSetStatus(kPresetMuted);
    // Adds an unset value and hands back a pointer to it in the module. Each pointer is used, if
    // at all, before the next add, so none is held while the list grows.
    auto add = [](CPresetModule* m, const char* name) {
        return &m->mAddValue(CPresetValue(name, -1));
    };
    add(a, "top.gain")->mSetFloat(-0.25, -1, 1);
    add(a, "whole")->mSetFloat(2.0, 0, 0);
    add(a, "tiny")->mSetFloat(-1.5e-20, 0, 0);
    add(a, "n")->mSetInt(-42, 0, 0);
    const int ints[] = {-1, 0, 2147483647};
    add(a, "ia")->mSetIntArray(ints, 3, 0, 0);
    // In a list a whole real is written with its point, 2.0, while the single value above is
    // written as 2. Without the point, a list starting with such a number would read back as an
    // int array and refuse any later real. 1e-20 and -3e+30 need no point, as the exponent already
    // marks them as real.
    const double floats[] = {-1.5, 2.0, 1e-20, -3e+30, 0.1};
    add(a, "fa")->mSetFloatArray(floats, 5, 0, 0);
    // A null array is accepted with a count of zero; it is written as {} just like the value below
    // that was never set.
    add(a, "empty")->mSetIntArray(nullptr, 0, 0, 0);
    add(a, "none");
    CPresetModule* b = preset.mAddModule("Mix1");
    b->mSetStatus(kPresetBypassed);
    preset.mAddModule("Off")->mSetStatus(kPresetInactive);

    // The file name is the preset's name with .txt added, inside the folder given.
    ASSERT_EQ(preset.mSave(dir.path.string(), std::string(), zt::SaveAlone), 0);
    // On disk the lines end in \r\n, while mFormat gives the same text with a plain \n. The status
    // comes first in each module, the values follow in the order they were added, and a blank line
    // closes the module.
    const std::string expected =
        "COMPILE = 1;\r\n\r\nDEFAULT = 0;\r\n\r\nASSUMED_SAMPLING_RATE = 44100;\r\n\r\n"
        "Gain1.status = MUTED;\r\n"
        "Gain1.top.gain = -0.25;\r\n"
        "Gain1.whole = 2;\r\n"
        "Gain1.tiny = -1.5e-20;\r\n"
        "Gain1.n = -42;\r\n"
        "Gain1.ia = {-1,0,2147483647};\r\n"
        "Gain1.fa = {-1.5,2.0,1e-20,-3e+30,0.1};\r\n"
        "Gain1.empty = {};\r\n"
        "Gain1.none = {};\r\n"
        "\r\n"
        "Mix1.status = BYPASSED;\r\n\r\n"
        "Off.status = INACTIVE;\r\n\r\n";
    EXPECT_EQ(ReadBytes(dir.path / "Live.txt"), expected);
    // The preset is the only entry in the folder, so saving leaves no temporary or backup file
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

    CPresetMgr back("Live", nullptr);
    ASSERT_EQ(back.mLoad((dir.path / "Live.txt").string()), 0);
    EXPECT_TRUE(services.boxes.shown.empty());
    // Comparing the texts covers names, order and statuses at once. It cannot show that a value
    // changed type, since the real 2.0 and the int 2 are both written as 2; the checks below look
    // at the types.
    EXPECT_EQ(back.mFormat(), preset.mFormat());
    const CPresetModule* g = back.mGetModule(0);
    ASSERT_EQ(g->m_values.size(), 8u);
    EXPECT_EQ(g->m_values[1].m_type, CPresetValue::kInt);   // a whole real reads back as an int
    EXPECT_EQ(g->m_values[1].m_int, 2);
    EXPECT_DOUBLE_EQ(g->m_values[2].m_float, -1.5e-20);
    EXPECT_EQ(g->m_values[4].m_ints, (std::vector<int>{-1, 0, 2147483647}));
    ASSERT_EQ(g->m_values[5].m_count, 5);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(g->m_values[5].m_floats[static_cast<size_t>(i)], floats[i]);
    EXPECT_EQ(g->m_values[6].m_count, 0);
    EXPECT_EQ(back.mGetModule(1)->m_status, kPresetBypassed);
    EXPECT_EQ(back.mGetModule(2)->m_status, kPresetInactive);
    EXPECT_EQ(back.mGetAssumedSamplingRate(), 44100);
    EXPECT_TRUE(back.mGetCompile());
}

TEST(PresetFile, SaveRefusesNamesThatAreNoPlainFileNamesAndKeepsTheOldFile)
{
    TempDir dir;
    // Empty, the two dot names, a separator of either kind and a control character: each is
    // refused with -2 before anything is written.
    for (const char* name : {"", ".", "..", "../up", "a/b", "a\\b", "tab\tname"}) {
        SCOPED_TRACE(name);
        CPresetMgr preset(name, nullptr);
        EXPECT_EQ(preset.mSave(dir.path.string(), std::string(), zt::SaveAlone), -2);
    }
    EXPECT_TRUE(fs::is_empty(dir.path));
    // Where "../up" would have landed if the name had simply been joined to the folder.
    EXPECT_FALSE(fs::exists(dir.path.parent_path() / "up.txt"));

    CPresetMgr preset("Keep", nullptr);
    preset.mSetDefault(true);
    // A folder given with a trailing slash works like one without.
    ASSERT_EQ(preset.mSave(dir.path.string() + "/", std::string(), zt::SaveAlone), 0);
    preset.mSetDefault(false);
    ASSERT_EQ(preset.mSave(dir.path.string(), std::string(), zt::SaveAlone), 0);   // replaces the file
    EXPECT_NE(ReadBytes(dir.path / "Keep.txt").find("DEFAULT = 0;"), std::string::npos);
    // A folder that does not exist is not created; the save fails with -2.
    EXPECT_EQ(preset.mSave((dir.path / "missing").string(), std::string(), zt::SaveAlone), -2);
    // After one save, one replacement and one failed save there is still a single entry in the
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(PresetFile, LoadFailuresAndTheirBoxes)
{
    ScopedServices services;
    TempDir dir;
    CPresetMgr preset("p", nullptr);
    EXPECT_EQ(preset.mLoad((dir.path / "absent.txt").string()), -2);
    // A directory can be named but not read as a file, and gives the same -2 as an absent one.
    EXPECT_EQ(preset.mLoad(dir.path.string()), -2);
    EXPECT_TRUE(services.boxes.shown.empty());   // no box when the file cannot be read

    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(dir.path / "bad.txt") << "COMPILE 1;\n";
    std::ofstream(dir.path / "bin.txt") << "m.x = 1;\x02";
    CPresetMgr bad("bad", nullptr), bin("bin", nullptr);
    EXPECT_EQ(bad.mLoad((dir.path / "bad.txt").string()), -1);
    EXPECT_EQ(bin.mLoad((dir.path / "bin.txt").string()), -2);
    // One box for each of the two loads that read their file, in call order: -1 points to the log
    // window, -2 says file error.
    ASSERT_EQ(services.boxes.shown.size(), 2u);
    EXPECT_EQ(services.boxes.shown[0].text, "Preset error: Errors were detected. See log window for details.");
    EXPECT_EQ(services.boxes.shown[1].text, "Preset error: File error.");
    // The first line of the output belongs to bad.txt, so the two loads that could not read
    // anything logged nothing. The message shows just the last part of the path.
    EXPECT_EQ(services.output.Lines().front().text, "Loading preset file /bad.txt");

    // Three calls add two boxes to the two already shown: 1 stands for warnings, -3 for lack of
    // memory, and 0 shows nothing.
    CPresetMgr::mReportLoadResult(1);
    CPresetMgr::mReportLoadResult(-3);
    CPresetMgr::mReportLoadResult(0);
    ASSERT_EQ(services.boxes.shown.size(), 4u);
    EXPECT_EQ(services.boxes.shown[2].text, "Preset error: Warnings were detected. See log window for details.");
    EXPECT_EQ(services.boxes.shown[3].text, "Preset error: No more memory.");
}

TEST(PresetFile, ModuleListOperations)
{
    CPresetMgr preset("p", nullptr);
    bool added = false;
    CPresetModule* a = preset._mFindOrAddModule("A", &added, 3);
    EXPECT_TRUE(added);
    EXPECT_EQ(a->m_line, 3);
    // A second call with the same name returns the entry it finds and sets added back to false.
    EXPECT_EQ(preset._mFindOrAddModule("A", &added, 9), a);
    EXPECT_FALSE(added);
    EXPECT_EQ(preset.mFindModule("a"), nullptr);   // instance names are case-sensitive
    for (int i = 0; i < 40; ++i) preset.mAddModule("M" + std::to_string(i));
    preset.mRenameModule("A", "Z");
    EXPECT_EQ(preset.mFindModule("A"), nullptr);
    // The pointer taken before forty more modules were added is still the entry, so modules stay
    // at their address while the list grows and while they are renamed.
    EXPECT_EQ(preset.mFindModule("Z"), a);
    EXPECT_STREQ(preset.mGetModuleName(0), "Z");   // keeps its place
    preset.mRenameModule("Z", "M5");               // an entry already of that name gives way
    EXPECT_EQ(preset.mFindModule("M5"), a);
    // A and M0 to M39 made 41; the rename dropped the old M5.
    EXPECT_EQ(preset.mGetModuleCount(), 40);
    preset.mRemoveModule("M5");
    // Removing an unknown name changes nothing: only the removal of M5 takes the count from 40 to
    // 39.
    preset.mRemoveModule("nobody");
    EXPECT_EQ(preset.mGetModuleCount(), 39);
    EXPECT_EQ(preset.mFindModule("M5"), nullptr);
    // M5 was the renamed first entry, so its removal moves the others up and M0 is now first.
    EXPECT_STREQ(preset.mGetModuleName(0), "M0");
    EXPECT_EQ(preset.mGetModuleName(-1), nullptr);
    EXPECT_EQ(preset.mGetModuleSymbol(0), nullptr);
}

// Instance names that differ only in their numbers: every lookup finds its own entry, through renames
// and removals, in a table whose runs of taken slots stay short (a run is what a lookup walks); the
// file lists the entries in the order they came.
TEST(PresetFile, LookupsAmongManySimilarNames)
{
    constexpr int kCount = 10000;
    CPresetMgr preset("p", nullptr);
    // The text is built while the modules are added, before anything is removed or renamed, so it
    // already leaves out multiples of three and Mix7 and has Out8 in the place of Mix8.
    std::string expected = "COMPILE = 0;\n\nDEFAULT = 0;\n\nASSUMED_SAMPLING_RATE = 0;\n\n";
    for (int i = 1; i <= kCount; ++i) {
        preset.mAddModule("Mix" + std::to_string(i))->mSetStatus(kPresetActive);
        if (i % 3 != 0 && i != 7)
            expected += (i == 8 ? "Out8" : "Mix" + std::to_string(i)) + ".status = ACTIVE;\n\n";
    }
    for (int i = 3; i <= kCount; i += 3) preset.mRemoveModule("Mix" + std::to_string(i));
    preset.mRenameModule("Mix8", "Out8");
    preset.mRemoveModule("Mix7");
    // 6666 entries remain: 10000 less 3333 multiples of three and Mix7. Their order must survive
    // all the removals.
    EXPECT_EQ(preset.mFormat(), expected);

    for (int i = 0; i < preset.mGetModuleCount(); ++i) {
        CPresetModule* m = preset.mGetModule(i);
        ASSERT_EQ(preset.mFindModule(m->mGetName()), m) << m->mGetName();
    }
    // Removed as multiples of three (Mix3 and Mix9999), removed by name (Mix7), renamed (Mix8),
    // not added at all (Mix10001 and Mix0), and differing in case (mix1). Each search must end at
    // no entry and not at a neighbour.
    for (const char* gone : {"Mix3", "Mix7", "Mix8", "Mix9999", "Mix10001", "Mix0", "mix1"})
        EXPECT_EQ(preset.mFindModule(gone), nullptr) << gone;

    const HashTable* table = preset.m_moduleTable;
    int longest = 0;
    // Goes round the table twice so that a run crossing from the last slot to the first is counted
    // whole. With 8 slots, mask 7 and slots 6, 7, 0 and 1 taken, the first two steps count 2, and
    // steps 6 to 9 count 4.
    for (int i = 0, run = 0; i < 2 * table->capacity; ++i) {
        run = table->slots[i & table->mask] ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 64) << "a run of " << longest << " taken slots among " << table->count;
}

// Severity rises as 0, 1, -1, -2, -3: warnings rank below every error although their code is the
// highest number. Neither a plain minimum nor a maximum gives this, since min(0, 1) is 0 and
// max(1, -1) is 1.
TEST(PresetFile, SeverityOrder)
{
    EXPECT_EQ(MoreSeverePresetResult(1, -1), -1);
    EXPECT_EQ(MoreSeverePresetResult(-1, 1), -1);
    EXPECT_EQ(MoreSeverePresetResult(-2, -1), -2);
    EXPECT_EQ(MoreSeverePresetResult(0, 1), 1);
    EXPECT_EQ(MoreSeverePresetResult(-3, -2), -3);
}

TEST(PresetFolder, LoadsOnlyPresetFilesOncePerNameIgnoringCase)
{
    ScopedServices services;
    TempDir dir;
    std::ofstream(dir.path / "b.txt") << "COMPILE = 1;";
    // Together with a.txt below this needs a file system that tells case apart. On one that does
    // not, the second stream would overwrite the first and the default check further down would
    // fail.
    std::ofstream(dir.path / "A.txt") << "DEFAULT = 1;";
    std::ofstream(dir.path / "a.txt") << "DEFAULT = 0;";
    // The extension matches in any case, and an empty file is a valid preset with nothing set.
    std::ofstream(dir.path / "c.TXT") << "";
    std::ofstream(dir.path / "keep.txt.bak") << "";
    std::ofstream(dir.path / "readme.md") << "";
    // A directory named like a preset and a link to a real one are both passed over; link would
    // otherwise show up as a fourth name.
    fs::create_directory(dir.path / "dir.txt");
    fs::create_symlink(dir.path / "b.txt", dir.path / "link.txt");

    std::vector<CPresetMgr*> presets;
    ASSERT_TRUE(LoadPresetFolder(dir.path.string(), nullptr, presets));
    std::vector<std::string> names;
    for (CPresetMgr* p : presets) names.push_back(p->mGetName());
    // Sorted by name, not by creation, as b.txt was written first. Of A.txt and a.txt only A is
    // kept, and the default flag below shows that its content came from A.txt too.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_TRUE(presets[0]->mIsDefault());
    EXPECT_TRUE(presets[1]->mGetCompile());
    EXPECT_EQ(FindPresetIndex(presets, "B"), 1);
    EXPECT_EQ(FindPresetIndex(presets, "d"), -1);

    std::vector<CPresetMgr*> none;
    // dir.txt exists but is an empty directory, so finding no preset gives false just as a missing
    // folder does.
    EXPECT_FALSE(LoadPresetFolder((dir.path / "dir.txt").string(), nullptr, none));
    EXPECT_FALSE(LoadPresetFolder((dir.path / "missing").string(), nullptr, none));
    // The loaded presets are heap objects that the caller has to delete.
    for (CPresetMgr* p : presets) delete p;
}

TEST(PresetFolder, ReplaceIgnoresCaseAndRefusesPathNames)
{
    std::vector<CPresetMgr*> presets{new CPresetMgr("Live", nullptr), new CPresetMgr("Other", nullptr)};
    auto* replacement = new CPresetMgr("LIVE", nullptr);
    EXPECT_TRUE(AddOrReplacePreset(presets, replacement));
    ASSERT_EQ(presets.size(), 2u);
    // The old Live is taken out and the new one goes to the end, so Other moves to the front.
    EXPECT_EQ(presets[0]->mGetName(), "Other");
    EXPECT_EQ(presets[1], replacement);
    // The entry found under this name is the very object passed in, so replacing must not destroy
    // it; the loop at the end still deletes it once.
    EXPECT_TRUE(AddOrReplacePreset(presets, replacement));   // again: still once
    EXPECT_EQ(presets.size(), 2u);
    // This one lives on the stack. A refusal must leave it out of the list, or the loop below
    // would delete an object that was not allocated with new.
    CPresetMgr refused("../Live", nullptr);
    EXPECT_FALSE(AddOrReplacePreset(presets, &refused));
    EXPECT_EQ(presets.size(), 2u);
    for (CPresetMgr* p : presets) delete p;
}

TEST(PresetFile, RealsReadCorrectlyRounded)
{
    ScopedServices services;
    CPresetMgr preset("p", nullptr);
    ASSERT_EQ(preset.mLoadText("ASSUMED_SAMPLING_RATE = 1.001e3;\nm.x = 0.1e1; m.y = {4.35e2, 1e-2};"), 0);
    EXPECT_EQ(preset.mGetAssumedSamplingRate(), 1001);   // once 1000.9999999999998, truncated to 1000
    const CPresetModule* m = preset.mGetModule(0);
    EXPECT_EQ(m->m_values[0].m_float, 1.0);
    // Compared exactly and not within a tolerance: scaling in steps loses the last bit, as 4.35 *
    // 100 in doubles is 434.99999999999994, while 4.35e2 has to read as 435.
    EXPECT_EQ(m->m_values[1].m_floats, (std::vector<double>{435.0, 0.01}));
}

// A number no variable can hold (not finite, or a rate beyond the int range) refuses its statement
// with the file, the line and the number as written; the rest of the file loads.
TEST(PresetFile, NumbersNoVariableCanHoldRefuseTheirLine)
{
    // 400 nines lie far above the largest double, about 1.8e308, so plain digits without an
    // exponent overflow too. The 300 hexadecimal F's below come to nearly 2^1200 and do the same.
    const std::string huge(400, '9');
    struct Case {
        std::string line;
        // Left empty where the parser's ordinary error is expected and not the message about a
        // refused value.
        std::string message;   // after "at line 2: "
    } cases[] = {
        {"m.x = 1e999;", "the value 1e999 is not a finite number. Skipping assignment."},
        {"m.x = -1e999;", "the value -1e999 is not a finite number. Skipping assignment."},
        {"m.x = {1.5, -1e999, 2};", "the value -1e999 is not a finite number. Skipping assignment."},
        {"m.x = {1.0, 2, 1E400};", "the value 1E400 is not a finite number. Skipping assignment."},
        {"m.x = {1e999, 2}", "the value 1e999 is not a finite number. Skipping assignment."},   // no ";"
        {"m.x = " + huge + ";", "the value " + huge + " is not a finite number. Skipping assignment."},
        {"m.x = {-0x" + std::string(300, 'F') + "};",
         "the value -0x" + std::string(300, 'F') + " is not a finite number. Skipping assignment."},
        {"ASSUMED_SAMPLING_RATE = 1e999;", "the value 1e999 is not a finite number. Skipping assignment."},
        {"ASSUMED_SAMPLING_RATE = 5000000000;",
         "the value 5000000000 does not fit ASSUMED_SAMPLING_RATE. Skipping assignment."},
        // Words are no numbers of the format: refused as the value missing.
        {"m.x = inf;", ""},
        {"m.x = {1.0, nan};", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScopedServices services;
        CPresetMgr preset("p", nullptr);
        EXPECT_EQ(preset.mLoadText("m.a = 1;\n" + c.line + "\nm.b = 2.5;\nASSUMED_SAMPLING_RATE = 44100;\n"), -1);
        // Long numbers make the window wrap the message, hence the search in the joined text. Text
        // loaded from memory is reported under the preset's name with .txt added.
        if (!c.message.empty())
            EXPECT_NE(Joined(services.output).find("Error in preset file p.txt at line 2: " + c.message),
                      std::string::npos)
                << services.output.Text();
        else
            EXPECT_FALSE(ErrorLines(services.output).empty()) << services.output.Text();
        ASSERT_EQ(preset.mGetModuleCount(), 1);
        const CPresetModule* m = preset.mGetModule(0);
        // Only a and b: a refused list leaves no entry for x at all, not even one with the
        // elements before the bad number.
        ASSERT_EQ(m->m_values.size(), 2u);
        EXPECT_EQ(m->m_values[0].m_name, "a");
        EXPECT_EQ(m->m_values[1].m_name, "b");
        EXPECT_EQ(preset.mGetAssumedSamplingRate(), 44100);
        EXPECT_EQ(preset.mFormat().find("e999"), std::string::npos);
    }

    // Loaded from disk, the message names the file and the load reports errors.
    TempDir dir;
    const fs::path file = dir.path / "wide.txt";
    std::ofstream(file) << "COMPILE = 0;\r\nm.x = {1.5, 1e999};\r\nm.y = 1;\r\n";
    ScopedServices services;
    services.boxes.answers = {IDOK};
    CPresetMgr preset("wide", nullptr);
    EXPECT_EQ(preset.mLoad(file.string()), -1);
    // A preset loaded from disk is reported with its full path, not the name made from the preset
    // as above.
    EXPECT_NE(services.output.Text().find("Error in preset file " + file.string() + " at line 2: the value 1e999"),
              std::string::npos);
    ASSERT_EQ(preset.mGetModule(0)->m_values.size(), 1u);
    ASSERT_EQ(services.boxes.shown.size(), 1u);
    EXPECT_EQ(services.boxes.shown[0].text, "Preset error: Errors were detected. See log window for details.");
}

// An integer beyond 32 bits is no wrapped int: it reads as its value, which only a real variable can
// take; a list holding one is a list of reals. A positive hexadecimal number of 32 bits is the int of
// those bits.
TEST(PresetFile, IntegersBeyond32BitsReadAsTheirValue)
{
    struct Case {
        const char* text;
        int kind;
        // Held as doubles for ints and reals alike, since every 32-bit int is exact in a double.
        // For {1, 5000000000, -2} the first element starts an int list, the second does not fit 32
        // bits, and the whole list becomes 1.0, 5e9, -2.0.
        std::vector<double> values;
    } cases[] = {
        {"2147483647", CPresetValue::kInt, {2147483647}},
        {"-2147483648", CPresetValue::kInt, {-2147483648.0}},
        {"0xFFFFFFFF", CPresetValue::kInt, {-1}},   // 32 bits as written
        {"0x00000000010", CPresetValue::kInt, {16}},
        {"2147483648", CPresetValue::kFloat, {2147483648.0}},
        {"-2147483649", CPresetValue::kFloat, {-2147483649.0}},
        {"3000000000", CPresetValue::kFloat, {3e9}},
        {"0x100000000", CPresetValue::kFloat, {4294967296.0}},
        // A sign makes a hexadecimal number negative as it does a decimal one: no 32-bit wrap.
        {"-0x80000000", CPresetValue::kInt, {-2147483648.0}},
        {"-0x80000001", CPresetValue::kFloat, {-2147483649.0}},
        {"-0xFFFFFFFF", CPresetValue::kFloat, {-4294967295.0}},
        {"{-0x7FFFFFFF, -0x100000001}", CPresetValue::kFloatArray, {-2147483647.0, -4294967297.0}},
        // Rounded once, to the nearest double (2^57 + 17 lies nearer 2^57 + 32 than 2^57).
        {"0x200000000000011", CPresetValue::kFloat, {144115188075855904.0}},
        {"99999999999999999999", CPresetValue::kFloat, {1e20}},
        {"{1, 5000000000, -2}", CPresetValue::kFloatArray, {1, 5e9, -2}},
        {"{99999999999, 1}", CPresetValue::kFloatArray, {99999999999.0, 1}},
        {"{1, -2}", CPresetValue::kIntArray, {1, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScopedServices services;
        CPresetMgr preset("p", nullptr);
        EXPECT_EQ(preset.mLoadText(std::string("\nm.x = ") + c.text + ";"), 0) << services.output.Text();
        // Widening to a real is silent: no warning and no parser frame.
        EXPECT_TRUE(services.output.Lines().empty()) << services.output.Text();
        const CPresetValue* v = &preset.mGetModule(0)->m_values.at(0);
        // The type is settled before the member that belongs to it is read; with the wrong type,
        // got would be taken from a different member.
        ASSERT_EQ(v->m_type, c.kind);
        std::vector<double> got;
        if (c.kind == CPresetValue::kInt) got = {double(v->m_int)};
        if (c.kind == CPresetValue::kFloat) got = {v->m_float};
        if (c.kind == CPresetValue::kIntArray) got.assign(v->m_ints.begin(), v->m_ints.end());
        if (c.kind == CPresetValue::kFloatArray) got = v->m_floats;
        EXPECT_EQ(got, c.values);
    }

    // A list that declared integers still takes no real after its wide element.
    ScopedServices services;
    CPresetMgr preset("p", nullptr);
    // 5000000000 widens the list by its size only; 2.5 is written as a real and is still refused,
    // as in {1, 2.5}.
    EXPECT_EQ(preset.mLoadText("m.x = {1, 5000000000, 2.5};"), -1);
    EXPECT_EQ(ErrorLines(services.output).front(), Prefix(1) + "Illegal type for int array.");
}

// The writer gives a number as it reads: a whole number below 2^53 as its digits, any other real in
// the shortest form that reads back to the same double. A form ten digits already held is kept as the
// files have always had it.
TEST(PresetFile, NumbersAreWrittenBackAsTheyRead)
{
    // 5e9 has ten digits and is written in full, while 1e10 has eleven and keeps the ten-digit
    // form 1e+10, which is exact. 12345678901 would lose its last digit in that form, so all its
    // digits are written. 9007199254740991 is 2^53 - 1, the last whole number written that way.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12345678901.0, "12345678901"},
        {99999999999.0, "99999999999"},
        {-12345678901000.0, "-12345678901000"},
        {9007199254740991.0, "9007199254740991"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {0.12345678901, "0.12345678901"},
        {1.0 / 3, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-DBL_MAX, "-1.7976931348623157e+308"},
        // Already exact in ten digits: unchanged.
        {2500000000.0, "2500000000"},
        {5e9, "5000000000"},
        {1e10, "1e+10"},
        {99999999999999999999.0, "1e+20"},
        {0.1, "0.1"},
        {-1.5e-20, "-1.5e-20"},
        {2.0, "2"},
        {DBL_TRUE_MIN, "4.940656458e-324"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CPresetMgr written("w", nullptr);
        CPresetModule* m = written.mAddModule("m");
        m->mAddValue(CPresetValue("x", -1));
        m->m_values[0].mSetFloat(c.value, 0, 0);
        m->mAddValue(CPresetValue("a", -1));
        m->m_values[1].mSetFloatArray(&c.value, 1, 0, 0);
        // The list form of the same number: text with neither a point nor an exponent gets .0, so
        // 2 becomes 2.0 while 1e+10 stays.
        const std::string element = std::strpbrk(c.text, ".e") ? c.text : std::string(c.text) + ".0";
        EXPECT_EQ(written.mFormat(), "COMPILE = 0;\n\nDEFAULT = 0;\n\nASSUMED_SAMPLING_RATE = 0;\n\n"
                                     "m.x = " + std::string(c.text) + ";\nm.a = {" + element + "};\n\n");
        CPresetMgr back("w", nullptr);
        ASSERT_EQ(back.mLoadText(written.mFormat()), 0);
        const CPresetValue* x = &back.mGetModule(0)->m_values.at(0);
        // The value 2 comes back as an int and 12345678901 as a real; both arms convert to double,
        // so one comparison serves either.
        EXPECT_EQ(x->m_type == CPresetValue::kInt ? x->m_int : x->m_float, c.value);
        EXPECT_EQ(back.mGetModule(0)->m_values.at(1).m_floats, std::vector<double>{c.value});
    }

    // Read from a file and written back: the numbers as they were.
    CPresetMgr file("f", nullptr);
    ASSERT_EQ(file.mLoadText("m.i = 12345678901;\nm.r = 0.12345678901;\nm.a = {1.5, 99999999999, -0x80000001};\n"), 0);
    // Hexadecimal is not kept: -0x80000001 is written in decimal, with .0 as an element of a real
    // list.
    EXPECT_NE(file.mFormat().find("m.i = 12345678901;\nm.r = 0.12345678901;\nm.a = {1.5,99999999999.0,-2147483649.0};"),
              std::string::npos)
        << file.mFormat();

    // Any double: what is written reads back bit for bit, and a form of ten digits that reads back
    // exactly is the one written.
    std::mt19937_64 bits(57);
    std::vector<double> values;
    for (int i = 0; i < 4000; ++i) {
        // Random bit patterns reach the whole range of exponents, where random values from an
        // interval would crowd near its upper end. Infinities and NaN are dropped below because
        // the format has no number for them.
        std::uint64_t b = bits();
        double v;
        std::memcpy(&v, &b, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    for (int e = -30; e <= 30; ++e) {
        const double p = std::pow(10.0, e);
        // The number of digits changes at powers of ten, so the doubles just below and just above
        // are tried. p * (1 + 1e-11) differs from p only past the tenth digit, so its ten-digit
        // form does not read back to it.
        values.insert(values.end(), {std::nextafter(p, 0.0), p, std::nextafter(p, HUGE_VAL), p * (1 + 1e-11)});
    }
    // The shift runs from 11 to 50 and leaves 53 down to 14 bits, so each is a whole number below
    // 2^53 that a double holds exactly.
    for (int i = 0; i < 200; ++i) values.push_back(static_cast<double>(bits() >> (11 + i % 40)));
    CPresetMgr all("all", nullptr);
    CPresetModule* m = all.mAddModule("m");
    for (size_t i = 0; i < values.size(); ++i) {
        m->mAddValue(CPresetValue("v" + std::to_string(i), -1));
        m->m_values.back().mSetFloat(values[i], 0, 0);
    }
    const std::string text = all.mFormat();
    CPresetMgr back("all", nullptr);
    ASSERT_EQ(back.mLoadText(text), 0);
    ASSERT_EQ(back.mGetModule(0)->m_values.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const CPresetValue* v = &back.mGetModule(0)->m_values[i];
        const double got = v->m_type == CPresetValue::kInt ? v->m_int : v->m_float;
        // Bits are compared and not values, so a last-bit difference fails. Zero passes on its
        // value alone, because an int 0 cannot carry the sign of -0.0.
        EXPECT_EQ(std::memcmp(&got, &values[i], sizeof got) == 0 || (got == 0 && values[i] == 0), true)
            << values[i] << " read back as " << got;
        char ten[40];
        std::snprintf(ten, sizeof ten, "%.10g", values[i]);
        // Only where ten digits read back exactly is that form required. The search takes in the
        // name, the = and the line end, so v1 cannot match v10 and a longer form of the number
        // cannot pass.
        if (std::strtod(ten, nullptr) == values[i]) {
            EXPECT_NE(text.find("m.v" + std::to_string(i) + " = " + ten + ";\n"), std::string::npos) << ten;
        }
    }
}
