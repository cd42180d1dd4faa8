// Systems from elsewhere, opened the way the user's Open opens them: the system file, its layout, its
// preset folder and its inspector presets together, each mutated at random from the sample system and
// the fuzz corpora (bytes flipped, cut, repeated, hostile names and counts written in, a file replaced
// by a FIFO or a folder). Each open must end within a generous deadline without a crash; it, and the
// save that follows a successful one, must write nothing outside the system's own folder; and the
// system open before must keep its files.
//
// A short, repeatable run is part of the tests; a campaign is run by hand with
// ZT_OPEN_FUZZ_SECONDS=600 (and ZT_OPEN_FUZZ_SEED for another sequence).
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "platform/services/automationctx.h"
#include "shelltestutil.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Every entry below root with its kind and content, links not followed.
std::map<std::string, std::string> Snapshot(const fs::path& root, const fs::path& skip = {})
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        if (!skip.empty() && p == skip) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::file_status st = it->symlink_status(ec);
        std::string what = fs::is_regular_file(st) ? "file:" + ReadAll(p) : fs::is_directory(st) ? "dir" : "other";
        out[fs::relative(p, root).string()] = what;
    }
    return out;
}

std::vector<std::string> Corpus(const std::string& name)
{
    std::vector<std::string> out;
    const char* src = std::getenv("ZT_SOURCE_DIR");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(src ? src : ".") / "fuzz/corpus" / name, ec))
        if (e.is_regular_file())
            out.push_back(ReadAll(e.path()));
    return out;
}

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : m_random(seed) {}

    std::size_t Below(std::size_t n) { return n ? static_cast<std::size_t>(m_random() % n) : 0; }
    bool OneIn(unsigned n) { return m_random() % n == 0; }

    std::string Mutate(std::string s)
    {
        static const char* const kNames[] = {"../../../../x/evil", "..", "/tmp/zt-evil", "a\\..\\..\\b", "\xff\xfe",
                                             "tab\tname", ""};
        static const std::uint32_t kCounts[] = {0, 1, 0xFF, 0xFFFF, 0xFFFE, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000};
        const int ops = 1 + static_cast<int>(Below(4));
        for (int i = 0; i < ops; ++i) {
            const std::size_t at = Below(s.size() + 1);
            switch (Below(7)) {
            case 0:   // bits flipped
                if (!s.empty())
                    s[Below(s.size())] ^= static_cast<char>(1u << Below(8));
                break;
            case 1: {   // a count or a length written over four bytes
                const std::uint32_t v = kCounts[Below(std::size(kCounts))];
                for (int b = 0; b < 4 && at + b < s.size(); ++b) s[at + b] = static_cast<char>(v >> (8 * b));
                break;
            }
            case 2:   // a piece cut out
                s.erase(at, Below(64));
                break;
            case 3: {   // a piece repeated
                const std::size_t from = Below(s.size() + 1);
                s.insert(at, s.substr(from, Below(64)));
                break;
            }
            case 4: {   // a hostile name, as a length-prefixed text
                const std::string name = kNames[Below(std::size(kNames))];
                s.insert(at, std::string(1, static_cast<char>(name.size())) + name);
                break;
            }
            case 5:   // cut short
                s.resize(at);
                break;
            default: {   // a line of random bytes (text files)
                std::string line;
                for (std::size_t n = Below(80); n > 0; --n) line += static_cast<char>(m_random());
                s.insert(at, line + "\r\n");
                break;
            }
            }
        }
        return s;
    }

private:
    std::mt19937_64 m_random;
};

// Ends the test program when one open takes longer than the deadline: a hang is a failure, named by
// its seed, not a test that never ends.
class Watchdog {
public:
    Watchdog() : m_thread([this] { Run(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void Arm(std::uint64_t seed, std::chrono::seconds limit)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seed = seed;
        m_deadline = std::chrono::steady_clock::now() + limit;
        m_armed = true;
    }
    void Disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            m_cv.wait_for(lock, std::chrono::milliseconds(200));
            if (m_armed && std::chrono::steady_clock::now() > m_deadline) {
                std::fprintf(stderr, "The open of seed %llu did not end: a hang.\n",
                             static_cast<unsigned long long>(m_seed));
                std::fflush(stderr);
                std::abort();
            }
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false, m_armed = false;
    std::uint64_t m_seed = 0;
    std::chrono::steady_clock::time_point m_deadline;
    std::thread m_thread;
};

class OpenFuzz : public ShellTest {};

}  // namespace

TEST_F(OpenFuzz, MutatedSystemsOpenWithoutCrashHangOrWritesOutsideTheirFolder)
{
    CZTFrameWnd* frame = Start();
    ASSERT_NE(frame, nullptr);
    const char* secondsText = std::getenv("ZT_OPEN_FUZZ_SECONDS");
    const char* seedText = std::getenv("ZT_OPEN_FUZZ_SEED");
    const int seconds = secondsText ? std::atoi(secondsText) : 0;
    const std::uint64_t firstSeed = seedText ? std::strtoull(seedText, nullptr, 10) : 1;
    const int runs = seconds > 0 ? 1 << 30 : 40;

    // The system open before each hostile one, and the world around the hostile one's folder: the
    // folder sits five levels down so that names climbing out of it land in what is watched.
    const std::string sample = SampleSystem();
    const fs::path previousFolder = fs::path(sample).parent_path();
    const fs::path world = tmp + "/world";
    const fs::path scratch = world / "a/b/c/d/scratch";
    fs::create_directories(scratch);
    WriteAll(world / "keep.txt", "a file of the user's");
    WriteAll(world / "a/b/keep.zts", "another");
    // The sample system finds its modules two levels up, as installed.
    fs::create_directory_symlink(bin + "/Designer/Modules", world / "a/b/c/Modules");

    std::vector<std::string> systems = Corpus("systemfile"), layouts = Corpus("layoutfile"),
                             presets = Corpus("presetfile");
    systems.push_back(ReadAll(sample));
    layouts.push_back(ReadAll(previousFolder / "SampleSystem.ztl"));
    presets.push_back("COMPILE = 1;\r\n\r\nDEFAULT = 0;\r\n\r\nASSUMED_SAMPLING_RATE = 48000;\r\n");
    const std::string inspectorPresets = "One\r\n\r\n\r\nOne,\"Gain1,1,10,20\"\r\nTwo,\"Mixer1,0,5,5\"\r\n";

    g_bAutomationCall = true;   // as a script opens: no box waits for an answer
    g_bSaveOnAutomationClose = false;
    Watchdog watchdog;
    int opened = 0, done = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < runs; ++run) {
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds))
            break;
        const std::uint64_t seed = firstSeed + static_cast<std::uint64_t>(run);
        SCOPED_TRACE("seed " + std::to_string(seed));
        Mutator m(seed);

        ASSERT_EQ(frame->mOpenSystem(sample), S_OK) << g_pOutputWnd->Text();
        const auto previousBefore = Snapshot(previousFolder);
        const auto worldBefore = Snapshot(world, scratch);

        fs::remove_all(scratch);
        fs::create_directories(scratch / "Sys.presets");
        // Each file damaged now and then, so that what a whole file opens is reached too.
        auto sometimes = [&](const std::string& bytes, unsigned oneIn) {
            return m.OneIn(oneIn) ? m.Mutate(bytes) : bytes;
        };
        const std::string layout = sometimes(layouts[m.Below(layouts.size())], 2);
        WriteAll(scratch / "Sys.zts", sometimes(systems[m.Below(systems.size())], 3));
        WriteAll(scratch / "Sys.ztl", layout);
        WriteAll(scratch / "OldLayout.ztl", layout);   // the layout name of the old corpus files
        WriteAll(scratch / "Sys.ips", sometimes(inspectorPresets, 2));
        WriteAll(scratch / "Sys.presets/P1.txt", sometimes(presets[m.Below(presets.size())], 2));
        if (m.OneIn(8)) {
            // One of the files is no file at all.
            const char* names[] = {"Sys.ztl", "Sys.ips", "Sys.presets/P1.txt", "OldLayout.ztl"};
            const fs::path p = scratch / names[m.Below(4)];
            fs::remove(p);
            if (m.OneIn(2))
                ::mkfifo(p.c_str(), 0600);
            else
                fs::create_directory(p);
        }

        watchdog.Arm(seed, std::chrono::seconds(20));
        const HRESULT hr = frame->mOpenSystem((scratch / "Sys.zts").string());
        if (hr == S_OK) {
            ++opened;
            frame->mSaveSystem();
        }
        watchdog.Disarm();
        ++done;

        EXPECT_EQ(Snapshot(previousFolder), previousBefore) << "the previous system's files changed";
        const auto worldAfter = Snapshot(world, scratch);
        if (worldAfter != worldBefore) {
            std::string added;
            for (const auto& [path, what] : worldAfter)
                if (!worldBefore.count(path) || worldBefore.at(path) != what)
                    added += path + "\n";
            ADD_FAILURE() << "written outside the system's folder:\n" << added;
        }
        if (HasFailure())
            break;
    }
    g_bAutomationCall = false;
    g_bSaveOnAutomationClose = true;
    std::printf("%d mutated systems opened, %d of them whole (seeds %llu to %llu)\n", done, opened,
                static_cast<unsigned long long>(firstSeed), static_cast<unsigned long long>(firstSeed + done - 1));
}
