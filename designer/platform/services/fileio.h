// The program's two file rules, shared by every reader and writer of the headless core.
//
// Reading: only a regular file is read, opened without blocking (a FIFO never hangs the program)
// and only up to a size the caller names (/dev/zero or a huge file never exhausts memory).
//
// Saving: every file the program writes goes through FileSave. The bytes go to a temporary file
// with a unique name in the target's own folder, are flushed to the disk, and the temporary file is
// renamed over the target only when all of that worked, so a failure or a kill at any point leaves
// the old file whole. A target the user cannot write (or that has no write permission at all) is
// refused; an existing target keeps its permissions; a symbolic link is followed and the file it
// points to is replaced, the link stays. Temporary files that a killed save of the same target left
// behind are removed by the next save of that target (a save still in progress holds a lock on its
// temporary file and is never disturbed).
//
// Files the program writes on its own beside a system or a platform (never the user's chosen
// target) are saved with LinkRule::withinFolder: such a file that is a symbolic link leading out of
// its folder is refused with an error line in the output window, so a link planted in a system folder
// never makes the program overwrite a file elsewhere.
//
// Files that belong together (a system: its file, layout, presets and inspector presets) are saved
// as one SaveGroup: while a group is open on this thread every FileSave prepares its temporary file
// (written and on the disk) and Commit hands it to the group; the group's Commit then renames them all
// in one short burst, the files marked last at the end, and removes the files the save dropped. A file
// of the group that could not be saved makes the whole group fail and leaves every old file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

enum class ReadFault { none, cannotOpen, notRegular, tooLarge, cannotRead };

// Reads the whole of a regular file of at most maxBytes into out. On failure out is empty, *fault
// says why and *error (when given) holds a short English reason naming the path.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, ReadFault* fault = nullptr,
                     std::string* error = nullptr);
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& out,
                     ReadFault* fault = nullptr, std::string* error = nullptr);

enum class SaveFault {
    none,
    notWritable,    // the target exists and the user cannot (or may not) write it
    notRegular,     // the target exists and is a folder, device, FIFO or socket
    cannotCreate,   // no temporary file could be made in the target's folder
    cannotWrite,    // a write, the flush to disk or the close failed
    cannotReplace,  // the rename over the target failed
    linkLeadsOut,   // the target is a symbolic link out of its folder (LinkRule::withinFolder)
};

enum class LinkRule {
    follow,         // a symbolic link is followed wherever it leads (the user's own targets)
    withinFolder,   // a link must end inside the folder that holds it
};

// Where a save of path lands: path itself, or the file a chain of symbolic links ends at (also
// when that file does not exist yet). A loop of links leaves path as it is.
std::string ResolveSaveTarget(const std::string& path);

class FileSave {
public:
    FileSave() = default;
    ~FileSave() { Abandon(); }
    FileSave(const FileSave&) = delete;
    FileSave& operator=(const FileSave&) = delete;

    // Checks the target and creates the temporary file. False (with Fault/Error) when the target is
    // refused or no temporary file can be made.
    bool Begin(const std::string& path, LinkRule rule = LinkRule::follow);
    bool IsOpen() const { return m_fd >= 0; }
    // In a group: this file is renamed after the group's other files (the file that names the rest).
    void MarkLast() { m_last = true; }

    // Appends bytes. False after any failure (which Commit then reports).
    bool Write(std::string_view bytes);
    // A stdio stream on the temporary file for writers that print; owned by this object. Null when
    // not begun.
    std::FILE* Stream();
    // The temporary file's path, for a writer that must open it by name (its own buffered file).
    const std::string& TempPath() const { return m_temp; }
    // The file that Commit replaces (symbolic links followed).
    const std::string& Target() const { return m_target; }
    // Whether the target (once begun) already holds exactly these bytes: a writer may then Abandon
    // instead of replacing it with the same text, and the file keeps its time.
    bool TargetHolds(std::string_view bytes) const;

    // Flushes, syncs to the disk and renames the temporary file over the target. False (the target
    // untouched, the temporary file removed) when anything failed. Ends the save either way. Inside a
    // SaveGroup the rename is left to the group.
    bool Commit();
    // Ends the save without touching the target; the temporary file is removed.
    void Abandon();

    SaveFault Fault() const { return m_fault; }
    const std::string& Error() const { return m_error; }

private:
    friend class SaveGroup;
    bool Fail(SaveFault fault, const std::string& what, int err);
    bool Flush();
    void Close();

    int m_fd = -1;
    std::FILE* m_stream = nullptr;
    std::string m_target;
    std::string m_temp;
    SaveFault m_fault = SaveFault::none;
    std::string m_error;
    bool m_last = false;
};

// Saves bytes to path by the rules above. On failure *fault and *error (when given) say why.
bool SaveFile(const std::string& path, std::string_view bytes, SaveFault* fault = nullptr,
              std::string* error = nullptr, LinkRule rule = LinkRule::follow);

// Removes a file the save drops (a deleted preset): inside a SaveGroup at the group's commit, else now.
void RemoveSavedFile(const std::string& path);

// An exclusive advisory lock on a file, taken (waiting while another holds it) and held while the
// object lives; the file is created with mode (less the umask) when missing, and a symbolic link is not
// followed. The system drops the lock when the process ends, so a crash never leaves a stale lock, and
// nothing is written or synced to take it. Held() is false where the file cannot be opened.
class FileLock {
public:
    explicit FileLock(const std::string& path, unsigned mode = 0600);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

class SaveGroup {
public:
    // Opens the group of this thread; a group opened while another is open is part of that one.
    SaveGroup();
    // Abandons whatever was not committed: every prepared temporary file is removed.
    ~SaveGroup();
    SaveGroup(const SaveGroup&) = delete;
    SaveGroup& operator=(const SaveGroup&) = delete;

    // Renames every prepared file over its target (those marked last at the end), removes the dropped
    // files, syncs the folders and removes temporary files that killed saves left in them. False
    // (nothing renamed) when a file of the group failed. A group inside another commits nothing and
    // answers whether the outer one can still succeed.
    bool Commit();
    bool Failed() const;
    // The first failure of the group.
    const std::string& Error() const;

    // The open group of this thread, or null.
    static SaveGroup* Current();

private:
    friend class FileSave;
    friend void RemoveSavedFile(const std::string& path);
    struct Prepared {
        int fd;
        std::FILE* stream;
        std::string temp, target;
        bool last;
    };
    void Adopt(FileSave& save);
    void Fail(const std::string& error);
    void Abandon();

    SaveGroup* m_outer = nullptr;
    std::vector<Prepared> m_prepared;
    std::vector<std::string> m_removals;
    bool m_failed = false;
    bool m_done = false;
    std::string m_error;
};

// The temporary-file name a save of target uses, before its six unique characters (for tests and
// for the clean-up of temporary files a killed save left behind).
std::string SaveTempPrefix(const std::string& target);

}  // namespace zt
