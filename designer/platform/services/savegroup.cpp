// SaveGroup: the files of a system replaced as one, through a save record kept in the system's folder
// while the files are replaced (its format: docs/save-record.md). The record lists what puts the old
// files back: a save is done when its record is removed, and a record found anywhere (at the open of a
// system, before a save, after a step of a save failed) is played backward. A folder where it cannot be
// looked for or played is not used.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/services/fileio.h"
#include "platform/services/fileio_folder.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"

namespace zt {

const char* const kSaveRecordName = ".zt-save-record";
const char* const kSaveUndoRecordName = ".zt-save-undo";

using namespace saveio;

namespace {

// ---- the record

// This version's record; a record of an earlier version (the same lines) was played forward when it was
// kept as kSaveRecordName and backward as kSaveUndoRecordName.
constexpr const char* kRecordHead = "zenthra save record 2";
constexpr const char* kEarlierRecordHead = "zenthra save record 1";
constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;

// One step of a group save, as listed in its record.
struct Item {
    enum Kind { replace, linked, remove } kind = replace;
    std::string folder;   // relative to the record's folder: "." or plain names joined by "/"
    std::string name;     // the file replaced or removed; for linked, a symbolic link to it
    std::string temp;     // the temporary file that replaces it
    std::string old;      // the second name the old file takes until the end; empty for none
    // Where they are: the folder (for linked, the folder the link leads to) and the target's name in it.
    FolderRef dir;
    std::string target;
};

const char* KindName(Item::Kind kind)
{
    switch (kind) {
    case Item::replace: return "replace";
    case Item::linked: return "linked";
    case Item::remove: return "remove";
    }
    return "?";
}

// Fields are separated by tabs: blanks, control bytes and "%" are written as "%" and two hex digits.
std::string Escape(const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == '%' || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

bool Unescape(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int hi = i + 1 < text.size() ? HexDigitValue(static_cast<unsigned char>(text[i + 1])) : -1;
        const int lo = i + 2 < text.size() ? HexDigitValue(static_cast<unsigned char>(text[i + 2])) : -1;
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// FNV-1a, 64 bits: enough to tell a record that was cut or changed from one this program wrote.
std::string Checksum(std::string_view text)
{
    const std::uint64_t h = zt::Fnv1a64(text);
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::string FormatRecord(const std::vector<Item>& items)
{
    std::string text = std::string(kRecordHead) + "\n";
    for (const Item& it : items) {
        text += KindName(it.kind);
        text += '\t' + Escape(it.folder) + '\t' + Escape(it.name);
        if (it.kind != Item::remove)
            text += '\t' + Escape(it.temp);
        text += '\t' + (it.old.empty() ? std::string("-") : Escape(it.old));
        text += '\n';
    }
    return text + "end\t" + std::to_string(items.size()) + '\t' + Checksum(text) + '\n';
}

std::vector<std::string_view> Split(std::string_view text, char sep)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t next = text.find(sep, at);
        out.push_back(text.substr(at, next == std::string_view::npos ? next : next - at));
        if (next == std::string_view::npos)
            return out;
        at = next + 1;
    }
}

// Reads a record this program (or an earlier version: *earlier) wrote. A record is outside input: every
// name must be a plain name in a folder below the record's, every temporary name one of a save of the
// file it replaces.
bool ParseRecord(std::string_view text, std::vector<Item>& items, bool* earlier, std::string& why)
{
    items.clear();
    if (text.empty() || text.back() != '\n') {
        why = "it does not end with a line end";
        return false;
    }
    const std::size_t endAt = text.rfind("\nend\t");
    if (endAt == std::string_view::npos) {
        why = "it has no end line";
        return false;
    }
    const std::string_view body = text.substr(0, endAt + 1);
    const std::vector<std::string_view> end = Split(text.substr(endAt + 1, text.size() - endAt - 2), '\t');
    if (end.size() != 3 || end[2] != Checksum(body)) {
        why = "its checksum does not match";
        return false;
    }
    std::vector<std::string_view> lines = Split(body.substr(0, body.size() - 1), '\n');
    if (lines.empty() || (lines[0] != kRecordHead && lines[0] != kEarlierRecordHead)) {
        why = "it does not begin with \"" + std::string(kRecordHead) + "\"";
        return false;
    }
    *earlier = lines[0] == kEarlierRecordHead;
    if (end[1] != std::to_string(lines.size() - 1)) {
        why = "it counts its steps wrong";
        return false;
    }
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::vector<std::string_view> f = Split(lines[n], '\t');
        const std::string where = "line " + std::to_string(n + 1);
        Item it;
        if (!f.empty() && f[0] == "replace" && f.size() == 5)
            it.kind = Item::replace;
        else if (!f.empty() && f[0] == "linked" && f.size() == 5)
            it.kind = Item::linked;
        else if (!f.empty() && f[0] == "remove" && f.size() == 4)
            it.kind = Item::remove;
        else {
            why = where + " is no step";
            return false;
        }
        std::vector<std::string> parts;
        std::string old;
        if (!Unescape(f[1], it.folder) || !SplitRelative(it.folder, parts) || !Unescape(f[2], it.name) ||
            !IsPlainName(it.name) || (it.kind != Item::remove && !Unescape(f[3], it.temp)) ||
            !Unescape(f.back(), old)) {
            why = where + " names a file outside the folder";
            return false;
        }
        it.old = old == "-" ? std::string() : old;
        // A linked file's temporary names belong to the file the link leads to: checked once it is found.
        const bool tempsOk = it.kind == Item::linked
                                 ? IsAnyTempName(it.temp) && (it.old.empty() || IsAnyTempName(it.old))
                                 : (it.kind == Item::remove || IsTempOf(it.temp, it.name)) &&
                                       (it.old.empty() ? it.kind != Item::remove : IsTempOf(it.old, it.name));
        if (!tempsOk) {
            why = where + " names temporary files that are not those of " + it.name;
            return false;
        }
        for (const Item& other : items) {
            if (other.folder == it.folder && other.name == it.name) {
                why = where + " names " + it.name + " a second time";
                return false;
            }
        }
        items.push_back(std::move(it));
    }
    return true;
}

// Finds the folders and files a parsed record names, from its folder; nothing is changed. False (with
// why) when one is not there or is reached through a link (a record this program cannot use), and with
// *diskError set when the disk could not say.
bool Resolve(const FolderRef& home, std::vector<Item>& items, std::string& why, bool* diskError)
{
    auto failed = [&](bool linked) {
        *diskError = !linked && errno != ENOENT;
        return false;
    };
    std::map<std::string, FolderRef> folders;
    for (Item& it : items) {
        FolderRef& dir = folders[it.folder];
        if (!dir) {
            std::vector<std::string> parts;
            SplitRelative(it.folder, parts);
            bool linked = false;
            dir = OpenBelow(home, parts, false, &why, &linked);
            if (!dir)
                return failed(linked);
        }
        it.dir = dir;
        it.target = it.name;
        if (it.kind != Item::linked)
            continue;
        // The user's own file, reached through its links as its save did.
        const std::string resolved = ResolveSaveTarget(dir->path + "/" + it.name);
        it.target = BaseOf(resolved);
        if (NormalPath(FolderOf(resolved)) != dir->path) {
            it.dir = OpenFolder(FolderOf(resolved));
            if (!it.dir) {
                why = "cannot open the folder " + FolderOf(resolved) + ErrnoText(errno);
                return failed(false);
            }
        }
        if (!IsPlainName(it.target) || !IsTempOf(it.temp, it.target) || (!it.old.empty() && !IsTempOf(it.old, it.target))) {
            why = "the temporary files it names are not those of " + resolved;
            return failed(true);
        }
    }
    return true;
}

std::string PathIn(const SaveFolder& dir, const std::string& name) { return dir.path + "/" + name; }

// Does the steps of the record: each old file moves to its second name before the new one takes its
// name, so that the record can put it back.
bool Forward(const std::vector<Item>& items, std::string& error)
{
    for (const Item& it : items) {
        const SaveFolder& dir = *it.dir;
        if (!it.old.empty() && RenameIn(dir, it.target, dir, it.old) != 0) {
            error = (it.kind == Item::remove ? "cannot remove " : "cannot move ") + PathIn(dir, it.target) +
                    (it.kind == Item::remove ? "" : " aside") + ErrnoText(errno);
            return false;
        }
        if (it.kind != Item::remove && RenameIn(dir, it.temp, dir, it.target) != 0) {
            error = "cannot replace " + PathIn(dir, it.target) + ErrnoText(errno);
            return false;
        }
    }
    return true;
}

// Whether name is in dir, as the disk confirms it; false (with error) when the disk could not say.
bool Known(const SaveFolder& dir, const std::string& name, bool* here, std::string& error)
{
    if (EntryKnown(dir, name, here))
        return true;
    error = "cannot examine " + PathIn(dir, name) + ErrnoText(errno);
    return false;
}

// A step of a playback was done, or there was nothing to do: the disk says there is no such file.
bool Done(int rc) { return rc == 0 || errno == ENOENT; }

// Puts every old file back under its name and removes the new files, whichever steps of the save were
// done; played again, it comes to the same end. It stops at the first step that fails for any reason
// but a confirmed "no such file" (false, with error): the record and every file it names then stay.
bool RollBack(const std::vector<Item>& items, std::string& error)
{
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const SaveFolder& dir = *it->dir;
        bool here = false;
        if (!it->old.empty()) {
            if (!Known(dir, it->old, &here, error))
                return false;
            if (here && !Done(RenameIn(dir, it->old, dir, it->target))) {
                error = "cannot put " + PathIn(dir, it->target) + " back" + ErrnoText(errno);
                return false;
            }
        }
        if (it->kind == Item::remove)
            continue;
        if (!Known(dir, it->temp, &here, error))
            return false;
        // A file the save made where none was: its temporary file is gone once it took the name.
        const std::string gone = here ? it->temp : it->old.empty() ? it->target : std::string();
        if (!gone.empty() && !Done(RemoveIn(dir, gone))) {
            error = "cannot remove " + PathIn(dir, gone) + ErrnoText(errno);
            return false;
        }
    }
    return true;
}

// The renames of the steps on the disk; false (with error) at the first folder that cannot be synced.
bool SyncFolders(const std::vector<Item>& items, std::string& error)
{
    for (auto it = items.begin(); it != items.end(); ++it)
        if (std::none_of(items.begin(), it, [&](const Item& o) { return o.dir->path == it->dir->path; }) &&
            !SyncFolder(*it->dir, &error))
            return false;
    return true;
}

// Whether every rename of the steps was done: every new file has its name, every dropped file is gone.
bool AllRenamed(const std::vector<Item>& items, bool* all, std::string& error)
{
    *all = true;
    for (const Item& it : items) {
        bool left = false;   // a new file under its temporary name, or a dropped file under its own
        if (!Known(*it.dir, it.kind == Item::remove ? it.target : it.temp, &left, error))
            return false;
        *all = *all && !left;
    }
    return true;
}

// Plays a record found in home on its files, for the open of a system and for a save whose step failed
// alike: rolled back (unless done), the folders synced, the record removed. False (with error) when a
// step failed, a folder's sync among them: the record then stays for another try, so that files that
// may be mixed after a power cut are never left without it. A record that is done goes only once every
// folder its renames changed is synced too: a preset folder's renames lost to a power cut after it went
// would leave two saves mixed.
bool Playback(const SaveFolder& home, const std::string& recordName, const std::vector<Item>& items, bool done,
              std::string& error)
{
    if ((!done && !RollBack(items, error)) || !SyncFolders(items, error))
        return false;
    if (!Done(RemoveIn(home, recordName))) {
        error = "cannot remove " + PathIn(home, recordName) + ErrnoText(errno);
        return false;
    }
    SyncFolder(home);   // a record that comes back after a power cut is played again, to the same end
    return true;
}

// Writes the record by the save rules: a temporary file, on the disk, renamed (the caller syncs the
// folder). False with no record in place when a step failed.
bool WriteRecord(const SaveFolder& home, const std::string& text, std::string& error)
{
    std::string temp;
    const int fd = CreateTemp(home, kSaveRecordName, NewFileMode(), temp);
    if (fd < 0) {
        error = "cannot create a file in " + home.path + ErrnoText(errno);
        return false;
    }
    bool ok = StepAllowed(SaveStep::write, PathIn(home, temp)) && WriteAll(fd, text) >= 0;
    ok = ok && StepAllowed(SaveStep::sync, PathIn(home, temp)) && ::fsync(fd) == 0;
    ok = ok && RenameIn(home, temp, home, kSaveRecordName) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) {
        error = "cannot write the save record " + PathIn(home, kSaveRecordName) + ErrnoText(err);
        RemoveIn(home, temp);
        return false;
    }
    return true;
}

// How the read of a record went.
enum class RecordRead { read, gone, unusable, failed };

RecordRead ReadRecord(const SaveFolder& home, const std::string& name, std::string& text, std::string& why)
{
    const int fd = ::openat(home.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = "it cannot be opened" + ErrnoText(errno);
        return errno == ENOENT ? RecordRead::gone : errno == ELOOP ? RecordRead::unusable : RecordRead::failed;
    }
    struct stat st {};
    RecordRead result = ::fstat(fd, &st) != 0 ? RecordRead::failed
                        : !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxRecordBytes
                            ? RecordRead::unusable
                            : RecordRead::read;
    text.clear();
    char buf[65536];
    for (ssize_t n; result == RecordRead::read && (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n > 0 && text.size() + static_cast<std::size_t>(n) <= kMaxRecordBytes)
            text.append(buf, static_cast<std::size_t>(n));
        else if (n > 0 || errno != EINTR)
            result = n > 0 ? RecordRead::unusable : RecordRead::failed;
    }
    if (result != RecordRead::read)
        why = result == RecordRead::failed ? "it cannot be read" + ErrnoText(errno) : "it is not a file of a record's size";
    ::close(fd);
    return result;
}

// The line goes to report (when given), and to the output window when toWindow.
void Tell(const std::string& text, int kind, std::string* report, bool toWindow = true)
{
    if (report)
        *report = text;
    if (g_pOutputWnd && toWindow)
        g_pOutputWnd->AddMessage(text, kind);
}

}  // namespace

// ---- recovery

namespace saveio {

bool RecordIn(const SaveFolder& folder)
{
    // One that cannot be looked for may be there.
    bool here = false;
    return !EntryKnown(folder, kSaveRecordName, &here) || here || !EntryKnown(folder, kSaveUndoRecordName, &here) ||
           here;
}

namespace {

// Plays the record name in folder, if there is one (see RecoverLocked).
SaveRecovery Recover(const FolderRef& folder, const std::string& name, std::string* report, RecoveryTelling telling)
{
    const bool tellFailure = telling != RecoveryTelling::allButFailures;
    const std::string path = PathIn(*folder, name);
    std::string text, why, error;
    std::vector<Item> items;
    bool earlier = false, diskError = false;
    const RecordRead read = ReadRecord(*folder, name, text, why);
    if (read == RecordRead::gone)
        return SaveRecovery::none;
    const bool usable = read == RecordRead::read && ParseRecord(text, items, &earlier, why) &&
                        Resolve(folder, items, why, &diskError);
    if (read == RecordRead::failed || diskError) {
        Tell("Error: the save record " + path + " cannot be read (" + why + "): it stays for another try.",
             CRWStatusWnd::kError, report, tellFailure);
        return SaveRecovery::failed;
    }
    if (!usable) {
        const std::string line = "Error: " + path + " is not a save record this program can use (" + why +
                                 "): the files in " + folder->path + " were left as they are and may mix two saves.";
        Tell(line, CRWStatusWnd::kError, report, telling != RecoveryTelling::allButDamaged);
        return SaveRecovery::damaged;
    }
    // An earlier version played a record of a save forward: one whose renames were all done is complete
    // but for the freeing of its old files, which the sweep does. Any other record is rolled back.
    bool done = false;
    const bool told = !(earlier && name == kSaveRecordName) || AllRenamed(items, &done, error);
    if (!told || !Playback(*folder, name, items, done, error)) {
        // A check that could not tell which way the save went has neither completed nor undone it.
        Tell("Error: a save in " + folder->path + " was cut short and could not be " +
                 (!told ? "completed or undone (" : done ? "completed (" : "undone (") + error + "): its record " +
                 path + " stays for another try.",
             CRWStatusWnd::kError, report, tellFailure);
        return SaveRecovery::failed;
    }
    Tell(done ? "A save in " + folder->path + " was cut short after all its files were written; it was completed (" +
                    std::to_string(items.size()) + " files)."
              : "A save in " + folder->path + " was cut short before it was done: it was undone, and its files are "
                                              "as they were before it.",
         CRWStatusWnd::kWarning, report);
    return done ? SaveRecovery::completed : SaveRecovery::undone;
}

}  // namespace

SaveRecovery RecoverLocked(const FolderRef& folder, std::string* report, RecoveryTelling telling)
{
    // The record of this version first: one of an earlier version beside it is older.
    SaveRecovery found = SaveRecovery::none;
    for (const char* name : {kSaveRecordName, kSaveUndoRecordName}) {
        const SaveRecovery one = Recover(folder, name, report, telling);
        if (one == SaveRecovery::failed)
            return one;
        if (one != SaveRecovery::none && found != SaveRecovery::damaged)
            found = one;
    }
    return found;
}

}  // namespace saveio

SaveRecovery RecoverInterruptedSave(const std::string& folder, std::string* report, bool tellFailure)
{
    const FolderRef home = OpenFolder(folder);
    if (!home) {
        // A folder that is not there holds no record. One the disk does not let be opened may hold one:
        // its files, read by their paths, could be those a save cut short left.
        const int err = errno;
        if (err == ENOENT)
            return SaveRecovery::none;
        Tell("Error: cannot open the folder " + NormalPath(folder) + ErrnoText(err) +
                 ": whether a save there was cut short cannot be told, so nothing in it was read.",
             CRWStatusWnd::kError, report, tellFailure);
        return SaveRecovery::cannotLook;
    }
    if (!RecordIn(*home))
        return SaveRecovery::none;
    FileLock lock(*home);   // a save still being written in another program ends first
    if (lock.Failed()) {
        Tell(home->lockFailure.empty()
                 ? "Error: " + lock.Why() + ": the save cut short there was not looked at."
                 : "Error: a save in " + home->path + " is still running in another program: its lock was held for " +
                       std::to_string(kFolderLockWaitMs / 1000) + " seconds. Open the system again when it has ended.",
             CRWStatusWnd::kError, report, tellFailure);
        return SaveRecovery::failed;
    }
    return RecoverLocked(home, report, tellFailure ? RecoveryTelling::all : RecoveryTelling::allButFailures);
}

// ---- SaveGroup

SaveGroup::SaveGroup() = default;

SaveGroup::SaveGroup(Alone) : m_alone(true) {}

SaveGroup::~SaveGroup() { Abandon(); }

bool SaveGroup::Failed() const { return m_failed; }

const std::string& SaveGroup::Error() const { return m_error; }

void SaveGroup::Fail(const std::string& error) { Fail(error, SaveFault::cannotReplace); }

void SaveGroup::Fail(const std::string& error, SaveFault fault)
{
    if (!m_failed) {
        m_error = error;
        m_fault = fault;
    }
    m_failed = true;
}

void SaveGroup::Adopt(FileSave& save)
{
    m_prepared.push_back({save.m_fd, save.m_stream, save.m_home, save.m_folder, save.m_name, save.m_tempName,
                          save.m_target, save.m_namedFolder, save.m_namedName, save.m_last});
    save.m_fd = -1;
    save.m_stream = nullptr;
    save.m_temp.clear();
    save.m_tempName.clear();
}

// Removes what was not renamed and lets go of every file.
void SaveGroup::Abandon()
{
    for (Prepared& p : m_prepared) {
        if (!p.tempName.empty())
            RemoveIn(*p.folder, p.tempName);
        if (p.stream)
            std::fclose(p.stream);
        else
            ::close(p.fd);
    }
    m_prepared.clear();
    m_removals.clear();
    m_sweeps.clear();
}

namespace {

enum class Reach { folder, missing, linked, failed };

// The folder below root (parts), reached as the saves reach it: root's folder (the group's own, given a
// group) and every part opened without following a link. *top is root's folder. Missing when a part is
// not there, linked when one is a link or no folder; failed (with *why) for any other reason.
Reach ReachBelow(SaveGroup* group, const std::string& root, const std::vector<std::string>& parts, FolderRef* top,
                 FolderRef* dir, std::string* why)
{
    *top = OpenGroupFolder(group, root);
    if (!*top) {
        if (errno == ENOENT)
            return Reach::missing;
        *why = "cannot open the folder " + root + ErrnoText(errno);
        return Reach::failed;
    }
    bool linked = false;
    *dir = OpenBelow(*top, parts, false, why, &linked);
    if (*dir)
        return Reach::folder;
    if (linked)
        return Reach::linked;
    return errno == ENOENT ? Reach::missing : Reach::failed;
}

// Fails with why: *error holds it and group (when given) fails: what the save meant to do was not done,
// and left so it would be back when the system is opened.
bool Failing(SaveGroup* group, const std::string& why, std::string* error)
{
    if (error)
        *error = why;
    if (group)
        group->Fail(why);
    return false;
}

}  // namespace

bool RemoveSavedFile(SaveGroup* group, const std::string& path, const std::string& root, std::string* error)
{
    if (path.empty() || path.back() == '/')
        return true;
    const std::string undone = ": " + path + " was not removed";
    const std::string top = root.empty() ? FolderOf(path) : root;
    std::string relative, why;
    std::vector<std::string> parts;
    if (!RelativeTo(NormalPath(top), NormalPath(FolderOf(path)), relative) || !SplitRelative(relative, parts))
        return true;   // not below its root: nothing of the save
    FolderRef topFolder, dir;
    const Reach reach = ReachBelow(group, top, parts, &topFolder, &dir, &why);
    if (reach == Reach::failed)
        return Failing(group, why + undone, error);
    if (reach != Reach::folder)
        return true;
    const std::string name = BaseOf(path);
    struct stat st {};
    if (!Entry(*dir, name, &st)) {
        if (errno == ENOENT)
            return true;
        return Failing(group, "cannot reach " + path + ErrnoText(errno) + undone, error);
    }
    if (S_ISDIR(st.st_mode))
        return true;
    if (group) {
        group->m_removals.push_back({std::move(topFolder), std::move(dir), name});
        return true;
    }
    if (RemoveIn(*dir, name) != 0 && errno != ENOENT) {
        if (error)
            *error = "cannot remove " + path + ErrnoText(errno);
        return false;
    }
    return true;
}

namespace {

// The files of a folder held open, links to files among them, sorted by name. A listing cut short by the
// disk is no listing: false (no files, *why saying what failed) when a read of the folder or the look at
// an entry fails.
bool ListOpenFolder(const SaveFolder& dir, std::vector<FolderFile>& names, std::string* why)
{
    names.clear();
    const int listFd = ::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
        const int err = errno;
        if (listFd >= 0)
            ::close(listFd);
        *why = "cannot list the folder " + dir.path + ErrnoText(err);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* e = StepAllowed(SaveStep::list, dir.path) ? ::readdir(list) : nullptr;
        if (!e) {
            const int err = errno;
            ::closedir(list);
            if (err == 0)
                break;
            names.clear();
            *why = "cannot list the folder " + dir.path + ErrnoText(err);
            return false;
        }
        if (!IsPlainName(e->d_name))
            continue;
        // An entry is told a link or a file before anything is followed. A link to a file counts as a
        // file (a removal takes the link itself); a link to nothing, or into a folder that cannot be
        // searched, is none. Any other look the disk cannot answer fails the listing: a preset a save
        // drops would be missed, and back at the next open.
        struct stat st {};
        const std::string path = dir.path + "/" + e->d_name;
        const auto look = [&](int flags) {
            return StepAllowed(SaveStep::examine, path) && ::fstatat(dir.fd, e->d_name, &st, flags) == 0;
        };
        bool seen = look(AT_SYMLINK_NOFOLLOW);
        int err = errno;
        if (seen && S_ISLNK(st.st_mode)) {
            seen = look(0);
            err = errno;
            if (!seen && (err == ELOOP || err == EACCES || err == ENOTDIR))
                continue;
        }
        if (!seen) {
            if (err == ENOENT)
                continue;
            ::closedir(list);
            names.clear();
            *why = "cannot examine " + path + ErrnoText(err);
            return false;
        }
        if (S_ISREG(st.st_mode))
            names.push_back({e->d_name, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    }
    std::sort(names.begin(), names.end(), [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
    return true;
}

}  // namespace

FolderListing SavedFolderFiles(SaveGroup* group, const std::string& root, const std::string& below,
                               std::vector<FolderFile>& names, std::string* error)
{
    names.clear();
    std::vector<std::string> parts;
    if (!SplitRelative(below, parts)) {
        if (error)
            *error = "\"" + below + "\" is not a folder name";
        return FolderListing::failed;
    }
    const std::string undone = ": the files of " + root + "/" + below + " were not listed";
    FolderRef top, dir;
    std::string why;
    switch (ReachBelow(group, root, parts, &top, &dir, &why)) {
    case Reach::missing: return FolderListing::missing;
    case Reach::linked: return FolderListing::linked;
    case Reach::failed: Failing(group, why + undone, error); return FolderListing::failed;
    case Reach::folder: break;
    }
    if (!ListOpenFolder(*dir, names, &why)) {
        Failing(group, why + undone, error);
        return FolderListing::failed;
    }
    return FolderListing::listed;
}

FolderListing ListFolderFiles(const std::string& folder, std::vector<FolderFile>& files, std::string* error)
{
    files.clear();
    const FolderRef dir = OpenFolder(folder);
    if (!dir) {
        const int err = errno;
        if (err == ENOENT)
            return FolderListing::missing;
        // A path that ends at a file, or passes through one, leads to no folder: there is none to list.
        struct stat st {};
        if (err == ENOTDIR && (::stat(folder.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : errno == ENOTDIR))
            return FolderListing::linked;
        if (error)
            *error = "cannot open the folder " + NormalPath(folder) + ErrnoText(err);
        return FolderListing::failed;
    }
    std::string why;
    if (!ListOpenFolder(*dir, files, &why)) {
        if (error)
            *error = why;
        return FolderListing::failed;
    }
    return FolderListing::listed;
}

void SweepSavedFolder(SaveGroup* group, const std::string& folder, const std::string& root)
{
    std::string relative, why;
    std::vector<std::string> parts;
    if (!RelativeTo(NormalPath(root), NormalPath(folder), relative) || !SplitRelative(relative, parts))
        return;
    FolderRef top, dir;
    if (ReachBelow(group, root, parts, &top, &dir, &why) != Reach::folder)
        return;   // housekeeping: nothing of the save waits on it
    // Without a group, a group of none: it sweeps at its commit as every save does.
    SaveGroup alone{SaveGroup::Alone{}};
    (group ? group : &alone)->m_sweeps.push_back({std::move(top), std::move(dir), std::string()});
    alone.Commit();
}

namespace {

bool SameFolder(const SaveFolder& a, const SaveFolder& b)
{
    struct stat sa {}, sb {};
    return ::fstat(a.fd, &sa) == 0 && ::fstat(b.fd, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool SaveGroup::Commit()
{
    if (m_done)
        return !m_failed;
    m_done = true;
    if (m_failed) {
        Abandon();
        return false;
    }
    // A file saved twice takes its last text; a file the group writes is not also removed.
    for (std::size_t i = 0; i < m_prepared.size(); ++i) {
        for (std::size_t j = i + 1; j < m_prepared.size(); ++j) {
            if (m_prepared[i].name == m_prepared[j].name && SameFolder(*m_prepared[i].folder, *m_prepared[j].folder)) {
                m_prepared[j].last = m_prepared[j].last || m_prepared[i].last;
                RemoveIn(*m_prepared[i].folder, m_prepared[i].tempName);
                m_prepared[i].tempName.clear();
                break;
            }
        }
    }
    // A file removed twice is removed once.
    std::vector<Removal> removals;
    for (Removal& r : m_removals) {
        const auto same = [&](const auto& other) { return other.name == r.name && SameFolder(*other.folder, *r.folder); };
        if (std::none_of(removals.begin(), removals.end(), same) &&
            std::none_of(m_prepared.begin(), m_prepared.end(),
                         [&](const Prepared& p) { return !p.tempName.empty() && same(p); }))
            removals.push_back(std::move(r));
    }
    m_removals = std::move(removals);
    std::vector<Prepared*> files;
    for (Prepared& p : m_prepared)
        if (!p.tempName.empty())
            files.push_back(&p);
    std::stable_partition(files.begin(), files.end(), [](const Prepared* p) { return !p->last; });

    // The record is kept in the folder of the file that names the rest (the system's folder); every
    // other file lies in it or below it.
    FolderRef home = !files.empty() && files.back()->last ? files.back()->home : nullptr;
    auto consider = [&home](const FolderRef& h) {
        if (!home || h->path.size() < home->path.size())
            home = h;
    };
    if (!home) {
        for (const Prepared* p : files)
            consider(p->home);
        for (const Removal& r : m_removals)
            consider(r.home);
    }
    bool ok = true;
    if (home) {
        // Like every save of the folder: under its lock, a record waiting there played first.
        FileLock lock(*home);
        std::string report;
        SaveRecovery found = SaveRecovery::none;
        bool keepOld = false;
        if (lock.Failed()) {
            Fail(lock.Why(), SaveFault::folderLocked);
            ok = false;
        } else if (!RecoveryLetsFilesBeUsed(found = RecoverLocked(home, &report, RecoveryTelling::allButDamaged))) {
            Fail(report);
            ok = false;
        } else {
            ok = CommitAll(files, home, &keepOld);
            // A record this program could not use names files of its own: this save replaced the
            // record, but not one of them is swept with it.
            if (found != SaveRecovery::damaged && !keepOld)
                Sweep(*home, files);
        }
    }
    // Folders whose home no file of the save has: swept under a lock of their own.
    for (const Removal& s : m_sweeps) {
        if (home && s.home->path == home->path)
            continue;
        FileLock lock(*s.home);
        if (!lock.Failed() && RecoveryLetsFilesBeUsed(RecoverLocked(s.home, nullptr, RecoveryTelling::allButDamaged)))
            RemoveStaleTemps(*s.home, *s.folder, {});
    }
    Abandon();
    return ok;
}

// The one sweep of the temporary files killed saves left, at the commit of every save and under the
// lock of home (held by the caller), never while a record waits there; temporary files of a save still
// running are locked and stay. A group of the files of a system sweeps every folder it wrote in or removed
// from (those of files the system no longer has, a deleted preset, are nobody's to clean up by name); a
// file saved alone sweeps those of its own name and of the record's.
void SaveGroup::Sweep(const SaveFolder& home, const std::vector<Prepared*>& files)
{
    if (m_alone) {
        for (const Prepared* p : files)
            RemoveStaleTemps(home, *p->folder, {p->name, kSaveRecordName});
        return;
    }
    std::vector<const SaveFolder*> folders{&home};
    auto add = [&folders](const SaveFolder& f) {
        if (std::none_of(folders.begin(), folders.end(), [&](const SaveFolder* g) { return g->path == f.path; }))
            folders.push_back(&f);
    };
    for (const Prepared* p : files)
        add(*p->folder);
    for (const Removal& r : m_removals)
        add(*r.folder);
    for (const Removal& s : m_sweeps)
        if (s.home->path == home.path)
            add(*s.folder);
    for (const SaveFolder* f : folders)
        RemoveStaleTemps(home, *f, {});
}

// Every group save goes through a record, one file alone too: a step that fails, the sync of a
// folder among them, is undone from it, and a sweep beside it knows which files are its own.
bool SaveGroup::CommitAll(const std::vector<Prepared*>& files, const FolderRef& home, bool* keepOld)
{
    std::vector<Item> items;
    auto relative = [&](const std::string& folder, const std::string& what, std::string& out) {
        if (RelativeTo(home->path, folder, out))
            return true;
        Fail(what + " lies outside " + home->path + ", where the save of its system is recorded");
        return false;
    };
    auto addFile = [&](Prepared& p) {
        Item it;
        it.kind = p.folder->path == p.namedFolder ? Item::replace : Item::linked;
        if (!relative(p.namedFolder, p.target, it.folder))
            return false;
        it.name = it.kind == Item::replace ? p.name : p.namedName;
        it.temp = p.tempName;
        it.dir = p.folder;
        it.target = p.name;
        // An old file taken for none would be replaced without a second name to undo to.
        bool exists = false;
        if (!EntryKnown(*p.folder, p.name, &exists)) {
            Fail("cannot examine " + PathIn(*p.folder, p.name) + ErrnoText(errno), SaveFault::notWritable);
            return false;
        }
        if (exists)
            it.old = FreeTempName(*p.folder, p.name);
        items.push_back(std::move(it));
        return true;
    };
    for (Prepared* p : files)
        if (!p->last && !addFile(*p))
            return false;
    for (const Removal& r : m_removals) {
        bool exists = false;
        if (!EntryKnown(*r.folder, r.name, &exists)) {
            Fail("cannot examine " + PathIn(*r.folder, r.name) + ErrnoText(errno));
            return false;
        }
        if (!exists)
            continue;
        Item it;
        it.kind = Item::remove;
        if (!relative(r.folder->path, PathIn(*r.folder, r.name), it.folder))
            return false;
        it.name = it.target = r.name;
        it.dir = r.folder;
        it.old = FreeTempName(*r.folder, r.name);
        items.push_back(std::move(it));
    }
    for (Prepared* p : files)
        if (p->last && !addFile(*p))
            return false;

    if (items.empty())
        return true;

    // The new files' names reach the disk before the record that lists them.
    std::string error;
    if (!SyncFolders(items, error) || !WriteRecord(*home, FormatRecord(items), error)) {
        Fail(error, SaveFault::cannotWrite);
        return false;
    }
    for (Prepared* p : files)
        p->tempName.clear();   // the record's now: renamed below, or removed by its playback
    // Until the record is removed, a stop anywhere (a kill, a power cut, a step that fails) puts every
    // old file back.
    SaveFault fault = SaveFault::cannotWrite;
    bool done = SyncFolder(*home, &error);
    if (done && !Forward(items, error)) {
        done = false;
        fault = SaveFault::cannotReplace;
    }
    done = done && SyncFolders(items, error);
    if (done && !Done(RemoveIn(*home, kSaveRecordName))) {
        error = "cannot remove the save record " + PathIn(*home, kSaveRecordName) + ErrnoText(errno);
        done = false;
    }
    if (done && !SyncFolder(*home, &error)) {
        // Its removal may not be on the disk: after a power cut the record could come back and put the
        // old files back. So it is put back now and played below: the save fails with every file as it
        // was. Where it cannot be, the old files stay under their second names (the sweep leaves them)
        // for a record that may come back, and the save does not answer success either.
        std::string again;
        if (!WriteRecord(*home, FormatRecord(items), again)) {
            *keepOld = true;
            Fail(error + ": the save may be undone by a power cut", SaveFault::cannotWrite);
            return false;
        }
        done = false;
    }
    if (done) {
        // An earlier version's record still here is one the recovery above could not use: this save
        // replaced its files.
        RemoveIn(*home, kSaveUndoRecordName);
        return true;
    }
    std::string undoError;
    if (!Playback(*home, kSaveRecordName, items, false, undoError)) {
        Fail(error + "; " + undoError + ": the old files are put back when the system is opened again", fault);
        return false;
    }
    Fail(error, fault);
    return false;
}

}  // namespace zt
