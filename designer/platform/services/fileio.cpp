#include "platform/services/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "platform/services/automationctx.h"
#include "platform/services/fileio_folder.h"
#include "platform/services/outputwnd.h"

namespace zt {

namespace {

std::atomic<SaveStepHook> g_stepHook{nullptr};
std::atomic<SaveClock> g_clock{nullptr};
std::atomic<SavePause> g_pause{nullptr};

constexpr std::size_t kUniqueChars = 6;   // letters and digits after the prefix
constexpr int kMaxLinkHops = 40;
constexpr int kLockPollMs = 20;   // between two tries of a folder's lock

}  // namespace

// ---- shared pieces of the save code

SaveFolder::~SaveFolder()
{
    if (fd >= 0)
        ::close(fd);
}

namespace saveio {

unsigned NewFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

namespace {

std::string RandomChars(std::size_t n)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random(std::random_device{}() ^
                                        static_cast<std::uint64_t>(::getpid()) << 32 ^
                                        static_cast<std::uint64_t>(
                                            std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += kChars[random() % (sizeof kChars - 1)];
    return out;
}

}  // namespace

std::string ErrnoText(int err) { return err ? std::string(": ") + std::strerror(err) : std::string(); }

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NormalPath(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path.empty() ? std::string(".") : path, ec);
    if (ec)
        p = path;
    std::string out = p.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool RelativeTo(const std::string& folder, const std::string& path, std::string& relative)
{
    if (folder.empty())
        return false;
    if (path == folder) {
        relative = ".";
        return true;
    }
    const std::string prefix = folder == "/" ? folder : folder + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    relative = path.substr(prefix.size());
    return true;
}

bool IsPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool SplitRelative(std::string_view relative, std::vector<std::string>& parts)
{
    parts.clear();
    if (relative == ".")
        return true;
    std::size_t at = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', at);
        const std::string_view part = relative.substr(at, slash == std::string_view::npos ? slash : slash - at);
        if (!IsPlainName(part))
            return false;
        parts.emplace_back(part);
        if (slash == std::string_view::npos)
            return true;
        at = slash + 1;
    }
}

bool StepAllowed(SaveStep step, const std::string& path)
{
    const SaveStepHook hook = g_stepHook.load();
    if (!hook)
        return true;
    if (const int err = hook(step, path)) {
        errno = err;
        return false;
    }
    return true;
}

namespace {

// A folder the user may write but not list is still saved into: held by its path alone (renames,
// removals and new files work; syncing it, locking it and listing it are then left out).
int OpenFolderAt(int at, const char* name, int flags)
{
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd >= 0 || errno != EACCES)
        return fd;
    fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))) {   // never a link held as itself
        ::close(fd);
        errno = ELOOP;
        return -1;
    }
    return fd;
}

}  // namespace

FolderRef OpenFolder(const std::string& path)
{
    if (!StepAllowed(SaveStep::openFolder, NormalPath(path)))
        return nullptr;
    const int fd = OpenFolderAt(AT_FDCWD, path.empty() ? "." : path.c_str(), 0);
    if (fd < 0)
        return nullptr;
    auto folder = std::make_shared<SaveFolder>();
    folder->fd = fd;
    folder->path = NormalPath(path);
    return folder;
}

FolderRef OpenBelow(const FolderRef& from, const std::vector<std::string>& parts, bool make, std::string* why,
                    bool* linked)
{
    if (linked)
        *linked = false;
    FolderRef at = from;
    for (const std::string& part : parts) {
        const std::string path = (at->path == "/" ? "" : at->path) + "/" + part;
        int fd = StepAllowed(SaveStep::openFolder, path) ? OpenFolderAt(at->fd, part.c_str(), O_NOFOLLOW) : -1;
        if (fd < 0 && errno == ENOENT && make) {
            if (!StepAllowed(SaveStep::makeFolder, path) || (::mkdirat(at->fd, part.c_str(), 0777) != 0 && errno != EEXIST)) {
                if (why)
                    *why = "cannot make the folder " + path + ErrnoText(errno);
                return nullptr;
            }
            fd = OpenFolderAt(at->fd, part.c_str(), O_NOFOLLOW);
        }
        if (fd < 0) {
            const int err = errno;
            struct stat st {};
            const bool exists = ::fstatat(at->fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (exists && S_ISLNK(st.st_mode)) {
                if (linked)
                    *linked = true;
                if (why)
                    *why = path + " is a symbolic link";
            } else if (exists && !S_ISDIR(st.st_mode)) {
                if (linked)
                    *linked = true;
                if (why)
                    *why = path + " is not a folder";
            } else if (why) {
                *why = "cannot open the folder " + path + ErrnoText(err);
            }
            errno = err;
            return nullptr;
        }
        auto next = std::make_shared<SaveFolder>();
        next->fd = fd;
        next->path = path;
        at = std::move(next);
    }
    return at;
}

namespace {

std::int64_t NowMs()
{
    if (const SaveClock now = g_clock.load())
        return now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PauseMs(int ms)
{
    if (const SavePause pause = g_pause.load())
        pause(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

namespace {

// Whether a flock that answered err leaves a save unguarded but free to go on: a file system without
// locks. Any other answer (a disk error) fails the save, which must not run beside another one.
bool NoLocksHere(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL; }

}  // namespace

int LockFile(int fd, bool wait, const std::string& path)
{
    int rc = StepAllowed(SaveStep::lock, path) ? ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) : -1;
    while (rc != 0 && errno == EINTR)
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    if (rc != 0 && NoLocksHere(errno))
        return 0;
    return rc;
}

bool Entry(const SaveFolder& folder, const std::string& name, struct stat* st)
{
    struct stat local {};
    return ::fstatat(folder.fd, name.c_str(), st ? st : &local, AT_SYMLINK_NOFOLLOW) == 0;
}

bool EntryKnown(const SaveFolder& folder, const std::string& name, bool* exists)
{
    struct stat st {};
    *exists = StepAllowed(SaveStep::examine, folder.path + "/" + name) &&
              ::fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    return *exists || errno == ENOENT;
}

std::string TempPrefixOf(const std::string& name)
{
    // A file name holds at most 255 bytes: long names are shortened so the temporary one fits.
    std::string base = name;
    if (base.size() > 240)
        base.resize(240);
    return "." + base + ".saving-";
}

namespace {

bool IsUniquePart(std::string_view s)
{
    return s.size() == kUniqueChars && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

bool HasPrefixAndUnique(const std::string& name, const std::string& prefix)
{
    return name.size() == prefix.size() + kUniqueChars && name.compare(0, prefix.size(), prefix) == 0 &&
           IsUniquePart(std::string_view(name).substr(prefix.size()));
}

}  // namespace

bool IsTempOf(const std::string& file, const std::string& target)
{
    return HasPrefixAndUnique(file, TempPrefixOf(target));
}

bool IsAnyTempName(const std::string& name)
{
    static const std::string infix = ".saving-";
    if (name.size() < 1 + infix.size() + kUniqueChars || name[0] != '.')
        return false;
    const std::size_t at = name.size() - kUniqueChars - infix.size();
    return name.compare(at, infix.size(), infix) == 0 && HasPrefixAndUnique(name, name.substr(0, at + infix.size()));
}

std::string FreeTempName(const SaveFolder& folder, const std::string& target)
{
    for (;;) {
        std::string name = TempPrefixOf(target) + RandomChars(kUniqueChars);
        if (!Entry(folder, name))
            return name;
    }
}

int CreateTemp(const SaveFolder& folder, const std::string& target, unsigned mode, std::string& tempName)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = TempPrefixOf(target) + RandomChars(kUniqueChars);
        if (!StepAllowed(SaveStep::create, folder.path + "/" + name))
            return -1;
        const int fd = ::openat(folder.fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // Locked while it lives, so that no clean-up takes it: a lock the system refuses fails the save.
        if (LockFile(fd, true, folder.path + "/" + name) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlinkat(folder.fd, name.c_str(), 0);
            errno = err;
            return -1;
        }
        // Another save's clean-up may have taken the new file between its creation and the lock.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && Entry(folder, name, &named) && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            // The permissions of the file it replaces: a file left at 0600 would lock out the others who
            // could read it, so a refusal fails the save where the file system keeps modes, as the new
            // file still showing the mode it was made with says. A file system without permissions (a
            // memory stick's) refuses every change and shows each file with a mode of its own: the file
            // then has the mode every file there has, and the save goes on.
            if (!StepAllowed(SaveStep::permissions, folder.path + "/" + name) ||
                ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
                const int err = errno;
                const unsigned made = 0600 & NewFileMode();   // the mode of the openat above
                struct stat shown {};
                if (::fstat(fd, &shown) != 0 || ((shown.st_mode & 07777) == made && made != mode)) {
                    ::close(fd);
                    ::unlinkat(folder.fd, name.c_str(), 0);
                    errno = err;
                    return -1;
                }
            }
            tempName = std::move(name);
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

void RemoveStaleTemps(const SaveFolder& home, const SaveFolder& folder, const std::vector<std::string>& targets)
{
    if (RecordIn(home) || RecordIn(folder))
        return;
    const int listFd = ::openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(dir)) {
        if (targets.empty() ? IsAnyTempName(e->d_name)
                            : std::any_of(targets.begin(), targets.end(),
                                          [&](const std::string& t) { return IsTempOf(e->d_name, t); }))
            stale.push_back(e->d_name);
    }
    ::closedir(dir);
    // A live save holds an exclusive lock on its temporary file, so a file whose lock can be taken
    // belongs to no one.
    for (const std::string& name : stale) {
        const int fd = ::openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            Entry(folder, name, &named) && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            RemoveIn(folder, name);
        ::close(fd);
    }
}

bool SyncFolder(const SaveFolder& folder, std::string* error)
{
    // The renames are on the disk only once their folder is: a failure here fails the save, as a
    // failed sync of a file does. A file system that cannot sync a folder (EINVAL), or a folder held
    // by its path alone (EBADF), still saved.
    if (StepAllowed(SaveStep::syncFolder, folder.path) && ::fsync(folder.fd) == 0)
        return true;
    if (errno == EINVAL || errno == EBADF)
        return true;
    if (error)
        *error = "cannot sync the folder " + folder.path + ErrnoText(errno);
    return false;
}

ssize_t WriteAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int RenameIn(const SaveFolder& from, const std::string& a, const SaveFolder& to, const std::string& b)
{
    if (!StepAllowed(SaveStep::rename, from.path + "/" + a))
        return -1;
    return ::renameat(from.fd, a.c_str(), to.fd, b.c_str());
}

int RemoveIn(const SaveFolder& folder, const std::string& name)
{
    if (!StepAllowed(SaveStep::remove, folder.path + "/" + name))
        return -1;
    return ::unlinkat(folder.fd, name.c_str(), 0);
}

}  // namespace saveio

using namespace saveio;

const char* SaveStepName(SaveStep step)
{
    switch (step) {
    case SaveStep::makeFolder: return "make folder";
    case SaveStep::create: return "create";
    case SaveStep::write: return "write";
    case SaveStep::sync: return "sync";
    case SaveStep::syncFolder: return "sync folder";
    case SaveStep::rename: return "rename";
    case SaveStep::remove: return "remove";
    case SaveStep::openFolder: return "open folder";
    case SaveStep::examine: return "examine";
    case SaveStep::list: return "list";
    case SaveStep::lock: return "lock";
    case SaveStep::permissions: return "permissions";
    case SaveStep::read: return "read";
    }
    return "?";
}

void SetSaveStepHook(SaveStepHook hook) { g_stepHook.store(hook); }

void SetSaveClock(SaveClock now, SavePause pause)
{
    g_clock.store(now);
    g_pause.store(pause);
}

FolderRef OpenGroupFolder(SaveGroup* group, const std::string& path)
{
    if (!group)
        return OpenFolder(path);
    const std::string normal = NormalPath(path);
    for (const FolderRef& f : group->m_folders)
        if (f->path == normal)
            return f;
    FolderRef folder = OpenFolder(path);
    if (folder)
        group->m_folders.push_back(folder);
    return folder;
}

// ---- reading

namespace {

// The destinations of a whole-file read: one piece, or blocks of a set size.
void Clear(std::string& out) { out.clear(); }
void Clear(std::vector<std::uint8_t>& out) { out.clear(); }
void Reserve(std::string& out, std::size_t n) { out.reserve(n); }
void Reserve(std::vector<std::uint8_t>& out, std::size_t n) { out.reserve(n); }
void Append(std::string& out, const char* p, std::size_t n) { out.append(p, n); }
void Append(std::vector<std::uint8_t>& out, const char* p, std::size_t n)
{
    out.resize(out.size() + n);
    std::memcpy(out.data() + out.size() - n, p, n);
}

struct FileBlocks {
    std::vector<std::vector<std::uint8_t>>& blocks;
    std::size_t blockBytes;
};
void Clear(FileBlocks& out) { out.blocks.clear(); }
void Reserve(FileBlocks& out, std::size_t n) { out.blocks.reserve(n / out.blockBytes + 1); }
void Append(FileBlocks& out, const char* p, std::size_t n)
{
    while (n > 0) {
        if (out.blocks.empty() || out.blocks.back().size() == out.blockBytes) {
            out.blocks.emplace_back();
            out.blocks.back().reserve(out.blockBytes);
        }
        std::vector<std::uint8_t>& block = out.blocks.back();
        const std::size_t k = std::min(n, out.blockBytes - block.size());
        Append(block, p, k);
        p += k;
        n -= k;
    }
}

template <typename Bytes>
bool ReadInto(const std::string& path, std::size_t maxBytes, Bytes& out, ReadFault* fault, std::string* error)
{
    Clear(out);
    // err: the system's answer (0 for a fault of the file itself), left in errno for the caller.
    auto fail = [&](ReadFault f, int err, const std::string& text) {
        Clear(out);
        if (fault)
            *fault = f;
        if (error)
            *error = text;
        errno = err;
        return false;
    };
    auto cannot = [&](ReadFault f, const char* what) {
        const int err = errno;
        return fail(f, err, what + path + ErrnoText(err));
    };
    // Judged before opening: opening a device or a FIFO can block or have effects of its own. The open
    // and every read go through the step hook, so a test can have the disk refuse either.
    struct stat st {};
    if (!StepAllowed(SaveStep::read, path) || ::stat(path.c_str(), &st) != 0)
        return cannot(ReadFault::cannotOpen, "cannot open ");
    if (!S_ISREG(st.st_mode))
        return fail(ReadFault::notRegular, 0, path + " is not a regular file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return cannot(ReadFault::cannotOpen, "cannot open ");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))   // replaced since the check above
        return fail(ReadFault::notRegular, 0, path + " is not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return fail(ReadFault::tooLarge, 0, path + " is larger than " + std::to_string(maxBytes) + " bytes");
    try {
        Reserve(out, static_cast<std::size_t>(st.st_size));
        std::size_t total = 0;
        char chunk[65536];
        for (;;) {
            const ssize_t n = StepAllowed(SaveStep::read, path) ? ::read(fd, chunk, sizeof chunk) : -1;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return cannot(ReadFault::cannotRead, "cannot read ");
            if (n == 0)
                break;
            total += static_cast<std::size_t>(n);
            if (total > maxBytes)   // grew while being read
                return fail(ReadFault::tooLarge, 0, path + " is larger than " + std::to_string(maxBytes) + " bytes");
            Append(out, chunk, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return fail(ReadFault::cannotRead, ENOMEM, "cannot read " + path + ": out of memory");
    }
    if (fault)
        *fault = ReadFault::none;
    return true;
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, ReadFault* fault,
                     std::string* error)
{
    return ReadInto(path, maxBytes, out, fault, error);
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& out, ReadFault* fault,
                     std::string* error)
{
    return ReadInto(path, maxBytes, out, fault, error);
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::size_t blockBytes,
                     std::vector<std::vector<std::uint8_t>>& blocks, ReadFault* fault, std::string* error)
{
    FileBlocks out{blocks, std::max<std::size_t>(blockBytes, 1)};
    return ReadInto(path, maxBytes, out, fault, error);
}

std::string ResolveSaveTarget(const std::string& path)
{
    std::string p = path;
    for (int hops = 0; hops < kMaxLinkHops; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
            return p;
        std::string link(buf.data(), static_cast<std::size_t>(n));
        p = link[0] == '/' ? link : FolderOf(p) + "/" + link;
    }
    return path;
}

std::string SaveTempPrefix(const std::string& target)
{
    return FolderOf(target) + "/" + TempPrefixOf(BaseOf(target));
}

// ---- FileSave

FileSave::FileSave() = default;

FileSave::~FileSave() { Abandon(); }

bool FileSave::Fail(SaveFault fault, const std::string& what, int err)
{
    if (m_fault == SaveFault::none) {
        m_fault = fault;
        m_error = what + ErrnoText(err);
        if (m_group)
            m_group->Fail(m_error);
        // A script is told which file and why.
        RecordAutomationErrorText(m_target.empty() ? m_error : "cannot save " + m_target + ": " + m_error);
        if (fault == SaveFault::linkLeadsOut && g_pOutputWnd)
            g_pOutputWnd->AddMessage("Error: " + m_error, CRWStatusWnd::kError);
    }
    return false;
}

namespace {

// Follows the links at name while they lead to a file inside bound (the file's own folder, at any
// depth below it), every folder on the way opened from bound without following a link. False (with
// *outside the place one leads to) when one leads elsewhere or the chain does not end; *at is then
// the folder the file lies in.
bool FollowInFolder(const FolderRef& bound, FolderRef& at, std::string& name, std::string* outside)
{
    for (int hops = 0; hops < kMaxLinkHops; ++hops) {
        struct stat st {};
        if (!Entry(*at, name, &st) || !S_ISLNK(st.st_mode))
            return true;
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlinkat(at->fd, name.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) {
            *outside = "an unreadable place";
            return false;
        }
        const std::string link(buf.data(), static_cast<std::size_t>(n));
        const std::string to = NormalPath(link[0] == '/' ? link : at->path + "/" + link);
        // Inside the folder as named, or as it is once its own links are followed.
        std::string relative;
        std::vector<std::string> parts;
        auto insideCanonical = [&] {
            std::error_code ec;
            const std::string canonical = std::filesystem::canonical(bound->path, ec).string();
            return !ec && !canonical.empty() && RelativeTo(canonical, FolderOf(to), relative);
        };
        if ((!RelativeTo(bound->path, FolderOf(to), relative) && !insideCanonical()) ||
            !SplitRelative(relative, parts) || !IsPlainName(BaseOf(to))) {
            *outside = to;
            return false;
        }
        FolderRef next = OpenBelow(bound, parts, false, nullptr, nullptr);
        if (!next) {
            *outside = to;
            return false;
        }
        at = std::move(next);
        name = BaseOf(to);
    }
    *outside = "a loop of links";
    return false;
}

}  // namespace

bool FileSave::Begin(SaveGroup* group, const std::string& path, LinkRule rule, const std::string& root)
{
    Abandon();
    m_group = group;
    m_fault = SaveFault::none;
    m_error.clear();
    m_last = false;
    m_target.clear();
    m_folder.reset();
    if (path.empty() || path.back() == '/')
        return Fail(SaveFault::notRegular, "no file name in \"" + path + "\"", 0);

    // The folder a group record of this file's system would be kept in: a save never begins while
    // one waits there, nor disturbs one being written. In a group it is opened once for every file.
    const std::string homePath = rule == LinkRule::follow ? FolderOf(path) : (root.empty() ? FolderOf(path) : root);
    const FolderRef home = OpenGroupFolder(m_group, homePath);
    if (!home)
        return Fail(SaveFault::cannotCreate, "cannot create a file in " + homePath, errno);
    FileLock lock(*home);
    if (lock.Failed())
        return Fail(SaveFault::folderLocked, lock.Why(), 0);
    std::string report;
    if (!RecoveryLetsFilesBeUsed(RecoverLocked(home, &report, RecoveryTelling::allButDamaged)))
        return Fail(SaveFault::cannotReplace, report, 0);
    m_home = home;

    m_namedFolder = NormalPath(FolderOf(path));
    m_namedName = BaseOf(path);
    struct stat named {};
    if (rule == LinkRule::follow && !(Entry(*home, m_namedName, &named) && S_ISLNK(named.st_mode))) {
        m_target = path;
        m_folder = home;
        m_name = m_namedName;
    } else if (rule == LinkRule::follow) {
        // The user's own link, followed wherever it leads.
        m_target = ResolveSaveTarget(home->path + "/" + m_namedName);
        m_folder = OpenGroupFolder(m_group, FolderOf(m_target));
        if (!m_folder)
            return Fail(SaveFault::cannotCreate, "cannot create a file in " + FolderOf(m_target), errno);
        m_name = BaseOf(m_target);
    } else {
        std::string relative;
        std::vector<std::string> parts;
        if (!RelativeTo(home->path, m_namedFolder, relative) || !SplitRelative(relative, parts))
            return Fail(SaveFault::linkLeadsOut, path + " lies outside " + homePath + ": it was not written", 0);
        std::string why;
        bool linked = false;
        m_folder = OpenBelow(home, parts, false, &why, &linked);
        if (!m_folder)
            return Fail(linked ? SaveFault::linkLeadsOut : SaveFault::cannotCreate,
                        linked ? why + ": " + path + " was not written" : why, 0);
        m_name = m_namedName;
        const FolderRef bound = m_folder;
        std::string outside;
        if (!FollowInFolder(bound, m_folder, m_name, &outside))
            return Fail(SaveFault::linkLeadsOut,
                        path + " is a symbolic link to " + outside + ", outside its folder: it was not written", 0);
        m_target = m_folder->path + "/" + m_name;
        // Recorded as the file it is, reached without links, should a group save be cut short.
        m_namedFolder = m_folder->path;
        m_namedName = m_name;
    }

    struct stat st {};
    const bool exists = Entry(*m_folder, m_name, &st);
    if (!exists && errno != ENOENT)
        return Fail(SaveFault::notWritable, "cannot reach " + m_target, errno);
    mode_t mode = 0;
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return Fail(SaveFault::notRegular, m_target + " is not a regular file", 0);
        // No write permission for anyone is a read-only file, even for a user whom the system lets
        // write it anyway.
        if (::faccessat(m_folder->fd, m_name.c_str(), W_OK, 0) != 0 || (st.st_mode & 0222) == 0)
            return Fail(SaveFault::notWritable, m_target + " is read-only", 0);
        mode = st.st_mode & 07777;
    } else {
        mode = NewFileMode();
    }

    m_fd = CreateTemp(*m_folder, m_name, mode, m_tempName);
    if (m_fd < 0)
        return Fail(SaveFault::cannotCreate, "cannot create a file in " + m_folder->path, errno);
    m_temp = m_folder->path + "/" + m_tempName;
    return true;
}

bool FileSave::TargetHolds(std::string_view bytes) const
{
    if (m_fd < 0)
        return false;
    const int fd = ::openat(m_folder->fd, m_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) == bytes.size();
    std::string current(bytes.size(), '\0');
    std::size_t done = 0;
    while (same && done < current.size()) {
        const ssize_t n = ::read(fd, current.data() + done, current.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            same = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return same && current == bytes;
}

bool FileSave::Write(std::string_view bytes)
{
    if (m_fd < 0 || m_fault != SaveFault::none)
        return false;
    if (!StepAllowed(SaveStep::write, m_temp))
        return Fail(SaveFault::cannotWrite, "cannot write " + m_temp, errno);
    if (m_stream) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_stream) != bytes.size())
            return Fail(SaveFault::cannotWrite, "cannot write " + m_temp, errno);
        return true;
    }
    if (WriteAll(m_fd, bytes) < 0)
        return Fail(SaveFault::cannotWrite, "cannot write " + m_temp, errno);
    return true;
}

namespace {

// The stream of a save writes through the same steps as Write (the test hook sees each of them); it
// closes the temporary file when it is closed.
struct SaveStream {
    int fd;
    std::string path;
};

ssize_t SaveStreamWrite(void* cookie, const char* bytes, std::size_t n)
{
    const auto* s = static_cast<SaveStream*>(cookie);
    // A short count marks the stream as failed; errno says why.
    if (!StepAllowed(SaveStep::write, s->path) || WriteAll(s->fd, std::string_view(bytes, n)) < 0)
        return 0;
    return static_cast<ssize_t>(n);
}

int SaveStreamSeek(void* cookie, off64_t* offset, int whence)
{
    const off64_t at = ::lseek64(static_cast<SaveStream*>(cookie)->fd, *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

int SaveStreamClose(void* cookie)
{
    auto* s = static_cast<SaveStream*>(cookie);
    const int rc = ::close(s->fd);
    delete s;
    return rc;
}

}  // namespace

std::FILE* FileSave::Stream()
{
    if (m_fd < 0)
        return nullptr;
    if (!m_stream) {
        auto* cookie = new SaveStream{m_fd, m_temp};
        m_stream = ::fopencookie(cookie, "wb", {nullptr, SaveStreamWrite, SaveStreamSeek, SaveStreamClose});
        if (!m_stream) {
            delete cookie;
            Fail(SaveFault::cannotWrite, "cannot write " + m_temp, errno);
        }
    }
    return m_stream;
}

bool FileSave::WriteFailed(int err)
{
    return Fail(SaveFault::cannotWrite, "cannot write " + (m_temp.empty() ? m_target : m_temp), err);
}

bool FileSave::Flush()
{
    bool ok = m_fault == SaveFault::none;
    if (ok && m_stream && (!StepAllowed(SaveStep::write, m_temp) || std::fflush(m_stream) != 0 || std::ferror(m_stream)))
        ok = Fail(SaveFault::cannotWrite, "cannot write " + m_temp, errno);
    if (ok && (!StepAllowed(SaveStep::sync, m_temp) || ::fsync(m_fd) != 0))
        ok = Fail(SaveFault::cannotWrite, "cannot write " + m_temp, errno);
    return ok;
}

bool FileSave::Commit()
{
    if (m_fd < 0) {
        if (m_fault == SaveFault::none)
            Fail(SaveFault::cannotWrite, "the save was not begun", 0);
        return false;
    }
    if (!Flush()) {
        Abandon();
        return false;
    }
    // On the disk and still locked, the file goes to its group, which renames it with the others; a file
    // begun alone is a group of one, committed now: through a record, as the files of a system are.
    SaveGroup alone{SaveGroup::Alone{}};
    (m_group ? m_group : &alone)->Adopt(*this);
    return m_group || alone.Commit() || Fail(alone.m_fault, alone.m_error, 0);
}

void FileSave::Abandon()
{
    if (m_fd < 0)
        return;
    if (!m_tempName.empty())
        RemoveIn(*m_folder, m_tempName);
    Close();
}

void FileSave::Close()
{
    if (m_stream)
        std::fclose(m_stream);
    else if (m_fd >= 0)
        ::close(m_fd);
    m_stream = nullptr;
    m_fd = -1;
    m_temp.clear();
    m_tempName.clear();
}

bool SaveFile(SaveGroup* group, const std::string& path, std::string_view bytes, SaveFault* fault,
              std::string* error, LinkRule rule, const std::string& root)
{
    FileSave save;
    bool ok = save.Begin(group, path, rule, root) && save.Write(bytes) && save.Commit();
    if (!ok)
        save.Abandon();
    if (fault)
        *fault = save.Fault();
    if (error)
        *error = save.Error();
    return ok;
}

bool MakeFoldersBelow(SaveGroup* group, const std::string& root, const std::string& below, std::string* error)
{
    std::vector<std::string> parts;
    if (!SplitRelative(below, parts)) {
        if (error)
            *error = "\"" + below + "\" is not a folder name";
        return false;
    }
    const FolderRef top = OpenGroupFolder(group, root);
    if (!top) {
        if (error)
            *error = "cannot open the folder " + root + ErrnoText(errno);
        return false;
    }
    return OpenBelow(top, parts, true, error, nullptr) != nullptr;
}

// ---- FileLock

FileLock::FileLock(const std::string& path, unsigned mode, int waitMs)
{
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, static_cast<mode_t>(mode));
    if (m_fd < 0) {
        m_why = "cannot open the lock " + path + ErrnoText(errno);
        return;
    }
    if (Take(path, waitMs))
        m_why = "cannot lock " + path + ": another program has held it for " + std::to_string(waitMs / 1000) + " seconds";
    else if (!m_held)
        m_why = "cannot lock " + path + m_why;
}

FileLock::FileLock(SaveFolder& folder)
    : m_fd(::openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))   // a lock of its own, not the folder's
{
    if (!folder.lockFailure.empty()) {   // one wait is enough for a save that has already failed on it
        m_why = folder.lockFailure;
        return;
    }
    if (m_fd < 0)
        return;
    if (Take(folder.path, kFolderLockWaitMs)) {
        m_why = "cannot save in " + folder.path + ": another save has held the folder's lock for " +
                std::to_string(kFolderLockWaitMs / 1000) + " seconds";
        folder.lockFailure = m_why;
    } else if (!m_held) {
        m_why = "cannot lock the folder " + folder.path + m_why;
    }
}

// The wait is bounded: a lock held for long (a hung program, a user's flock) must not freeze this one. A
// lock the system refuses (a disk error) is not waited for; m_why then holds the reason. True when
// another held it for the whole wait.
bool FileLock::Take(const std::string& what, int waitMs)
{
    const std::int64_t start = NowMs();
    while (LockFile(m_fd, false, what) != 0) {
        const bool held = errno == EWOULDBLOCK;
        if (!held || (waitMs != kNoBound && NowMs() - start >= waitMs)) {
            if (!held)
                m_why = ErrnoText(errno);
            ::close(m_fd);
            m_fd = -1;
            return held;
        }
        PauseMs(kLockPollMs);
    }
    m_held = true;
    return false;
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

}  // namespace zt
