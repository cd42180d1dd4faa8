/*
 * Runs the string lists, the token reader and the growable array beneath them through their public
 * calls and compares the results with literal values. Most list tests take a copy with Entries, so
 * one comparison covers the number, order and text of the entries. Tests that touch the disk work
 * in a TempDir, which goes away with its scope. Searches answer with 1 + index and 0 for none,
 * while the calls that take a position count from 0, and the expected numbers depend on that
 * difference.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "ztapp/definitions/util/argcargv.h"
#include "ztapp/definitions/util/file.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Entries(const ListData& l)
{
    std::vector<std::string> v;
    for (int i = 0; i < l.argc(); ++i)
        v.push_back(l.argv(i));
    return v;
}

// mkdtemp writes the final name over the X's, so the template has to be a writable array and not a
// pointer to a literal.
struct TempDir {
    TempDir()
    {
        char tmpl[] = "/tmp/zt_util_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

// Returns the bytes unchanged, so a test can tell CR LF from a lone LF. A missing file and an
// empty one both give an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(StringList, SplitAndJoinTable)
{
    struct Case {
        const char* text;
        char quote, sep;
        bool trim;
        std::vector<std::string> entries;
        const char* joined;   // join of the entries; null: same as text
    } cases[] = {
        {"a,'b,c',,'d''e'", '\'', ',', false, {"a", "b,c", "", "d'e"}, nullptr},
        {"", '\'', ',', false, {""}, nullptr},
        {"a,", '\'', ',', false, {"a", ""}, nullptr},
        {",", '\'', ',', false, {"", ""}, nullptr},
        {"  x  ", '\'', ',', true, {"x"}, "x"},
        {"  x  ", '\'', ',', false, {"  x  "}, nullptr},
        {"'a' , b", '\'', ',', true, {"a", "b"}, "a,b"},
        {"'l1\nl2'", '\'', ',', false, {"l1\r\nl2"}, nullptr},   // CR comes back before LF; join drops it again
        {"plain\nline", '"', ';', false, {"plain\r\nline"}, "\"plain\nline\""},
        {"'open,end", '\'', ',', false, {"open,end"}, "'open,end'"},
        {"\"x\";\"\"\"\";y", '"', ';', false, {"x", "\"", "y"}, "x;\"\"\"\";y"},
    };
    // In the first row the quoted comma stays in "b,c", the two adjacent commas give an empty
    // entry, and the doubled quote in 'd''e' becomes one. Empty text still counts as one empty
    // entry, so split returns 1 for it.
    for (const Case& c : cases) {
        ArgcArgv l;
        EXPECT_EQ(l.split(c.text, c.quote, c.sep, c.trim), static_cast<int>(c.entries.size())) << c.text;
        EXPECT_EQ(Entries(l), c.entries) << c.text;
        EXPECT_EQ(l.join(0, c.quote, c.sep), c.joined ? c.joined : c.text) << c.text;
    }
    ArgcArgv l;
    l.split("a,b,c", '\'', ',', false);
    // The first argument is the index to start from, so "a" is left out; the separator need not be
    // the one used for the split.
    EXPECT_EQ(l.join(1, '\'', ';'), "b;c");
}

TEST(StringList, JoinSplitRoundTripKeepsEntries)
{
    // Every entry comes back, except that CRs survive only as the CR of a CR LF pair.
    std::mt19937 rng(7);
    // A braced list adds no terminating zero, so sizeof is exactly the 8 characters to draw from.
    const char alphabet[] = {'a', 'b', ',', '\'', '\r', '\n', ' ', '\t'};
    for (int round = 0; round < 300; ++round) {
        ArgcArgv l;
        std::vector<std::string> expected;
        // At least one entry, because empty text splits into one empty entry and a list of none
        // could not come back.
        int n = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            std::string e, want;
            int len = static_cast<int>(rng() % 7);
            for (int k = 0; k < len; ++k)
                e += alphabet[rng() % sizeof alphabet];
            // Builds what should return: "a\rb\n" becomes "ab\r\n", the lone CR gone and the LF
            // given its CR.
            for (char c : e) {
                if (c == '\n')
                    want += "\r\n";
                else if (c != '\r')
                    want += c;
            }
            l.add(e);
            expected.push_back(want);
        }
        std::string line = l.join(0, '\'', ',');
        ArgcArgv back;
        back.split(line.c_str(), '\'', ',', false);
        // An assert, so the first bad round ends the test; the fixed seed makes the same line come
        // up on each run.
        ASSERT_EQ(Entries(back), expected) << "line: " << line;
    }
}

TEST(StringList, TokenIntoBufferIsCutNotOverrun)
{
    const char* text = "abcdef,g";
    const char* cursor = text;
    // Filled with non-zero bytes, so the comparison with "abc" also proves that a terminator is
    // written within the 4 bytes.
    char buf[4] = {'x', 'x', 'x', 'x'};
    getQuotedToken(buf, sizeof buf, cursor, '\'', ',', false);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(cursor, text + 6);   // the rest of the token is skipped; the separator is left
    cursor = "'q''t' ,x";
    std::string tok;
    getQuotedToken(tok, cursor, '\'', ',', false);
    EXPECT_EQ(tok, "q't");
    EXPECT_STREQ(cursor, " ,x");   // right after the closing quote
}

TEST(StringList, EntriesAndSearches)
{
    ArgcArgv l;
    l.add("Gain");
    l.add("");
    // A null pointer is stored as an empty entry: it counts in argc and shows as "" in the last
    // Entries check below.
    l.add(static_cast<const char*>(nullptr));
    l.add("MixerGain2");
    EXPECT_EQ(l.argc(), 4);
    EXPECT_STREQ(l.argv(1), "");
    // An index past the end reads as empty text, not as null.
    EXPECT_STREQ(l.argv(99), "");
    struct Case {
        // The searches share one signature, so a member pointer lets one table drive them. start
        // is an index from 0 and result is 1 + index: "Gain" as a substring from 1 passes over
        // entry 0 and finds "MixerGain2" at index 3, giving 4.
        int (ArgcArgv::*fn)(const char*, int) const;
        const char* text;
        int start, result;
    } cases[] = {
        {&ArgcArgv::find, "", 0, 2},
        {&ArgcArgv::find, nullptr, 0, 0},
        {&ArgcArgv::find, "gain", 0, 0},
        {&ArgcArgv::findNoCase, "gain", 0, 1},
        {&ArgcArgv::findNoCase, "gain", 1, 0},
        {&ArgcArgv::findSubstring, "Gain", 1, 4},
        {&ArgcArgv::findSubstringNoCase, "XERG", 0, 4},
        {&ArgcArgv::findPrefix, "Mix", 0, 4},
        {&ArgcArgv::findPrefix, "Gain2", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ((l.*c.fn)(c.text, c.start), c.result) << (c.text ? c.text : "(null)") << " from " << c.start;

    EXPECT_TRUE(l.insert("first", 0));
    EXPECT_FALSE(l.insert("beyond", 9));
    // detach hands back the text and takes the entry out, so "first" is still at 0 for the remove
    // that follows.
    EXPECT_EQ(l.detach(1), "Gain");
    l.remove(0);
    EXPECT_EQ(Entries(l), (std::vector<std::string>{"", "", "MixerGain2"}));

    ArgcArgv s;
    for (const char* t : {"b", "B", "a", "A", "c"})
        s.add(t);
    // Sorting starts at index 1 and leaves "b" in front; capitals come before small letters.
    s.sort(1);
    EXPECT_EQ(Entries(s), (std::vector<std::string>{"b", "A", "B", "a", "c"}));
    // Entries that differ only by case keep the order they had: "A" stood before "a", and "b"
    // before "B".
    s.sortNoCase(0);
    EXPECT_EQ(Entries(s), (std::vector<std::string>{"A", "a", "b", "B", "c"}));
}

TEST(StringList, PairsSortAndSearchByName)
{
    DualArgv d;
    d.addPair("b", "1");
    d.addPair("a", "2");
    d.addPair("c", "");
    EXPECT_EQ(d.argc(), 3);
    // Names and values have to move together, which the checks of both after the sort establish.
    d.sort(0);
    EXPECT_STREQ(d.name(0), "a");
    EXPECT_STREQ(d.value(0), "2");
    EXPECT_STREQ(d.name(1), "b");
    EXPECT_STREQ(d.value(1), "1");
    // An empty value reads as null, unlike an empty entry of the plain list.
    EXPECT_EQ(d.value(2), nullptr);
    EXPECT_EQ(d.find("b"), 2);   // names only, 1 + pair index
    EXPECT_EQ(d.find("1"), 0);
    d.setName(0, "z");
    // Sorts from pair 1 on, so "z" stays first although it is the greatest name.
    d.sortNoCase(1);
    EXPECT_STREQ(d.name(0), "z");
    d.removePair(0);
    EXPECT_EQ(d.argc(), 2);
    EXPECT_STREQ(d.name(0), "b");
    // Names and values alternate in the joined text; the empty value of "c" leaves the comma at
    // the end.
    EXPECT_EQ(d.join(0, '"', ','), "b,1,c,");
}

TEST(StringList, ResizeArrayGrowth)
{
    ResizeArray<void*> a;
    int dummy[70];
    // Before the 62nd add the rule gives 61 * 4 + 4 = 248, below 252. Before the 63rd it gives 62
    // * 4 + 4 = 252, which reaches the limit and doubles it to 504.
    for (int i = 0; i < 62; ++i)
        a.add(&dummy[i]);
    EXPECT_EQ(a.byteSize(), 252);
    a.add(&dummy[62]);
    EXPECT_EQ(a.byteSize(), 504);
    EXPECT_EQ(a.find(&dummy[5]), 6);
    EXPECT_EQ(a.find(&dummy[5], 6), 0);
    EXPECT_EQ(a.removeValue(&dummy[5]), 1);
    EXPECT_EQ(a.removeValue(&dummy[5]), 0);
    EXPECT_EQ(a.count(), 62);
    // Removing index 5 moved the later entries down by one.
    EXPECT_EQ(a[5], &dummy[6]);
    a.clear();
    EXPECT_EQ(a.count(), 0);

    Resizable r(4);
    std::memcpy(r.data(), "abcd", 4);
    r.grow(8);
    EXPECT_EQ(std::string(r.data(), 4), "abcd");
    r.grow(0);
    EXPECT_EQ(r.data(), nullptr);
}

TEST(StringList, SaveAndLoadFiles)
{
    TempDir dir;
    std::string path = dir.path + "/list.txt";
    ArgcArgv l;
    // The comma and quotes in the last entry show that saving writes entries as they are, one per
    // line, without the quoting that join applies.
    for (const char* t : {"alpha", "", "gamma, with 'quotes'"})
        l.add(t);
    ASSERT_EQ(l.saveFile(path.c_str(), zt::LinkRule::follow, zt::SaveAlone), 1);
    EXPECT_EQ(ReadAll(path), "alpha\r\n\r\ngamma, with 'quotes'\r\n");
    ArgcArgv back;
    // This entry must be gone afterwards: loading replaces the list and does not append.
    back.add("stale");
    ASSERT_EQ(back.loadFile(path.c_str()), 1);
    EXPECT_EQ(Entries(back), Entries(l));

    // Lone line feeds do not end lines, so such a file reads as one entry.
    std::ofstream(dir.path + "/lf.txt", std::ios::binary) << "a\nb\nc\n";
    ASSERT_EQ(back.loadFile((dir.path + "/lf.txt").c_str()), 1);
    EXPECT_EQ(Entries(back), (std::vector<std::string>{"a\nb\nc"}));

    EXPECT_EQ(back.loadFile(nullptr), 0);
    EXPECT_EQ(back.argc(), 1);   // a null path leaves the list alone
    // Unlike a null path, a file that cannot be found empties the list.
    EXPECT_EQ(back.loadFile((dir.path + "/missing.txt").c_str()), 0);
    EXPECT_EQ(back.argc(), 0);

    // A save that cannot be done says so and leaves the old file as it was.
    EXPECT_EQ(l.saveFile((dir.path + "/no/such/folder/list.txt").c_str(), zt::LinkRule::follow, zt::SaveAlone), 0);
    EXPECT_EQ(l.saveFile(nullptr, zt::LinkRule::follow, zt::SaveAlone), 0);
    fs::create_directory(dir.path + "/taken");
    EXPECT_EQ(l.saveFile((dir.path + "/taken").c_str(), zt::LinkRule::follow, zt::SaveAlone), 0);
    EXPECT_TRUE(fs::is_directory(dir.path + "/taken"));
    // The three are list.txt, lf.txt and taken, so the failed saves left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 3);
}

TEST(StringList, FolderFilesByAttribute)
{
    TempDir dir;
    fs::create_directory(dir.path + "/Sub");
    std::ofstream(dir.path + "/b.XML") << "x";
    std::ofstream(dir.path + "/a.xml") << "x";
    std::ofstream(dir.path + "/noext") << "x";
    ArgcArgv files;
    // Attribute 0 lists files without folders. The pattern ignores case, and the names come back
    // sorted and without their folder.
    files.addFolderFiles((dir.path + "/*.xml").c_str(), 0);
    EXPECT_EQ(Entries(files), (std::vector<std::string>{"a.xml", "b.XML"}));
    ArgcArgv all;
    // "*.*" also matches a name without a dot. The filter keeps the names for which it returns
    // true, so a.xml drops out.
    all.addFolderFiles((dir.path + "/*.*").c_str(), 0, [](const char* n) { return n[0] != 'a'; });
    EXPECT_EQ(Entries(all), (std::vector<std::string>{"b.XML", "noext"}));
    ArgcArgv dirs;
    // With the directory attribute only folders are listed, and a backslash works as the separator
    // before the pattern.
    dirs.addFolderFiles((dir.path + "\\*").c_str(), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(Entries(dirs), (std::vector<std::string>{"Sub"}));
}
