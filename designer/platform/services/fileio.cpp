#include "platform/services/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include "platform/services/automationctx.h"
#include "platform/services/outputwnd.h"

namespace zt {

namespace {

thread_local SaveGroup* t_group = nullptr;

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

// The mode a new file gets: 0666 less the process's file-creation mask. Read without changing the
// mask, which other threads may be using at this moment.
mode_t NewFileMode()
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

constexpr std::size_t kUniqueChars = 6;   // the XXXXXX of mkstemp: letters and digits

bool IsStaleTempName(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + kUniqueChars || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A temporary file of any save: "." + name + ".saving-" + six unique characters.
bool IsAnyTempName(const std::string& name)
{
    static const std::string infix = ".saving-";
    if (name.size() < 1 + infix.size() + kUniqueChars || name[0] != '.')
        return false;
    const std::size_t at = name.size() - kUniqueChars - infix.size();
    return name.compare(at, infix.size(), infix) == 0 && IsStaleTempName(name, name.substr(0, at + infix.size()));
}

// Removes temporary files of earlier saves whose writer is gone: those of target, or (target empty)
// every one in folder. A live save holds an exclusive lock on its temporary file, so a file whose
// lock can be taken belongs to no one.
void RemoveStaleTemps(const std::string& target, const std::string& wholeFolder = std::string())
{
    const std::string folder = target.empty() ? wholeFolder : FolderOf(target);
    const std::string prefix = target.empty() ? std::string() : BaseOf(SaveTempPrefix(target));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(dir)) {
        if (target.empty() ? IsAnyTempName(e->d_name) : IsStaleTempName(e->d_name, prefix))
            stale.push_back(folder + "/" + e->d_name);
    }
    ::closedir(dir);
    for (const std::string& path : stale) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);   // the rename reaches the disk too; a file system without it still saved
        ::close(fd);
    }
}

}  // namespace

namespace {

template <typename Bytes>
bool ReadInto(const std::string& path, std::size_t maxBytes, Bytes& out, ReadFault* fault, std::string* error)
{
    out.clear();
    auto fail = [&](ReadFault f, const std::string& text) {
        out.clear();
        if (fault)
            *fault = f;
        if (error)
            *error = text;
        return false;
    };
    // Judged before opening: opening a device or a FIFO can block or have effects of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fail(ReadFault::cannotOpen, "cannot open " + path + ErrnoText(errno));
    if (!S_ISREG(st.st_mode))
        return fail(ReadFault::notRegular, path + " is not a regular file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(ReadFault::cannotOpen, "cannot open " + path + ErrnoText(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))   // replaced since the check above
        return fail(ReadFault::notRegular, path + " is not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return fail(ReadFault::tooLarge, path + " is larger than " + std::to_string(maxBytes) + " bytes");
    try {
        out.reserve(static_cast<std::size_t>(st.st_size));
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(ReadFault::cannotRead, "cannot read " + path + ErrnoText(errno));
            if (n == 0)
                break;
            if (out.size() + static_cast<std::size_t>(n) > maxBytes)   // grew while being read
                return fail(ReadFault::tooLarge, path + " is larger than " + std::to_string(maxBytes) + " bytes");
            out.insert(out.end(), chunk, chunk + n);
        }
    } catch (const std::bad_alloc&) {
        return fail(ReadFault::cannotRead, "cannot read " + path + ": out of memory");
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

std::string ResolveSaveTarget(const std::string& path)
{
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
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
    // A file name holds at most 255 bytes: long names are shortened so the temporary one fits.
    std::string base = BaseOf(target);
    if (base.size() > 240)
        base.resize(240);
    return FolderOf(target) + "/." + base + ".saving-";
}

bool FileSave::Fail(SaveFault fault, const std::string& what, int err)
{
    if (m_fault == SaveFault::none) {
        m_fault = fault;
        m_error = what + ErrnoText(err);
        if (t_group)
            t_group->Fail(m_error);
        // A script is told which file and why.
        RecordAutomationErrorText(m_target.empty() ? m_error : "cannot save " + m_target + ": " + m_error);
    }
    return false;
}

namespace {

// Whether path lies below folder (both absolute and free of links and dot components).
bool IsBelow(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end() && p != path.end();
}

}  // namespace

bool FileSave::Begin(const std::string& path, LinkRule rule)
{
    Abandon();
    m_fault = SaveFault::none;
    m_error.clear();
    m_last = false;
    if (path.empty() || path.back() == '/')
        return Fail(SaveFault::notRegular, "no file name in \"" + path + "\"", 0);
    m_target = ResolveSaveTarget(path);
    if (rule == LinkRule::withinFolder && m_target != path) {
        namespace fs = std::filesystem;
        std::error_code ec1, ec2;
        const fs::path folder = fs::weakly_canonical(fs::absolute(FolderOf(path), ec1), ec1);
        const fs::path target = fs::weakly_canonical(fs::absolute(m_target, ec2), ec2);
        if (ec1 || ec2 || !IsBelow(target, folder)) {
            Fail(SaveFault::linkLeadsOut,
                 path + " is a symbolic link to " + (ec2 ? m_target : target.string()) +
                     ", outside its folder: it was not written",
                 0);
            if (g_pOutputWnd)
                g_pOutputWnd->AddMessage("Error: " + m_error, CRWStatusWnd::kError);
            return false;
        }
    }

    struct stat st {};
    bool exists = ::lstat(m_target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return Fail(SaveFault::notWritable, "cannot reach " + m_target, errno);
    mode_t mode = 0;
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return Fail(SaveFault::notRegular, m_target + " is not a regular file", 0);
        // No write permission for anyone is a read-only file, even for a user whom the system lets
        // write it anyway.
        if (::access(m_target.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)
            return Fail(SaveFault::notWritable, m_target + " is read-only", 0);
        mode = st.st_mode & 07777;
    } else {
        mode = NewFileMode();
    }

    RemoveStaleTemps(m_target);
    const std::string prefix = SaveTempPrefix(m_target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = prefix + std::string(kUniqueChars, 'X');
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return Fail(SaveFault::cannotCreate, "cannot create a file in " + FolderOf(m_target), errno);
        int rc;
        do
            rc = ::flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        // Another save's clean-up may have taken the new file between its creation and the lock.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            m_fd = fd;
            m_temp = std::move(name);
            break;
        }
        ::close(fd);
    }
    if (m_fd < 0)
        return Fail(SaveFault::cannotCreate, "cannot create a file in " + FolderOf(m_target), 0);
    (void)::fchmod(m_fd, mode);   // a file system without permissions still takes the save
    return true;
}

bool FileSave::TargetHolds(std::string_view bytes) const
{
    if (m_fd < 0)
        return false;
    std::string current;
    return ReadRegularFile(m_target, bytes.size(), current) && current == bytes;
}

bool FileSave::Write(std::string_view bytes)
{
    if (m_fd < 0 || m_fault != SaveFault::none)
        return false;
    if (m_stream) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_stream) != bytes.size())
            return Fail(SaveFault::cannotWrite, "cannot write " + m_temp, errno);
        return true;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(SaveFault::cannotWrite, "cannot write " + m_temp, n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::FILE* FileSave::Stream()
{
    if (m_fd < 0)
        return nullptr;
    if (!m_stream) {
        m_stream = ::fdopen(m_fd, "wb");
        if (!m_stream)
            Fail(SaveFault::cannotWrite, "cannot write " + m_temp, errno);
    }
    return m_stream;
}

bool FileSave::Flush()
{
    bool ok = m_fault == SaveFault::none;
    if (ok && m_stream && (std::fflush(m_stream) != 0 || std::ferror(m_stream)))
        ok = Fail(SaveFault::cannotWrite, "cannot write " + m_temp, errno);
    if (ok && ::fsync(m_fd) != 0)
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
    bool ok = Flush();
    if (ok && t_group) {
        // On the disk and still locked: the group renames it with the others.
        t_group->Adopt(*this);
        return true;
    }
    // Renamed while the lock is still held, so no clean-up can take the file first.
    if (ok && std::rename(m_temp.c_str(), m_target.c_str()) != 0)
        ok = Fail(SaveFault::cannotReplace, "cannot replace " + m_target, errno);
    if (ok) {
        SyncFolder(FolderOf(m_target));
        Close();
        return true;
    }
    Abandon();
    return false;
}

void FileSave::Abandon()
{
    if (m_fd < 0)
        return;
    ::unlink(m_temp.c_str());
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
}

bool SaveFile(const std::string& path, std::string_view bytes, SaveFault* fault, std::string* error, LinkRule rule)
{
    FileSave save;
    bool ok = save.Begin(path, rule) && save.Write(bytes) && save.Commit();
    if (!ok)
        save.Abandon();
    if (fault)
        *fault = save.Fault();
    if (error)
        *error = save.Error();
    return ok;
}

void RemoveSavedFile(const std::string& path)
{
    if (t_group)
        t_group->m_removals.push_back(path);
    else
        ::unlink(path.c_str());
}

// ---- SaveGroup

SaveGroup::SaveGroup() : m_outer(t_group)
{
    if (!m_outer)
        t_group = this;
}

SaveGroup::~SaveGroup()
{
    if (m_outer)
        return;
    Abandon();
    t_group = nullptr;
}

SaveGroup* SaveGroup::Current() { return t_group; }

bool SaveGroup::Failed() const { return m_outer ? m_outer->Failed() : m_failed; }

const std::string& SaveGroup::Error() const { return m_outer ? m_outer->Error() : m_error; }

void SaveGroup::Fail(const std::string& error)
{
    if (!m_failed)
        m_error = error;
    m_failed = true;
}

void SaveGroup::Adopt(FileSave& save)
{
    m_prepared.push_back({save.m_fd, save.m_stream, save.m_temp, save.m_target, save.m_last});
    save.m_fd = -1;
    save.m_stream = nullptr;
    save.m_temp.clear();
}

// Removes what was not renamed and lets go of every file.
void SaveGroup::Abandon()
{
    for (Prepared& p : m_prepared) {
        if (!p.temp.empty())
            ::unlink(p.temp.c_str());
        if (p.stream)
            std::fclose(p.stream);
        else
            ::close(p.fd);
    }
    m_prepared.clear();
    m_removals.clear();
}

bool SaveGroup::Commit()
{
    if (m_outer)
        return !m_outer->Failed();
    if (m_done)
        return !m_failed;
    m_done = true;
    if (m_failed) {
        Abandon();
        return false;
    }
    // Everything is on the disk already: only the renames remain, the file that names the others
    // last, so a kill in between leaves at worst new parts beside the old system file. Each old file
    // keeps a second name until the burst is over, so that freeing it does not lengthen the burst.
    std::vector<std::string> keep;
    for (const Prepared& p : m_prepared) {
        const std::string prefix = SaveTempPrefix(p.target);
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string name = prefix;
            for (std::size_t i = 0; i < kUniqueChars; ++i)
                name += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[std::rand() % 62];
            if (::link(p.target.c_str(), name.c_str()) == 0) {
                keep.push_back(name);
                break;
            }
            if (errno != EEXIST)
                break;   // no old file, or a file system without links: the burst is a little longer
        }
    }
    std::vector<std::string> folders;
    auto rename = [&](Prepared& p) {
        if (m_failed)
            return;
        if (std::rename(p.temp.c_str(), p.target.c_str()) != 0) {
            Fail("cannot replace " + p.target + ErrnoText(errno));
            return;
        }
        p.temp.clear();
        const std::string folder = FolderOf(p.target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    for (Prepared& p : m_prepared)
        if (!p.last)
            rename(p);
    if (!m_failed)
        for (const std::string& path : m_removals)
            ::unlink(path.c_str());
    for (Prepared& p : m_prepared)
        if (p.last)
            rename(p);
    for (const std::string& path : keep)
        ::unlink(path.c_str());
    for (const std::string& folder : folders)
        SyncFolder(folder);
    Abandon();
    // Temporary files of files this system no longer has (a deleted preset) are nobody's to clean
    // up by name: each folder the save wrote to is swept.
    for (const std::string& folder : folders)
        RemoveStaleTemps(std::string(), folder);
    return !m_failed;
}

FileLock::FileLock(const std::string& path, unsigned mode)
{
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, static_cast<mode_t>(mode));
    if (m_fd < 0)
        return;
    int rc;
    do
        rc = ::flock(m_fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    m_held = rc == 0;
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

}  // namespace zt
