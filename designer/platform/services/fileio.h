// The program's two file rules, shared by every reader and writer of the headless core.
//
// Reading: only a regular file is read, opened without blocking (a FIFO never hangs the program)
// and only up to a size the caller names (/dev/zero or a huge file never exhausts memory).
//
// Saving (docs/save-record.md): every file the program writes goes through FileSave. The bytes go to a
// temporary file in the target's own folder, are flushed to the disk, and replace the target as part of
// a SaveGroup: the files of one save (a system's; a file saved alone is a group of one), replaced
// through a save record that lists what puts the old files back. The save is done when the record is
// removed; a record found (at the open of a system, before a save of its folder, after a step failed)
// is played backward, so the files are wholly old or wholly new; a folder where that record cannot be
// looked for or played is neither read nor saved into until it can. A target the user cannot write is
// refused; an existing target keeps its permissions; a symbolic link the user named is followed.
//
// Files the program writes on its own beside a system or a platform are saved with
// LinkRule::withinFolder below a root folder: every folder below the root is opened without following
// a link, and the file is made, renamed and removed relative to the folder so opened, so a link planted
// in a system folder never makes the program write elsewhere. A group opens each folder it is given by
// path once and reaches everything else through that descriptor.
//
// Saves of one folder wait for each other: each takes the folder's lock (waiting at most
// kFolderLockWaitMs) and plays a record waiting there before it changes anything; temporary files
// are swept only under that lock and never while a record is in the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

enum class ReadFault { none, cannotOpen, notRegular, tooLarge, cannotRead };

// Reads the whole of a regular file of at most maxBytes into out. On failure out is empty, *fault
// says why, *error (when given) holds a short English reason naming the path, and errno holds the
// system's answer to the open or a read (cannotOpen, cannotRead; ENOENT: the file is not there), 0 for
// the other faults.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, ReadFault* fault = nullptr,
                     std::string* error = nullptr);
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& out,
                     ReadFault* fault = nullptr, std::string* error = nullptr);
// The same into blocks of blockBytes (the last one shorter, none empty): a large file read without one
// allocation of its whole size, which the C library would serve from fresh pages of the kernel each time.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::size_t blockBytes,
                     std::vector<std::vector<std::uint8_t>>& blocks, ReadFault* fault = nullptr,
                     std::string* error = nullptr);

enum class SaveFault {
    none,
    notWritable,    // the target exists and the user cannot (or may not) write it
    notRegular,     // the target exists and is a folder, device, FIFO or socket
    cannotCreate,   // no temporary file could be made in the target's folder
    cannotWrite,    // a write, the flush to disk or the close failed
    cannotReplace,  // the rename over the target failed
    linkLeadsOut,   // the target or a folder below the root is a symbolic link (LinkRule::withinFolder)
    folderLocked,   // another save held the folder's lock for longer than kFolderLockWaitMs
};

// How long a save waits for the lock of its folder (held by a save of another program or thread).
constexpr int kFolderLockWaitMs = 5000;

enum class LinkRule {
    follow,         // a symbolic link is followed wherever it leads (the user's own targets)
    withinFolder,   // nothing below the root folder is reached through a link out of its folder
};

// Where a save of path lands: path itself, or the file a chain of symbolic links ends at (also
// when that file does not exist yet). A loop of links leaves path as it is.
std::string ResolveSaveTarget(const std::string& path);

struct SaveFolder;
class SaveGroup;

// What a file saved on its own (a setting, an export, a tool's or a test's file) is handed where a
// save's group is asked for. Every function that saves, removes or sweeps takes the group first and
// has no form without it: each call names its group or SaveAlone, so no file leaves its group unnoticed.
// It is the null group: a file given it is a group of one, committed as its part ends.
inline constexpr SaveGroup* SaveAlone = nullptr;

class FileSave {
public:
    FileSave();
    ~FileSave();
    FileSave(const FileSave&) = delete;
    FileSave& operator=(const FileSave&) = delete;

    // Checks the target and creates the temporary file of a file of group: Commit hands it to the group,
    // which replaces it with the others at its own Commit, and a failure of this file fails the group.
    // Given SaveAlone, the file is a group of one, which Commit saves. False (with Fault/Error) when the
    // target is refused or no temporary file can be made. With LinkRule::withinFolder, path must lie
    // below root (empty: the file's own folder), and the folders between them must exist.
    bool Begin(SaveGroup* group, const std::string& path, LinkRule rule = LinkRule::follow,
               const std::string& root = std::string());
    bool IsOpen() const { return m_fd >= 0; }
    // In a group: this file is renamed after the group's other files (the file that names the rest),
    // and the group's record is kept in its folder.
    void MarkLast() { m_last = true; }

    // Appends bytes. False after any failure (which Commit then reports).
    bool Write(std::string_view bytes);
    // A stdio stream on the temporary file for writers that print; owned by this object. Null when
    // not begun.
    std::FILE* Stream();
    // The temporary file's path, for messages and tests: it is written through this object only.
    const std::string& TempPath() const { return m_temp; }
    // The file that Commit replaces (symbolic links followed).
    const std::string& Target() const { return m_target; }
    // Whether the target (once begun) already holds exactly these bytes: a writer may then Abandon
    // instead of replacing it with the same text, and the file keeps its time.
    bool TargetHolds(std::string_view bytes) const;

    // Ends the file's part of its save: the temporary file is flushed and synced, and its group takes it
    // (the group it was begun in replaces it at its own Commit; the group of one of a file begun alone
    // is committed now). False (the target as it was, the temporary file removed) when the part failed.
    bool Commit();
    // Ends the save without touching the target; the temporary file is removed.
    void Abandon();
    // A writer that wrote through Stream() and saw a write fail (err: its errno) says so: the save, and
    // the group it belongs to, has failed. Always false.
    bool WriteFailed(int err);

    SaveFault Fault() const { return m_fault; }
    const std::string& Error() const { return m_error; }

private:
    friend class SaveGroup;
    bool Fail(SaveFault fault, const std::string& what, int err);
    bool Flush();
    void Close();

    int m_fd = -1;
    std::FILE* m_stream = nullptr;
    SaveGroup* m_group = nullptr;           // the group it was begun in; SaveAlone: a group of one
    std::shared_ptr<SaveFolder> m_home;     // where a record of the file's system would be kept
    std::shared_ptr<SaveFolder> m_folder;   // where the target and the temporary file lie
    std::string m_name, m_tempName;         // their names in it
    std::string m_target, m_temp;           // their paths, for messages
    std::string m_namedFolder, m_namedName; // the target as the caller named it (before links)
    SaveFault m_fault = SaveFault::none;
    std::string m_error;
    bool m_last = false;
};

// Saves bytes to path by the rules above as a file of group, replaced at the group's Commit; given
// SaveAlone, as a group of one file, saved now. On failure *fault and *error (when given) say why.
bool SaveFile(SaveGroup* group, const std::string& path, std::string_view bytes, SaveFault* fault = nullptr,
              std::string* error = nullptr, LinkRule rule = LinkRule::follow, const std::string& root = std::string());

// Removes a file the save drops (a deleted preset): at the commit of group, or now given SaveAlone.
// The file is reached from root (empty: its own folder) without following a link below it; a file
// that is missing or lies behind a link is left alone. False (with *error) when the file or its folder
// cannot be reached for another reason (a disk error), or (without a group) cannot be removed; the group
// fails then too: the file would be back at the next open.
bool RemoveSavedFile(SaveGroup* group, const std::string& path, const std::string& root = std::string(),
                     std::string* error = nullptr);

// How a folder below a save's root stood when its files were listed.
enum class FolderListing {
    listed,    // it is a folder: its files are listed
    missing,   // a part of it is not there
    linked,    // a part of it is a symbolic link or not a folder: nothing there is the save's
    failed,    // a part could not be opened, the folder listed or an entry examined (a disk error)
};

// A file found in a folder: its name and what it is (the file a link leads to).
struct FolderFile {
    std::string name;
    std::uint64_t device = 0, inode = 0;
};

// The files in the folder below root (below: plain names joined by "/"), links to files among them,
// sorted by name. A link to nothing, or into a folder that cannot be searched, is none of them; any other
// look at an entry the disk cannot answer fails the listing. The folder is reached as the saves reach it:
// from root's folder (the one group holds open, when given), every part opened without following a link,
// no path resolved between. failed (with *error) fails group too: its removals would be missed.
FolderListing SavedFolderFiles(SaveGroup* group, const std::string& root, const std::string& below,
                               std::vector<FolderFile>& files, std::string* error = nullptr);

// The files of folder as the open of a system reads them (its presets), listed as SavedFolderFiles lists
// them but reached by the path, links followed: missing when it is not there ("no such file"), linked
// when the path leads to no folder (a file), failed (with *error) when the folder cannot be opened or
// listed or an entry examined: whatever a save would drop on the strength of a listing must have been
// seen by it.
FolderListing ListFolderFiles(const std::string& folder, std::vector<FolderFile>& files,
                              std::string* error = nullptr);

// Removes the temporary files that killed saves left in folder (below root, reached as above), even
// when this save writes nothing there: by the one sweep of a commit, that of group, or (given SaveAlone)
// at once by a group of none; under the lock of root's folder and never while a record waits there.
void SweepSavedFolder(SaveGroup* group, const std::string& folder, const std::string& root);

// Makes the folders of below (a relative path of plain names) that are missing inside root (reached
// through group, when given), none of them through a symbolic link: a part that is a link, or a file,
// stops it and nothing is made in the link's target. True when the whole path is a folder now; else
// *error (when given) says why.
bool MakeFoldersBelow(SaveGroup* group, const std::string& root, const std::string& below,
                      std::string* error = nullptr);

// What the open of a system found of a save that was cut short in its folder.
enum class SaveRecovery {
    none,         // no save record (the folder answered so, or is not there): nothing was interrupted
    completed,    // an earlier version's record of a save whose files were all in place: it was finished
    undone,       // the record was played: every file is the old one again
    damaged,      // a record this program cannot use: nothing was changed
    failed,       // a step could not be done, or the record not read: it stays for another try
    cannotLook,   // the folder could not be opened to look for a record (any answer but "no such file"):
                  // a record may wait there, and its files may mix two saves
};

// Whether the files of a folder may be read or replaced after its recovery answered found: not while a
// record waits unplayed, nor when none could be looked for.
constexpr bool RecoveryLetsFilesBeUsed(SaveRecovery found)
{
    return found != SaveRecovery::failed && found != SaveRecovery::cannotLook;
}

// Plays the record of a save cut short in folder, before anything of the folder is read. Waits while a
// save of that folder is still running in another program (at most kFolderLockWaitMs: then failed).
// Writes a line about what it found to the output window (a failure's only when tellFailure is set, for
// a caller that tells it its own way); *report (when given) holds it too.
SaveRecovery RecoverInterruptedSave(const std::string& folder, std::string* report = nullptr,
                                    bool tellFailure = true);

// The name of a save's record in the folder it is kept in, and that of an earlier version's record of a
// save being undone, still played.
extern const char* const kSaveRecordName;
extern const char* const kSaveUndoRecordName;

// The one lock of the program's files: an exclusive advisory lock held while the object lives, waiting
// at most waitMs (on the save clock) while another holds it. Every save of a folder takes the folder's
// (FileLock(SaveFolder&), kFolderLockWaitMs); the settings writers take one beside the settings file;
// the start-up of the program one of its own, without a bound. The lock of a file is taken on path, created with mode
// (less the umask) when missing, a symbolic link never followed. The system drops a lock when the process
// ends, so a crash never leaves a stale one, and nothing is written or synced to take it.
class FileLock {
public:
    static constexpr int kNoBound = -1;   // waits as long as another holds it
    explicit FileLock(const std::string& path, unsigned mode = 0600, int waitMs = kFolderLockWaitMs);
    // The lock of a folder a save changes. A folder that cannot be locked at all (a file system without
    // locks, a folder held by its path alone) goes unguarded; a folder whose wait ran out keeps that, so
    // the rest of a group save fails at once.
    explicit FileLock(SaveFolder& folder);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return m_held; }
    // The lock was not had and its holder must not go on: Why() names the file and the reason.
    bool Failed() const { return !m_why.empty(); }
    const std::string& Why() const { return m_why; }

private:
    bool Take(const std::string& what, int waitMs);

    int m_fd = -1;
    bool m_held = false;
    std::string m_why;
};

// The files of one save (a system's), opened where the save starts and handed to what takes part; a
// file or a sweep without a group makes a group of its own.
class SaveGroup {
public:
    SaveGroup();
    // Abandons whatever was not committed: every prepared temporary file is removed.
    ~SaveGroup();
    SaveGroup(const SaveGroup&) = delete;
    SaveGroup& operator=(const SaveGroup&) = delete;

    // Replaces every prepared file (those marked last at the end) and removes the dropped files, as
    // one: until the record is removed, a kill or a failed step puts every old file back. False when a
    // file of the group failed or a step failed.
    bool Commit();
    bool Failed() const;
    // The first failure of the group.
    const std::string& Error() const;
    // A step of the save outside its files failed (a dropped file that cannot be reached): the group
    // fails with error, unless it failed before.
    void Fail(const std::string& error);

    struct Prepared;
    struct Removal;

private:
    friend class FileSave;
    friend bool RemoveSavedFile(SaveGroup* group, const std::string& path, const std::string& root,
                                std::string* error);
    friend void SweepSavedFolder(SaveGroup* group, const std::string& folder, const std::string& root);
    friend std::shared_ptr<SaveFolder> OpenGroupFolder(SaveGroup* group, const std::string& path);
    // A group of a file saved alone (or of a sweep alone): it sweeps only the temporary files of its
    // own file's name.
    struct Alone {};
    explicit SaveGroup(Alone);
    void Fail(const std::string& error, SaveFault fault);
    void Adopt(FileSave& save);
    void Abandon();
    bool CommitAll(const std::vector<Prepared*>& files, const std::shared_ptr<SaveFolder>& home, bool* keepOld);
    void Sweep(const SaveFolder& home, const std::vector<Prepared*>& files);

    std::vector<std::shared_ptr<SaveFolder>> m_folders;   // opened by path, once each
    std::vector<Prepared> m_prepared;
    std::vector<Removal> m_removals;
    std::vector<Removal> m_sweeps;   // folders to sweep (the name unused)
    bool m_alone = false;
    bool m_failed = false;
    bool m_done = false;
    std::string m_error;
    SaveFault m_fault = SaveFault::none;
};

// The temporary-file name a save of target uses, before its six unique characters (for tests and
// for the clean-up of temporary files a killed save left behind).
std::string SaveTempPrefix(const std::string& target);

// ---- a hook for tests

// A step of a save that changes or syncs the disk, opens, lists or locks a folder to do so, or examines a
// file it replaces or removes; and the reads whose result a save writes back: a file read whole, a folder
// whose files are listed (ListFolderFiles: its open, each read of the listing, each entry examined).
enum class SaveStep {
    makeFolder, create, write, sync, syncFolder, rename, remove, openFolder, examine,
    list,          // the listing of a folder a save removes files from
    lock,          // a folder's lock, or a temporary file's
    permissions,   // the permissions a temporary file takes (those of the file it replaces)
    read,          // the open of a file read whole (ReadRegularFile), and each read of it
};
const char* SaveStepName(SaveStep step);

// Called before each step of every save with the step and the path it concerns (every write of a
// stream from FileSave::Stream among them). It answers 0 to let the step happen or an errno value to
// make the step fail as if the system had answered that. For tests only (a kill or a failure at a
// chosen step, a folder swapped between two steps); null removes it.
using SaveStepHook = int (*)(SaveStep step, const std::string& path);
void SetSaveStepHook(SaveStepHook hook);

// The clock a wait for a folder's lock is measured on (milliseconds) and the pause between two tries.
// For tests (a pause that moves their own clock); null for both puts back the steady clock and sleeps.
using SaveClock = std::int64_t (*)();
using SavePause = void (*)(int milliseconds);
void SetSaveClock(SaveClock now, SavePause pause);

}  // namespace zt
