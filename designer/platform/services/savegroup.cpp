// SaveGroup: the files of a system replaced as one, through a save record kept in the system's folder
// while the files are replaced (its format: docs/save-record.md), and the recovery of a save that was
// cut short, which the open of a system runs before it reads anything.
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

constexpr const char* kRecordHead = "zenthra save record 1";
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

// Reads a record this program wrote. A record is outside input: every name must be a plain name in
// a folder below the record's, every temporary name one of a save of the file it replaces.
bool ParseRecord(std::string_view text, std::vector<Item>& items, std::string& why)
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
    if (lines.empty() || lines[0] != kRecordHead) {
        why = "it does not begin with \"" + std::string(kRecordHead) + "\"";
        return false;
    }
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

// Finds the folders and files a parsed record names, from its folder; nothing is changed.
bool Resolve(const FolderRef& home, std::vector<Item>& items, std::string& why)
{
    std::map<std::string, FolderRef> folders;
    for (Item& it : items) {
        FolderRef& dir = folders[it.folder];
        if (!dir) {
            std::vector<std::string> parts;
            SplitRelative(it.folder, parts);
            std::string w;
            dir = OpenBelow(home, parts, false, &w, nullptr);
            if (!dir) {
                why = w;
                return false;
            }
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
                return false;
            }
        }
        if (!IsPlainName(it.target) || !IsTempOf(it.temp, it.target) || (!it.old.empty() && !IsTempOf(it.old, it.target))) {
            why = "the temporary files it names are not those of " + resolved;
            return false;
        }
    }
    return true;
}

std::string PathIn(const SaveFolder& dir, const std::string& name) { return dir.path + "/" + name; }

// Does the steps of the record. A live save moves each old file to its second name before the new one
// takes its place, so that a failed step can be undone; a recovery only completes what is left.
bool Forward(std::vector<Item>& items, bool live, std::string& error)
{
    for (Item& it : items) {
        const SaveFolder& dir = *it.dir;
        if (it.kind == Item::remove) {
            const bool gone = live ? RenameIn(dir, it.name, dir, it.old) == 0
                                   : !Entry(dir, it.name) || RemoveIn(dir, it.name) == 0;
            if (!gone) {
                error = "cannot remove " + PathIn(dir, it.name) + ErrnoText(errno);
                return false;
            }
            continue;
        }
        if (live && !it.old.empty() && RenameIn(dir, it.target, dir, it.old) != 0) {
            error = "cannot move " + PathIn(dir, it.target) + " aside" + ErrnoText(errno);
            return false;
        }
        struct stat st {};
        if (!live && !Entry(dir, it.temp, &st))
            continue;   // replaced before the kill
        if (!live && !S_ISREG(st.st_mode)) {
            error = PathIn(dir, it.temp) + " is not a file";
            return false;
        }
        if (RenameIn(dir, it.temp, dir, it.target) != 0) {
            error = "cannot replace " + PathIn(dir, it.target) + ErrnoText(errno);
            return false;
        }
    }
    return true;
}

// Puts every old file back, whatever steps were done, and removes the new files.
bool Undo(std::vector<Item>& items, std::string& error)
{
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const SaveFolder& dir = *it->dir;
        const std::string& target = it->target;
        if (!it->old.empty() && Entry(dir, it->old) && RenameIn(dir, it->old, dir, target) != 0) {
            error = "cannot put " + PathIn(dir, target) + " back" + ErrnoText(errno);
            return false;
        }
        if (it->kind == Item::remove)
            continue;
        const bool tempLeft = Entry(dir, it->temp);
        // A file the save made where none was: its temporary file is gone once it took the name.
        if (it->old.empty() && !tempLeft && Entry(dir, target) && RemoveIn(dir, target) != 0) {
            error = "cannot remove " + PathIn(dir, target) + ErrnoText(errno);
            return false;
        }
        if (tempLeft)
            RemoveIn(dir, it->temp);
    }
    return true;
}

std::vector<const SaveFolder*> FoldersOf(const std::vector<Item>& items, const SaveFolder* also)
{
    std::vector<const SaveFolder*> out;
    if (also)
        out.push_back(also);
    for (const Item& it : items)
        if (std::none_of(out.begin(), out.end(), [&](const SaveFolder* f) { return f->path == it.dir->path; }))
            out.push_back(it.dir.get());
    return out;
}

// The renames of the steps on the disk; false (with error) at the first folder that cannot be synced.
bool SyncFolders(const std::vector<Item>& items, std::string& error)
{
    for (const SaveFolder* f : FoldersOf(items, nullptr))
        if (!SyncFolder(*f, &error))
            return false;
    return true;
}

// The end of a completed save, its renames on the disk: the old files freed.
void RemoveOldNames(const std::vector<Item>& items)
{
    for (const Item& it : items)
        if (!it.old.empty() && Entry(*it.dir, it.old))
            RemoveIn(*it.dir, it.old);
}

// Plays a record on its files, for the open of a system and for a save that failed while it ran alike:
// an undo puts every old file back, a save's record completes what is left; then the folders are synced,
// (for a completed save) the old files freed, and the record removed. False (with error) when a step
// failed, the sync of a folder among them: the record then stays for another try, so that files that
// may be mixed after a power cut are never left without it.
bool Playback(const SaveFolder& home, const std::string& recordName, std::vector<Item>& items, bool undo,
              std::string& error)
{
    if (!(undo ? Undo(items, error) : Forward(items, false, error)) || !SyncFolders(items, error))
        return false;
    if (!undo)
        RemoveOldNames(items);
    RemoveIn(home, recordName);
    SyncFolder(home);   // a record that comes back after a power cut is done again, to the same end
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

bool ReadRecord(const SaveFolder& home, const std::string& name, std::string& text, std::string& why)
{
    const int fd = ::openat(home.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = "it cannot be opened" + ErrnoText(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kMaxRecordBytes;
    if (!ok)
        why = "it is not a file of a record's size";
    text.clear();
    char buf[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || text.size() + static_cast<std::size_t>(std::max<ssize_t>(n, 0)) > kMaxRecordBytes) {
            why = "it cannot be read";
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            text.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

void Tell(const std::string& text, int kind, std::string* report)
{
    if (report)
        *report = text;
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(text, kind);
}

}  // namespace

// ---- recovery

namespace saveio {

bool RecordIn(const SaveFolder& folder)
{
    return Entry(folder, kSaveRecordName) || Entry(folder, kSaveUndoRecordName);
}

SaveRecovery RecoverLocked(const FolderRef& folder, std::string* report, bool tellDamaged)
{
    const bool undo = Entry(*folder, kSaveUndoRecordName);
    if (!undo && !Entry(*folder, kSaveRecordName))
        return SaveRecovery::none;
    const std::string name = undo ? kSaveUndoRecordName : kSaveRecordName;
    const std::string path = PathIn(*folder, name);
    std::string text, why;
    std::vector<Item> items;
    // This program never leaves both: an undo is a record renamed.
    const bool both = undo && Entry(*folder, kSaveRecordName);
    if (both)
        why = "a record of a save and of its undo are both there";
    if (both || !ReadRecord(*folder, name, text, why) || !ParseRecord(text, items, why) || !Resolve(folder, items, why)) {
        const std::string line = "Error: " + path + " is not a save record this program can use (" + why +
                                 "): the files in " + folder->path + " were left as they are and may mix two saves.";
        if (tellDamaged)
            Tell(line, CRWStatusWnd::kError, report);
        else if (report)
            *report = line;
        return SaveRecovery::damaged;
    }
    // The record goes only once what it asked for is on the disk.
    std::string error;
    if (!Playback(*folder, name, items, undo, error)) {
        Tell("Error: a save in " + folder->path + " was cut short and could not be " +
                 (undo ? "undone (" : "completed (") + error + "): its record " + path + " stays for another try.",
             CRWStatusWnd::kError, report);
        return SaveRecovery::failed;
    }
    Tell(undo ? "A save in " + folder->path + " that failed part-way was undone: its files are as they were before it."
              : "A save in " + folder->path + " was cut short after all its files were written; it was completed (" +
                    std::to_string(items.size()) + " files).",
         CRWStatusWnd::kWarning, report);
    return undo ? SaveRecovery::undone : SaveRecovery::completed;
}

}  // namespace saveio

SaveRecovery RecoverInterruptedSave(const std::string& folder, std::string* report)
{
    const FolderRef home = OpenFolder(folder);
    if (!home || !RecordIn(*home))
        return SaveRecovery::none;
    FileLock lock(*home);   // a save still being written in another program ends first
    if (lock.Busy()) {
        Tell("Error: a save in " + home->path + " is still running in another program: its lock was held for " +
                 std::to_string(kFolderLockWaitMs / 1000) + " seconds. Open the system again when it has ended.",
             CRWStatusWnd::kError, report);
        return SaveRecovery::failed;
    }
    if (lock.Failed()) {
        Tell("Error: " + lock.Why() + ": the save cut short there was not looked at.", CRWStatusWnd::kError, report);
        return SaveRecovery::failed;
    }
    return RecoverLocked(home, report, true);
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
    const int listFd = StepAllowed(SaveStep::list, dir->path) ? ::openat(dir->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                                              : -1;
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
        const int err = errno;
        if (listFd >= 0)
            ::close(listFd);
        Failing(group, "cannot list the folder " + dir->path + ErrnoText(err) + undone, error);
        return FolderListing::failed;
    }
    // A listing cut short by the disk is no listing: a file it missed would stay although dropped.
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(list);
        if (!e) {
            const int err = errno;
            ::closedir(list);
            if (err == 0)
                break;
            names.clear();
            Failing(group, "cannot list the folder " + dir->path + ErrnoText(err) + undone, error);
            return FolderListing::failed;
        }
        if (!IsPlainName(e->d_name))
            continue;
        // A link to a file counts as a file (a removal takes the link itself); a link to nothing, or
        // into a folder that cannot be searched, is none.
        struct stat st {};
        const std::string path = dir->path + "/" + e->d_name;
        if (!StepAllowed(SaveStep::examine, path) || ::fstatat(dir->fd, e->d_name, &st, 0) != 0) {
            const int err = errno;
            if (err == ENOENT || err == ELOOP || err == EACCES || err == ENOTDIR)
                continue;
            ::closedir(list);
            names.clear();
            Failing(group, "cannot examine " + path + ErrnoText(err) + undone, error);
            return FolderListing::failed;
        }
        if (S_ISREG(st.st_mode))
            names.push_back({e->d_name, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    }
    std::sort(names.begin(), names.end(), [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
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
        // Like every save of the folder: under its lock, a record waiting there completed first.
        FileLock lock(*home);
        std::string report;
        SaveRecovery found = SaveRecovery::none;
        if (lock.Failed()) {
            Fail(lock.Why(), SaveFault::folderLocked);
            ok = false;
        } else if ((found = RecoverLocked(home, &report, false)) == SaveRecovery::failed) {
            Fail(report);
            ok = false;
        } else {
            ok = CommitAll(files, home);
            // A record this program could not use names files of its own: this save replaced the
            // record, but not one of them is swept with it.
            if (found != SaveRecovery::damaged)
                Sweep(*home, files);
        }
    }
    // Folders whose home no file of the save has: swept under a lock of their own.
    for (const Removal& s : m_sweeps) {
        if (home && s.home->path == home->path)
            continue;
        FileLock lock(*s.home);
        if (!lock.Failed() && RecoverLocked(s.home, nullptr, false) != SaveRecovery::failed)
            RemoveStaleTemps(*s.home, *s.folder, std::string());
    }
    Abandon();
    return ok;
}

// The one sweep of the temporary files killed saves left, at the commit of every save and under the
// lock of home (held by the caller), never while a record waits there; temporary files of a save still
// running are locked and stay. A group of the files of a system sweeps every folder it wrote in or removed
// from (those of files the system no longer has, a deleted preset, are nobody's to clean up by name); a
// file saved alone sweeps those of its own name.
void SaveGroup::Sweep(const SaveFolder& home, const std::vector<Prepared*>& files)
{
    if (m_alone) {
        for (const Prepared* p : files)
            RemoveStaleTemps(home, *p->folder, p->name);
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
        RemoveStaleTemps(home, *f, std::string());
}

// Every group save goes through a record, one file alone too: a step that fails, the sync of a
// folder among them, is undone from it, and a sweep beside it knows which files are its own.
bool SaveGroup::CommitAll(const std::vector<Prepared*>& files, const FolderRef& home)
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
    // From here the save is done, by this program or by the next open of the system; it answers
    // success only once the record and every rename are on the disk.
    SaveFault fault = SaveFault::cannotWrite;
    bool done = SyncFolder(*home, &error);
    if (done && !Forward(items, true, error)) {
        done = false;
        fault = SaveFault::cannotReplace;
    }
    done = done && SyncFolders(items, error);
    for (Prepared* p : files)
        p->tempName.clear();   // renamed, or left to the undo below
    if (done) {
        RemoveOldNames(items);
        RemoveIn(*home, kSaveRecordName);
        // An undo record still here is one the recovery above could not use: this save replaced it.
        if (Entry(*home, kSaveUndoRecordName))
            RemoveIn(*home, kSaveUndoRecordName);
        // Every new file is on the disk: a record that comes back after a power cut finds nothing
        // left to do.
        SyncFolder(*home);
        return true;
    }
    // A step failed: the record becomes the undo record (one rename) and is played as the open of the
    // system plays one. Until that rename is on the disk a power cut may bring back the record of the
    // save, which completes the files as they stand: they are left so for either record to finish.
    if (RenameIn(*home, kSaveRecordName, *home, kSaveUndoRecordName) != 0) {
        Fail(error + "; the save is completed when the system is opened again", fault);
        return false;
    }
    std::string undoError;
    if (!SyncFolder(*home, &undoError) || !Playback(*home, kSaveUndoRecordName, items, true, undoError)) {
        Fail(error + "; " + undoError + ": the old files are put back when the system is opened again", fault);
        return false;
    }
    Fail(error, fault);
    return false;
}

}  // namespace zt
