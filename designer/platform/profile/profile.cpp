#include "platform/profile/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/services/fileio.h"
#include "platform/services/outputwnd.h"

namespace zt::profile {
namespace detail {

// One physical line of the file, its line end kept so that untouched lines are written back as read.
struct Line {
    std::string text;   // without the line end
    std::string eol;    // "\r\n", "\n" or "" (last line without one)
};

struct IniText {
    std::vector<Line> lines;
    std::string eol = "\r\n";   // line end for new lines: the file's own, CR LF for a new file
};

}  // namespace detail

namespace {

using detail::Edit;
using detail::IniText;
using detail::Line;

constexpr std::size_t kMaxIniBytes = std::size_t(16) << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

enum class Kind { kOther, kSection, kKey };

Kind Classify(const std::string& text, std::string_view* name)
{
    std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '[') {
        t.remove_prefix(1);
        size_t close = t.find(']');
        *name = Trim(close == std::string_view::npos ? t : t.substr(0, close));
        return Kind::kSection;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return Kind::kOther;
    *name = Trim(t.substr(0, eq));
    return Kind::kKey;
}

// A set of settings files: those whose last writer could not have the lock, those whose record could
// not be played.
class PathSet {
public:
    bool Has(const std::string& path)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_paths.count(path) != 0;
    }
    // True when path was not already in (in) or out of (!in) the set.
    bool Set(const std::string& path, bool in)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return in ? m_paths.insert(path).second : m_paths.erase(path) != 0;
    }

private:
    std::mutex m_mutex;
    std::set<std::string> m_paths;
};

PathSet& UnheldLocks()
{
    static PathSet set;
    return set;
}

// The settings files told in the output window to wait for a record that cannot be played: told once,
// until one is played again.
PathSet& UnplayedRecords()
{
    static PathSet set;
    return set;
}

// A save of the file cut short leaves a record beside it, which puts the old file back: it is played before
// the file is read (or waited for while a save of its folder runs in another program). False (*why says
// why) when it cannot be played, or its folder cannot be looked in for one: the file may then be missing,
// or a text the record will take back, and nothing is to be read from it or composed on it. The output
// window is told so once, until a record is played again.
bool RecoverBeside(const std::string& path, std::string* whyNot = nullptr)
{
    const std::size_t slash = path.rfind('/');
    std::string why;
    if (zt::RecoveryLetsFilesBeUsed(zt::RecoverInterruptedSave(
            slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash), &why, false))) {
        UnplayedRecords().Set(path, false);
        return true;
    }
    if (why.rfind("Error: ", 0) == 0)
        why.erase(0, 7);
    while (!why.empty() && why.back() == '.')
        why.pop_back();
    if (UnplayedRecords().Set(path, true) && g_pOutputWnd)
        g_pOutputWnd->AddMessage("Error: the settings in " + path + " are neither read nor written for now: " + why +
                                     ". Changes made meanwhile are written as soon as they can be; those that "
                                     "cannot be written by the time the program ends are lost.",
                                 CRWStatusWnd::kError);
    if (whyNot)
        *whyNot = why;
    return false;
}

// nullopt when the file exists but cannot be read (or is no regular file, or is absurdly large: *error
// says so); an empty text when it does not exist.
std::optional<IniText> Load(const std::string& path, std::string* error = nullptr)
{
    IniText ini;
    std::string all;
    zt::ReadFault fault = zt::ReadFault::none;
    if (!zt::ReadRegularFile(path, kMaxIniBytes, all, &fault, error)) {
        std::error_code ec;
        if (fault != zt::ReadFault::cannotOpen || std::filesystem::exists(path, ec) || ec)
            return std::nullopt;
        return ini;
    }
    size_t pos = 0;
    if (all.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;   // a UTF-8 mark written by some editors; dropped on rewrite
    bool sawLf = false, sawCrLf = false;
    while (pos < all.size()) {
        size_t lf = all.find('\n', pos);
        Line l;
        if (lf == std::string::npos) {
            l.text = all.substr(pos);
            pos = all.size();
        } else {
            size_t end = lf;
            if (end > pos && all[end - 1] == '\r') {
                --end;
                l.eol = "\r\n";
                sawCrLf = true;
            } else {
                l.eol = "\n";
                sawLf = true;
            }
            l.text = all.substr(pos, end - pos);
            pos = lf + 1;
        }
        ini.lines.push_back(std::move(l));
    }
    if (sawLf && !sawCrLf)
        ini.eol = "\n";
    return ini;
}

std::string Serialized(const IniText& ini)
{
    std::string out;
    for (const Line& l : ini.lines)
        out += l.text + l.eol;
    return out;
}

// Index of the first header naming the section, or npos.
size_t FindSection(const IniText& ini, std::string_view section)
{
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        std::string_view name;
        if (Classify(ini.lines[i].text, &name) == Kind::kSection && SameNoCase(name, section))
            return i;
    }
    return std::string::npos;
}

// One past the last line of the section whose header is at index h.
size_t SectionEnd(const IniText& ini, size_t h)
{
    std::string_view name;
    size_t i = h + 1;
    while (i < ini.lines.size() && Classify(ini.lines[i].text, &name) != Kind::kSection)
        ++i;
    return i;
}

size_t FindKey(const IniText& ini, size_t h, std::string_view key)
{
    size_t end = SectionEnd(ini, h);
    for (size_t i = h + 1; i < end; ++i) {
        std::string_view name;
        if (Classify(ini.lines[i].text, &name) == Kind::kKey && SameNoCase(name, key))
            return i;
    }
    return std::string::npos;
}

// Makes ini say what edit says; false when it said so already (nothing to write).
bool Apply(IniText& ini, const Edit& edit)
{
    size_t h = FindSection(ini, edit.section);
    if (!edit.key) {
        if (h == std::string::npos)
            return false;
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(h),
                        ini.lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(ini, h)));
        return true;
    }
    size_t k = h == std::string::npos ? std::string::npos : FindKey(ini, h, *edit.key);
    if (!edit.value) {
        if (k == std::string::npos)
            return false;
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(k));
        return true;
    }
    std::string entry = *edit.key + "=" + *edit.value;
    if (k != std::string::npos) {
        if (ini.lines[k].text == entry)
            return false;
        ini.lines[k].text = entry;
        return true;
    }
    if (!ini.lines.empty() && ini.lines.back().eol.empty())
        ini.lines.back().eol = ini.eol;
    if (h == std::string::npos) {
        if (!ini.lines.empty() && !Trim(ini.lines.back().text).empty())
            ini.lines.push_back({"", ini.eol});
        ini.lines.push_back({"[" + edit.section + "]", ini.eol});
        ini.lines.push_back({entry, ini.eol});
    } else {
        // After the section's last non-blank line, so a blank separator before the next section stays.
        size_t at = SectionEnd(ini, h);
        while (at > h + 1 && Trim(ini.lines[at - 1].text).empty())
            --at;
        ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(at), Line{entry, ini.eol});
    }
    return true;
}

// The changes this program made that no write could save yet (a record beside the file that could
// not be played), in their order, by the settings file's path: this program reads them as made, and the
// next write that can be done writes them with its own.
class UnwrittenEdits {
public:
    void Add(const std::string& path, Edit edit)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_edits[path].push_back(std::move(edit));
    }
    std::vector<Edit> Of(const std::string& path)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto it = m_edits.find(path);
        return it == m_edits.end() ? std::vector<Edit>() : it->second;
    }
    // The first count of them were written.
    void Written(const std::string& path, std::size_t count)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto it = m_edits.find(path);
        if (it == m_edits.end())
            return;
        it->second.erase(it->second.begin(),
                         it->second.begin() + static_cast<std::ptrdiff_t>(std::min(count, it->second.size())));
        if (it->second.empty())
            m_edits.erase(it);
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::vector<Edit>> m_edits;
};

UnwrittenEdits& Unwritten()
{
    static UnwrittenEdits edits;
    return edits;
}

// The files read lately, parsed, so that the many reads of one settings file (a start reads it a few
// dozen times) parse it once. An entry is used only while the file is the very file it was read from:
// same device, inode, size and change times. Every save replaces the file by a rename, so any save
// (ours or another process's) gives it a new inode; a file rewritten in place changes its times,
// unless it was rewritten within one tick of the clock the file system stamps with: a file read
// within kRacyMargin of its last change is therefore read again on every use until it has aged.
class ReadCache {
public:
    // Null when the file exists but cannot be read.
    std::shared_ptr<const IniText> Get(const std::string& path)
    {
        struct stat st {};
        const bool file = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        std::shared_ptr<const IniText> known;   // the file as this program last read it
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (it->path != path)
                    continue;
                if (file && it->trusted && it->stamp == StampOf(st)) {
                    m_entries.splice(m_entries.begin(), m_entries, it);
                    return it->ini;
                }
                known = it->ini;
                break;
            }
        }
        // Read from the disk: a save cut short is played first, which may change the file. While that
        // cannot be done, the file may be missing or not yet the text it will be again: the settings
        // stay as they were last read (none when they never were).
        if (!RecoverBeside(path))
            return known;
        Forget(path);
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            // Missing or special: the reader's own rules. A missing file is kept as read (no settings),
            // never trusted: it is looked for again at every use.
            std::optional<IniText> ini = Load(path);
            if (!ini)
                return nullptr;
            auto none = std::make_shared<const IniText>(std::move(*ini));
            std::lock_guard<std::mutex> hold(m_mutex);
            m_entries.push_front({path, Stamp{}, false, none});
            if (m_entries.size() > kMaxEntries)
                m_entries.pop_back();
            return none;
        }
        const Stamp stamp = StampOf(st);
        // Stamped before the read: a file replaced in between is seen as changed on the next use.
        std::optional<IniText> loaded = Load(path);
        if (!loaded)
            return nullptr;
        auto ini = std::make_shared<const IniText>(std::move(*loaded));
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const long long age = (static_cast<long long>(now.tv_sec) - stamp.mtime.tv_sec) * 1000000000LL +
                              (now.tv_nsec - stamp.mtime.tv_nsec);
        std::lock_guard<std::mutex> hold(m_mutex);
        m_entries.push_front({path, stamp, age > kRacyMargin, ini});
        if (m_entries.size() > kMaxEntries)
            m_entries.pop_back();
        return ini;
    }

    void Forget(const std::string& path)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_entries.remove_if([&](const Entry& e) { return e.path == path; });
    }

private:
    static constexpr long long kRacyMargin = 100'000'000;   // ns; far above any file system's tick
    static constexpr std::size_t kMaxEntries = 4;

    struct Stamp {
        dev_t dev;
        ino_t ino;
        off_t size;
        timespec mtime, ctime;
        bool operator==(const Stamp& o) const
        {
            return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
                   mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
                   ctime.tv_nsec == o.ctime.tv_nsec;
        }
    };
    static Stamp StampOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

    struct Entry {
        std::string path;
        Stamp stamp;
        bool trusted;
        std::shared_ptr<const IniText> ini;
    };
    std::mutex m_mutex;
    std::list<Entry> m_entries;
};

ReadCache& Cache()
{
    static ReadCache cache;
    return cache;
}

std::optional<std::string> ValueIn(const IniText& ini, const std::string& section, const std::string& key)
{
    size_t h = FindSection(ini, section);
    if (h == std::string::npos)
        return std::nullopt;
    size_t k = FindKey(ini, h, key);
    if (k == std::string::npos)
        return std::nullopt;
    const std::string& text = ini.lines[k].text;
    std::string_view v = Trim(std::string_view(text).substr(text.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// The leading decimal integer of a value (optional sign; 0 when it starts with none; clamped to int).
int LeadingInt(const std::string& value)
{
    const char* p = value.c_str();
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        n = -n;
    if (n > INT_MAX)
        n = INT_MAX;
    return static_cast<int>(n);
}

// The settings as this program reads them: the file (or what it last read of it; null when it has
// nothing), with this program's changes that wait to be written made.
std::shared_ptr<const IniText> Settings(const std::string& path)
{
    std::shared_ptr<const IniText> ini = Cache().Get(path);
    const std::vector<Edit> unwritten = Unwritten().Of(path);
    if (!unwritten.empty()) {
        auto changed = std::make_shared<IniText>(ini ? *ini : IniText());
        for (const Edit& edit : unwritten)
            Apply(*changed, edit);
        ini = std::move(changed);
    }
    return ini;
}

std::optional<std::string> Lookup(const std::string& section, const std::string& key, const std::string& path)
{
    std::shared_ptr<const IniText> ini = Settings(path);
    return ini ? ValueIn(*ini, section, key) : std::nullopt;
}

bool OneLine(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& def,
                                    const std::string& path)
{
    std::optional<std::string> v = Lookup(section, key, path);
    return v ? *v : def;
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int def, const std::string& path)
{
    std::optional<std::string> v = Lookup(section, key, path);
    return v ? LeadingInt(*v) : def;
}

bool PrivateProfileRead(const std::string& path) { return Cache().Get(path) != nullptr; }

std::optional<std::string> ProfileSettings::Get(const std::string& section, const std::string& key) const
{
    return ValueIn(m_ini, section, key);
}

int ProfileSettings::GetInt(const std::string& section, const std::string& key, int def) const
{
    std::optional<std::string> v = Get(section, key);
    return v ? LeadingInt(*v) : def;
}

bool ProfileChanges::Write(const std::string& section, const char* key, const char* value)
{
    const std::string_view trimmedSection = Trim(section);
    const bool fits = !trimmedSection.empty() && OneLine(section) && section.find(']') == std::string::npos &&
                      (!key || (!Trim(key).empty() && OneLine(key) && std::string_view(key).find('=') ==
                                                                          std::string_view::npos)) &&
                      (!value || OneLine(value));
    if (!fits) {
        m_refused = true;
        return false;
    }
    Edit edit{std::string(trimmedSection), std::nullopt, std::nullopt};
    if (key)
        edit.key = std::string(Trim(key));
    if (key && value)
        edit.value = std::string(value);
    m_edits.push_back(std::move(edit));
    return true;
}

bool WritePrivateProfileString(const std::string& section, const char* key, const char* value,
                               const std::string& path)
{
    ProfileChanges change;
    return change.Write(section, key, value) && WritePrivateProfileChanges(change, {}, path);
}

bool WritePrivateProfileChanges(const ProfileChanges& changes, const ProfileCompose& compose, const std::string& path,
                                std::string* why)
{
    const auto fail = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return false;
    };
    if (changes.Refused())
        return fail("a name or value would not survive as one line of " + path);
    if (changes.Empty() && !compose && Unwritten().Of(path).empty())
        return true;

    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string target = zt::ResolveSaveTarget(path);
    if (fs::exists(target, ec) && !fs::is_regular_file(target, ec))
        return fail(target + " is not a regular file");
    const fs::path folder = fs::path(target).parent_path();
    if (!folder.empty())
        fs::create_directories(folder, ec);
    // Held for the whole read-modify-write, so that two programs writing at once never drop each
    // other's keys; readers need none, since a save replaces the file whole. A writer that cannot have
    // it within its bound writes nothing, and the writers after it try it once without waiting until one
    // has it: a program writing several settings in a row waits once.
    const bool waited = UnheldLocks().Has(target);
    zt::FileLock lock(target + ".lock", 0666, waited ? 0 : zt::kFolderLockWaitMs);
    UnheldLocks().Set(target, lock.Failed());
    if (lock.Failed())
        return fail(lock.Why());
    // Composed on the file as it stands once a save of it cut short is played, under the lock. While that
    // cannot be done, the file is not what it will be again: nothing is written, and the changes wait
    // (those to be composed on the file cannot be made).
    std::string reason;
    if (!RecoverBeside(path, &reason)) {
        for (const Edit& edit : changes.Edits())
            Unwritten().Add(path, edit);
        return fail(reason);
    }
    std::optional<IniText> loaded = Load(path, &reason);
    if (!loaded)
        return fail(reason.empty() ? "cannot read " + path : reason);
    const std::string before = Serialized(*loaded);
    const std::vector<Edit> waiting = Unwritten().Of(path);
    for (const Edit& e : waiting)
        Apply(*loaded, e);
    ProfileChanges all = changes;
    if (compose)
        compose(ProfileSettings(*loaded), all);
    if (all.Refused())
        return fail("a name or value would not survive as one line of " + path);
    for (const Edit& e : all.Edits())
        Apply(*loaded, e);
    // The file may already say so: nothing to write or sync.
    const std::string after = Serialized(*loaded);
    if (after != before) {
        // A setting is saved alone (a group of one), also while a system is saved: replaced now, under the
        // lock its writer holds, never with the system's files. What was read of the file stays when the
        // save failed: it may have left the file missing until its record is played.
        if (!zt::SaveFile(zt::SaveAlone, path, after, nullptr, &reason)) {
            // A save that failed and whose record could not be played either left the file as a kill would
            // have: the changes wait, as above.
            if (!RecoverBeside(path))
                for (const Edit& edit : all.Edits())
                    Unwritten().Add(path, edit);
            return fail(reason);
        }
        Cache().Forget(path);
    }
    Unwritten().Written(path, waiting.size());
    return true;
}

std::string ProgramFolder()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

std::string ResolveIniPath(const std::string& programFolder)
{
    if (!programFolder.empty() && ::access(programFolder.c_str(), W_OK) == 0)
        return (std::filesystem::path(programFolder) / "Zenthra.ini").string();
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && home[0] ? home : "/tmp") / ".config";
    }
    return (base / "zenthra" / "Zenthra.ini").string();
}

std::string AppProfile::GetProfileString(const std::string& section, const std::string& key,
                                         const std::string& def) const
{
    return GetPrivateProfileString(section, key, def, IniPath());
}

int AppProfile::GetProfileInt(const std::string& section, const std::string& key, int def) const
{
    return GetPrivateProfileInt(section, key, def, IniPath());
}

bool AppProfile::WriteProfileString(const std::string& section, const char* key, const char* value) const
{
    return WritePrivateProfileString(section, key, value, IniPath());
}

bool AppProfile::WriteProfileChanges(const ProfileChanges& changes, const ProfileCompose& compose,
                                     std::string* why) const
{
    return WritePrivateProfileChanges(changes, compose, IniPath(), why);
}

bool AppProfile::IsRead() const { return PrivateProfileRead(IniPath()); }

const std::string& AppProfile::IniPath() const
{
    if (m_iniPath.empty())
        m_iniPath = ResolveIniPath(ProgramFolder());
    return m_iniPath;
}

AppProfile& App()
{
    static AppProfile profile;
    return profile;
}

ScopedIniPath::ScopedIniPath(const std::string& path) : m_prev(App().IniPath()) { App().SetIniPath(path); }

ScopedIniPath::~ScopedIniPath() { App().SetIniPath(m_prev); }

}  // namespace zt::profile
