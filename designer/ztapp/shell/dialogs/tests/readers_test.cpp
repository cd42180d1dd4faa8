// Every file the program reads comes from elsewhere and may be a FIFO, a folder or a device. Each reader
// goes through the shared regular-file reader: here every reader of the program is run against each of
// them and must refuse it promptly; a scan of the sources finds a file opened for reading any other way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/archive/archive.h"
#include "platform/profile/profile.h"
#include "platform/services/fileio.h"
#include "platform/xml/xmldoc.h"
#include "ztapp/definitions/util/argcargv.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/shell/dialogs/inspectorpresetlist.h"
#include "ztapp/uikit/dib.h"

namespace fs = std::filesystem;

namespace {

struct Reader {
    const char* name;
    // True when the reader refused the file (read nothing from it).
    std::function<bool(const std::string& path)> refuses;
};

const std::vector<Reader>& Readers()
{
    static const std::vector<Reader> readers = {
        {"shared reader",
         [](const std::string& p) {
             std::string out;
             return !zt::ReadRegularFile(p, 1 << 20, out);
         }},
        {"archive (system and layout files)", [](const std::string& p) { return !zt::archive::CArchive::ReadFileBytes(p); }},
        {"XML documents (platforms, modules, schemas)",
         [](const std::string& p) { return zt::xml::Document::Load(p, nullptr) == nullptr; }},
        {"settings file",
         [](const std::string& p) { return zt::profile::GetPrivateProfileString("S", "K", "none", p) == "none"; }},
        {"preset file",
         [](const std::string& p) {
             CPresetMgr preset("P", nullptr);
             return preset.mLoad(p) == -2;
         }},
        {"list file",
         [](const std::string& p) {
             ArgcArgv list;
             return list.loadFile(p.c_str()) == 0;
         }},
        {"inspector preset file",
         [](const std::string& p) {
             CInspectorPresets presets;
             return presets.mLoadInspectorPresets(p) == 0 && presets.m_recentInspectorPresets.argc() == 0;
         }},
        {"bitmap file",
         [](const std::string& p) {
             CDIB dib;
             return FAILED(dib.mLoadFromFile(p.c_str()));
         }},
    };
    return readers;
}

enum class Outcome { refused, accepted, hung, crashed };

// Runs the reader in a child process so that a reader that blocks is seen, and ended, rather than
// hanging the test. The deadline is generous: a refusal takes no time at all.
Outcome RunReader(const Reader& reader, const std::string& path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(0);
        ::_exit(reader.refuses(path) ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return Outcome::hung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status))
        return Outcome::crashed;
    return WEXITSTATUS(status) == 0 ? Outcome::refused : Outcome::accepted;
}

const char* Name(Outcome o)
{
    switch (o) {
    case Outcome::refused: return "refused";
    case Outcome::accepted: return "accepted";
    case Outcome::hung: return "hung";
    default: return "crashed";
    }
}

}  // namespace

TEST(Readers, EveryReaderRefusesAFifoAFolderAndADevice)
{
    char tmpl[] = "/tmp/zt_readers_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string fifo = dir + "/pipe.ips";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir + "/folder.zts";
    fs::create_directory(folder);
    for (const std::string& path : {fifo, folder, std::string("/dev/zero")})
        for (const Reader& r : Readers())
            EXPECT_EQ(Name(RunReader(r, path)), std::string("refused")) << r.name << " on " << path;
    fs::remove_all(dir);
}

// New code that opens a file for reading by itself would miss the rules above; the reader table
// cannot know it, the sources can.
TEST(Readers, NoSourceOpensAFileForReadingOutsideTheSharedReader)
{
    const fs::path root = fs::path(ZT_SOURCE_DIR) / "designer";
    ASSERT_TRUE(fs::is_directory(root)) << root;
    const std::regex patterns[] = {
        std::regex(R"(\bifstream\b)"),
        std::regex(R"(\bQIODevice::Read(Only|Write)\b)"),
        std::regex(R"(\b(fopen|File\s+\w+|FileBuff\s+\w+|\.open)\s*\([^;]*"r[bt+]?")"),
        std::regex(R"(::open\((?![^;]*O_NONBLOCK)[^;]*O_RDONLY)"),
    };
    const fs::path sharedReader = root / "platform/services/fileio.cpp";
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        // Tests and test tools read their own fixtures; only the program's readers are held to the rule.
        if (it->is_directory() && (p.filename() == "tests" || p.filename() == "tools")) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = p.extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h") || p == sharedReader)
            continue;
        std::ifstream in(p);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            const std::string code = line.substr(0, line.find("//"));
            for (const std::regex& re : patterns)
                if (std::regex_search(code, re))
                    found.push_back(fs::relative(p, root).string() + ":" + std::to_string(n) + ": " + line);
        }
    }
    std::ostringstream all;
    for (const std::string& f : found) all << f << "\n";
    EXPECT_TRUE(found.empty()) << all.str();
}
