// What the save code of fileio.cpp and savegroup.cpp shares: folders held open by a descriptor, the
// names of temporary files, the steps the test hook sees, and the recovery of an interrupted group save.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/fileio.h"

namespace zt {

// A folder held open: files in it are made, renamed and removed relative to the descriptor.
struct SaveFolder {
    int fd = -1;
    std::string path;   // absolute and free of dot parts, as reached (for messages and records)
    std::string lockFailure;   // why its lock was not had within the wait: the rest of the save fails at once
    SaveFolder() = default;
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;
    ~SaveFolder();
};
using FolderRef = std::shared_ptr<SaveFolder>;

// A file of a group, written and on the disk, waiting for the group's commit.
struct SaveGroup::Prepared {
    int fd;                    // the temporary file, still locked
    std::FILE* stream;
    FolderRef home;            // the folder its save locked (a record of its system is kept there)
    FolderRef folder;          // where the target and the temporary file lie
    std::string name, tempName, target;
    std::string namedFolder, namedName;   // the target as the caller named it
    bool last;
};

// A file the group removes (or, name empty, a folder it sweeps).
struct SaveGroup::Removal {
    FolderRef home;            // the root it was reached from
    FolderRef folder;
    std::string name;
};

// The folder at path: for a group, the one the group opened by that path first (opened now and kept
// when it has none), else (SaveAlone) opened now; links followed. Null with errno set when it cannot be
// opened.
FolderRef OpenGroupFolder(SaveGroup* group, const std::string& path);

namespace saveio {

// The mode a new file gets: 0666 less the process's file-creation mask.
unsigned NewFileMode();

std::string ErrnoText(int err);
std::string FolderOf(const std::string& path);
std::string BaseOf(const std::string& path);
// path made absolute and free of "." and ".." parts (by the text), without a trailing separator.
std::string NormalPath(const std::string& path);
// path relative to folder (both normal): "." for folder itself; false when path is not inside it.
bool RelativeTo(const std::string& folder, const std::string& path, std::string& relative);
// A name of one folder entry: not empty, not "." or "..", no separator or NUL.
bool IsPlainName(std::string_view name);
// The parts of a relative path of plain names ("." for none); false when one is no plain name.
bool SplitRelative(std::string_view relative, std::vector<std::string>& parts);

// Whether the hook lets the step happen; when it does not, errno holds the injected error.
bool StepAllowed(SaveStep step, const std::string& path);

// Opens a folder as named, symbolic links followed. Null with errno set when it cannot be opened.
FolderRef OpenFolder(const std::string& path);
// Opens each of parts below from without following a link, making the missing ones when make is set.
// Null when a part cannot be opened; *why then says why and *linked whether a part was a symbolic link
// (or not a folder).
FolderRef OpenBelow(const FolderRef& from, const std::vector<std::string>& parts, bool make, std::string* why,
                    bool* linked);

// An exclusive lock on an open file (FileLock's, or a temporary file's while its save lives), through the
// hook as the step lock of path: waiting while another holds it, or not (then -1 with EWOULDBLOCK). 0 also
// where the file system has no locks; -1 with errno set when the system refused it.
int LockFile(int fd, bool wait, const std::string& path);

// The stat of a name in folder, links not followed; false when there is no such entry.
bool Entry(const SaveFolder& folder, const std::string& name, struct stat* st = nullptr);
// The same, told apart from an entry that cannot be examined: false with errno ENOENT when there is
// none, false with any other errno (ENOTDIR among them: a network or user-space file system may answer
// anything) when the folder could not say.
bool EntryKnown(const SaveFolder& folder, const std::string& name, bool* exists);
// "." + name (cut to fit) + ".saving-": what the temporary files of a save of name start with.
std::string TempPrefixOf(const std::string& name);
// Whether file is a temporary-file name of a save of target (prefix and six letters or digits).
bool IsTempOf(const std::string& file, const std::string& target);
// Whether name is a temporary file of any save.
bool IsAnyTempName(const std::string& name);
// A temporary-file name for target that no entry of folder has.
std::string FreeTempName(const SaveFolder& folder, const std::string& target);
// Creates and locks a temporary file for target in folder with mode; -1 with errno set on failure.
int CreateTemp(const SaveFolder& folder, const std::string& target, unsigned mode, std::string& tempName);
// Whether a save record (this version's or an earlier one's) is in folder, or may be: one that cannot be
// looked for counts.
bool RecordIn(const SaveFolder& folder);
// Removes temporary files of earlier saves whose writer is gone: those of targets, or (none) every one in
// the folder. The caller holds the lock of home (folder itself or a folder above it, where a record of
// its saves is kept); nothing is removed while a record is there or in folder, even one this program
// cannot use or cannot examine, since it may name them.
void RemoveStaleTemps(const SaveFolder& home, const SaveFolder& folder, const std::vector<std::string>& targets);
// Syncs the folder's entries (renames, new files) to the disk. False (with *error) when the disk
// failed; a file system that cannot sync a folder, or a folder held by its path alone, still saved.
bool SyncFolder(const SaveFolder& folder, std::string* error = nullptr);
// Writes all of bytes to fd; -1 with errno set (ENOSPC for a write that took nothing) on failure.
ssize_t WriteAll(int fd, std::string_view bytes);
// Renames and removes in folder, through the hook; -1 with errno set on failure.
int RenameIn(const SaveFolder& from, const std::string& a, const SaveFolder& to, const std::string& b);
int RemoveIn(const SaveFolder& folder, const std::string& name);

// Which lines of a recovery go to the output window beside its report: a damaged record's only at the
// open of a system; a failure's not for a caller that tells it its own way.
enum class RecoveryTelling { all, allButDamaged, allButFailures };

// Plays a record found in folder, which the caller holds locked: none when it has none.
SaveRecovery RecoverLocked(const FolderRef& folder, std::string* report, RecoveryTelling telling);

}  // namespace saveio
}  // namespace zt
