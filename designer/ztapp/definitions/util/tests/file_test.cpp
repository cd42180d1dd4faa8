/*
 * Checks the file layer from the buffered reader and writer up to whole-file replacement, path
 * names and existence tests. Buffers are often only a few bytes long, so refills and flushes fall
 * in the middle of the data, and results are read back through standard streams or file sizes
 * where the writing itself is under test. Replacing a file hands a buffered writer to a callback,
 * and the old file gives way only when the callback and the writes succeed. One test installs a
 * process-wide save hook, which has to be taken out again before the group is committed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "platform/services/fileio.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/definitions/util/filefiofn.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, removed with its contents at scope end, so tests may count
// the directory entries to find leftover files.
struct TempDir {
    TempDir()
    {
        // mkdtemp fills in the X's in place, which needs a writable array.
        char tmpl[] = "/tmp/zt_file_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

// Reads a whole file line by line, without the line ends. lineSize includes the terminator, so 4
// gives pieces of at most 3 characters.
std::vector<std::string> ReadLines(const std::string& path, std::size_t bufferSize, std::size_t lineSize, bool lfEnds)
{
    FileBuff in(path.c_str(), "rb", bufferSize);
    std::vector<std::string> lines;
    std::vector<char> line(lineSize);
    // The end of the file is a null pointer, not an empty string, so blank lines do not stop the
    // loop.
    while (const char* l = in.readLine(line.data(), line.size(), true, lfEnds))
        lines.push_back(l);
    return lines;
}

}  // namespace

TEST(FileBuffer, ReadLineOverByteFixtures)
{
    TempDir dir;
    std::string path = dir.path + "/fixture";
    using Lines = std::vector<std::string>;
    struct Case {
        std::string bytes;
        bool lfEnds;
        std::size_t lineSize;
        Lines lines;
    } cases[] = {
        {"a\r\n\r\nb\r\n", false, 64, {"a", "", "b"}},
        {"x\ny\n", false, 64, {"x\ny"}},              // lone LF stays inside the line
        {"x\ny\n", true, 64, {"x", "y"}},
        {"\nabc", false, 64, {"", "abc"}},           // an LF as first byte ends the line
        {"last", false, 64, {"last"}},               // no line end: last line, then the end
        {"abcdefg\r\nh", false, 4, {"abc", "def", "g", "h"}},   // long lines come in pieces
        {"", false, 64, {}},
        {"a\r\r\nb", false, 64, {"a\r", "b"}},
    };
    for (const Case& c : cases) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the read; opening it again truncates what the previous row left.
        std::ofstream(path, std::ios::binary) << c.bytes;
        // Sizes 1 and 3 put the CR and LF of some line ends into different fills; the lines must
        // not depend on where a fill stops.
        for (std::size_t bufferSize : {1u, 3u, 4096u})
            EXPECT_EQ(ReadLines(path, bufferSize, c.lineSize, c.lfEnds), c.lines)
                << "bytes '" << c.bytes << "' buffer " << bufferSize;
    }
}

TEST(FileBuffer, WritesGoThroughTheBuffer)
{
    TempDir dir;
    std::string path = dir.path + "/out";
    // With a 4-byte buffer the file size shows which writes have gone out and which still wait.
    FileBuff out(path.c_str(), "wb", 4);
    ASSERT_TRUE(out.isOpen());
    EXPECT_EQ(out.read(nullptr, 1), -1);           // not open for reading
    EXPECT_EQ(out.write("abcd", 4), 4);            // exactly one buffer: written at once
    EXPECT_EQ(fs::file_size(path), 4u);
    EXPECT_TRUE(out.putc('e'));
    EXPECT_EQ(fs::file_size(path), 4u);            // waiting in the buffer
    std::string big(5000, 'z');
    EXPECT_EQ(out.printf("<%s>", big.c_str()), 5002);   // no fixed formatting buffer
    // Closing writes out whatever still waits, so it must come before the file is read back.
    EXPECT_TRUE(out.close());
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "abcde<" + big + ">");

    FileBuff rd(path.c_str(), "rb", 3);
    EXPECT_EQ(rd.write("x", 1), -1);               // not open for writing
    char got[8] = {};
    // Seven bytes through a 3-byte buffer need several refills within one call.
    EXPECT_EQ(rd.read(got, 7), 7);
    EXPECT_STREQ(got, "abcde<z");
    EXPECT_EQ(rd.read(got, 0), 0);
    std::vector<char> rest(6000);
    // The file holds 4 + 1 + 5002 = 5007 bytes and 7 are taken, so a request for 6000 returns the
    // 5000 that are left.
    EXPECT_EQ(rd.read(rest.data(), rest.size()), 5000);   // up to the end
}

TEST(FileBuffer, ReadIntoItsOwnBufferRefillsIt)
{
    TempDir dir;
    std::string path = dir.path + "/in";
    std::ofstream(path, std::ios::binary) << "abcdefghij";
    // The 10 bytes arrive in fills of 4, 4 and 2. Passing the reader's own buffer as the
    // destination asks for the next fill in place, and the count returned is the size of that
    // fill.
    FileBuff rd(path.c_str(), "rb", 4);
    char first[2] = {};
    EXPECT_EQ(rd.read(first, 2), 2);                  // "ab" taken from the first fill
    EXPECT_EQ(rd.read(rd.buffer(), 0), 0);
    EXPECT_EQ(rd.read(rd.buffer(), 1), 4);            // a whole buffer from the file, whatever n says
    EXPECT_EQ(std::string(rd.buffer(), 4), "efgh");   // "cd" of the old fill are dropped
    char next[5] = {};
    // An ordinary read after a refill starts at the first byte of it, so "efgh" is delivered a
    // second time; only then is the buffer used up and the next refill brings "ij".
    EXPECT_EQ(rd.read(next, 4), 4);                   // nothing of the new fill is taken yet
    EXPECT_STREQ(next, "efgh");
    EXPECT_EQ(rd.read(rd.buffer(), 4), 2);            // the end of the file
    EXPECT_EQ(std::string(rd.buffer(), 2), "ij");
    EXPECT_EQ(rd.read(rd.buffer(), 4), 0);
    FileBuff wr((dir.path + "/out").c_str(), "wb", 4);
    EXPECT_EQ(wr.read(wr.buffer(), 4), -1);           // not open for reading
}

TEST(FileBuffer, WriteFailuresAreReported)
{
    // On Linux this device opens normally but refuses each write for lack of space, which gives a
    // failing disk without filling one. Systems without it skip the test.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    FileBuff out("/dev/full", "wb", 8);
    ASSERT_TRUE(out.isOpen());
    EXPECT_EQ(out.write("abc", 3), 3);             // still waiting in the buffer
    // The write above reported success because its bytes were only buffered, so a caller has to
    // check the result of close as well.
    EXPECT_FALSE(out.close());                     // the flush at close fails

    FileBuff full("/dev/full", "wb", 2);
    EXPECT_EQ(full.write("abcd", 4), -1);          // a full buffer the file refuses
    // printf reports failure as 0, whereas write gives -1.
    EXPECT_EQ(full.printf("%d", 12345), 0);
    EXPECT_FALSE(full.close());

    // A failed open leaves an object that can still be asked and written to; it answers with
    // failure.
    FileBuff none("/no/such/folder/x", "wb", 16);
    EXPECT_FALSE(none.isOpen());
    EXPECT_EQ(none.write("a", 1), -1);
}

TEST(FileBuffer, AtomicReplaceKeepsOldFileOnFailure)
{
    TempDir dir;
    std::string path = dir.path + "/keep.txt";
    std::ofstream(path) << "good";
    // A mode unlikely to be the default, so the check further down can tell that the replacement
    // took over the old file's permissions.
    chmod(path.c_str(), 0640);
    // Returning false abandons the save, even though the write before it raised no error.
    EXPECT_FALSE(ReplaceFileAtomically(path, 16, [](FileBuff& out) {
        out.write("partial", 7);
        return false;
    }));
    std::ifstream in(path);
    std::string s((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(s, "good");
    EXPECT_TRUE(ReplaceFileAtomically(path, 16, [](FileBuff& out) { return out.write("new", 3) == 3; }));
    std::ifstream in2(path);
    std::string s2((std::istreambuf_iterator<char>(in2)), {});
    EXPECT_EQ(s2, "new");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640));
    // Only keep.txt remains: neither the abandoned save nor the finished one leaves a temporary
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// A write of the temporary file that fails (a full disk, a disk error) as the buffered file writes it
// fails the save and the group it is part of: the other files of the group stay as they were.
TEST(FileBuffer, AWriteThatFailsFailsTheGroupItIsPartOf)
{
    // Static, as is injected, because the hook lambda captures nothing and can reach only
    // variables of static storage.
    static std::string temp;
    for (int err : {ENOSPC, EIO}) {
        SCOPED_TRACE(err);
        TempDir dir;
        const std::string other = dir.path + "/S.zts", path = dir.path + "/S.ips";
        std::ofstream(other) << "old system";
        std::ofstream(path) << "old presets";
        temp = zt::SaveTempPrefix(path);
        static int injected;
        // Assigned apart from the declaration: a static is initialised only once, and the second
        // round needs its own error number.
        injected = err;
        {
            // The inner scope ends the group before the files are read and counted, so its cleanup
            // is part of what is checked.
            zt::SaveGroup group;
            // Succeeds, yet the new text must not be visible under the real name until the group
            // is committed.
            EXPECT_TRUE(zt::SaveFile(&group, other, "new system"));
            // The hook returns an error number to make a step fail and 0 to let it pass. Matching
            // on the temporary name's prefix fails the writes for S.ips and leaves those for S.zts
            // alone.
            zt::SetSaveStepHook([](zt::SaveStep step, const std::string& at) {
                return step == zt::SaveStep::write && at.rfind(temp, 0) == 0 ? injected : 0;
            });
            // 100 lines of 19 bytes through a 16-byte buffer reach the file during the callback,
            // so the failure appears in a write and not only at the close.
            EXPECT_FALSE(ReplaceFileAtomically(&group, path, 16, zt::LinkRule::follow, [](FileBuff& out) {
                for (int i = 0; i < 100; ++i)
                    if (out.write("a line of presets\r\n", 19) < 0)
                        return false;
                return true;
            }));
            // The hook is shared by the whole process; left in place it would also affect the
            // commit below and later tests.
            zt::SetSaveStepHook(nullptr);
            EXPECT_TRUE(group.Failed());
            EXPECT_NE(group.Error().find("cannot write " + temp), std::string::npos) << group.Error();
            EXPECT_NE(group.Error().find(std::strerror(err)), std::string::npos) << group.Error();
            // The hook is gone by now, so the refusal comes from the failure the group remembers.
            EXPECT_FALSE(group.Commit());
        }
        std::ifstream a(other), b(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), "old system");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), "old presets");
        // The two original files are left, and no temporary ones.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
    }
}

TEST(FileLayer, FileReadsLinesAndKnowsItsSize)
{
    TempDir dir;
    std::string path = dir.path + "/f";
    {
        File f(path.c_str(), "wb", 64);
        ASSERT_TRUE(f.isOpen());
        // 13 characters of name, "=", "0x1f0" and CR LF make 21 bytes; with the 8 of the next call
        // the file has the 29 checked below.
        EXPECT_EQ(f.printf("%s=0x%x\r\n", "_Layout1_gain", 0x1f0u), 21u);
        EXPECT_EQ(f.puts("tail\nend"), 8u);
        EXPECT_TRUE(f.close());
    }
    File f;
    ASSERT_TRUE(f.open(path.c_str(), "rb"));
    EXPECT_EQ(f.size(), 29);
    // Asking for the size must not move the read position.
    EXPECT_EQ(f.tell(), 0);
    std::string line;
    ASSERT_TRUE(f.readLine(line, true, false));
    EXPECT_EQ(line, "_Layout1_gain=0x1f0");
    char buf[8];
    std::size_t n = 0;
    // Here an LF alone ends the line, so "tail" is split from "end"; the last argument receives
    // the length without the terminator.
    ASSERT_NE(f.readLine(buf, sizeof buf, true, true, &n), nullptr);
    EXPECT_STREQ(buf, "tail");
    EXPECT_EQ(n, 4u);
    ASSERT_TRUE(f.readLine(line, false, false));
    EXPECT_EQ(line, "end");
    // The last line had no line end and was still delivered; the end of the file shows only on the
    // call after it.
    EXPECT_FALSE(f.readLine(line, true, false));
    EXPECT_EQ(f.getc(), -1);
}

TEST(FileNames, CombineAndParts)
{
    std::string cwd = fs::current_path().string();
    struct Case {
        const char* name;
        const char* folder;
        const char* ext;
        std::string full;
    } cases[] = {
        {"x.ini", "/prog", nullptr, "/prog/x.ini"},
        {"/x.ini", "/prog", nullptr, "/x.ini"},
        {"/a/b.txt", "/prog", ".xml", "/a/b.txt"},
        {"a", "/prog", ".xml", "/prog/a.xml"},
        {"a", "/prog", "xml", "/prog/a.xml"},
        {"", "/prog", nullptr, "/prog/"},
        {"..\\platforms\\p.xml", "/prog/bin", nullptr, "/prog/platforms/p.xml"},
        {"sub/./../b.txt", "/prog/", nullptr, "/prog/b.txt"},
        {"x", "rel", nullptr, cwd + "/rel/x"},
        {"x", nullptr, nullptr, cwd + "/x"},
        {"../../../../../../../../x", "/a", nullptr, "/x"},
    };
    // An absolute name ignores the folder, and the extension, with or without its dot, is added
    // only to a name that has none. Backslashes become slashes, "." and ".." are resolved, and
    // going up past the root stays at the root. A relative or null folder counts from the current
    // directory.
    for (const Case& c : cases)
        EXPECT_EQ(FileName(c.name, c.folder, c.ext).path(), c.full) << c.name << " in " << (c.folder ? c.folder : "(cwd)");

    FileName f("/a/b.c.d");
    EXPECT_EQ(f.name(), "b.c.d");
    // The base name ends at the first dot and the extension starts after the last, so for "b.c.d"
    // the middle part is in neither.
    EXPECT_EQ(f.baseName(), "b");
    EXPECT_STREQ(f.extension(), "d");
    EXPECT_EQ(f.directory(), "/a");
    FileName bare;
    bare.combine("x.ini", "/p", nullptr);
    EXPECT_EQ(FileName("/x.ini").directory(), "/");
    FileName noDir;
    noDir.append("x.ini");
    EXPECT_EQ(noDir.path(), cwd + "/x.ini");
    FileName dotted("/a.b/c");
    // The dot belongs to the folder, so there is no extension, and that is null rather than an
    // empty string.
    EXPECT_EQ(dotted.extension(), nullptr);
    FileName p("/prog");
    p.append("XML", nullptr);
    // A leading slash does not restart the path here, as it would in a combine: "/m" goes below
    // what is already there.
    p.append("/m", ".xml");
    EXPECT_EQ(p.path(), "/prog/XML/m.xml");
    EXPECT_TRUE(FileName::isAbsolute("\\\\server\\x"));
    EXPECT_FALSE(FileName::isAbsolute("a/b"));
}

TEST(FileNames, RelativeToTable)
{
    struct Case {
        const char* path;
        const char* folder;
        bool keepAbsolute;
        const char* rel;
    } cases[] = {
        {"/prog/platforms/p.xml", "/prog/bin", true, "../platforms/p.xml"},
        {"/prog/binx/p.xml", "/prog/bin", true, "../binx/p.xml"},
        {"/prog/platforms/p.xml", "/prog", true, "platforms/p.xml"},
        {"/prog/platforms/p.xml", "/prog/", true, "platforms/p.xml"},
        {"/prog/x.ini", "/prog", true, "x.ini"},
        {"/data/x.ini", "/prog", true, "/data/x.ini"},        // shares only the root: kept absolute
        {"/data/x.ini", "/prog", false, "../data/x.ini"},
        {"/Prog/x.ini", "/prog", true, "/Prog/x.ini"},        // names differ by case: different folders
        {"/prog/bin/sub/", "/prog/bin", true, "sub/"},
        {"/prog", "/prog", true, "/prog"},
    };
    // Folders are compared by whole names, so /prog/binx and /prog/bin share only /prog. With
    // keepAbsolute, a path that shares just the root comes back unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(FileName(c.path).relativeTo(c.folder, c.keepAbsolute), c.rel) << c.path << " to " << c.folder;
}

TEST(FileNames, RelativePathResolvesBack)
{
    std::mt19937 rng(11);
    // The names include one that begins with another ("a", "ab"), a pair that differs by case and
    // one with a dot, which are the likely ways to misjudge a common folder.
    const char* names[] = {"a", "b", "ab", "A", "b.x"};
    auto randomPath = [&](int minDepth) {
        std::string p;
        int depth = minDepth + static_cast<int>(rng() % 4);
        for (int i = 0; i < depth; ++i)
            p += std::string("/") + names[rng() % 5];
        return p;
    };
    for (int i = 0; i < 500; ++i) {
        std::string folder = randomPath(0);
        // A depth of 0 gives an empty string, which stands for the root here.
        if (folder.empty())
            folder = "/";
        std::string path = randomPath(1);
        bool keep = rng() % 2;
        std::string rel = FileName(path).relativeTo(folder, keep);
        // This holds for either value of keep: a result left absolute ignores the folder when
        // combined, and a relative one is resolved against it.
        EXPECT_EQ(FileName(rel, folder.c_str()).path(), path) << path << " to " << folder << " gave " << rel;
    }
}

TEST(FileNames, ExistenceWithWildcards)
{
    TempDir dir;
    std::ofstream(dir.path + "/m.xml") << "x";
    EXPECT_TRUE(fileExists(dir.path + "/m.xml"));
    EXPECT_TRUE(fileExists(dir.path));
    // A pattern counts as existing when some name matches it, without regard to case.
    EXPECT_TRUE(fileExists(dir.path + "/*.XML"));
    EXPECT_TRUE(fileExists(dir.path + "\\m.xml"));
    EXPECT_FALSE(fileExists(dir.path + "/*.c"));
    EXPECT_FALSE(fileExists(dir.path + "/n.xml"));
    EXPECT_FALSE(fileExists(""));
    EXPECT_EQ(GetFileAttributesOf(dir.path) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesOf(dir.path + "/m.xml") & FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE);
    // A missing path gives 0, so testing a single attribute bit is false for it without a separate
    // check.
    EXPECT_EQ(GetFileAttributesOf(dir.path + "/none"), 0u);
}
