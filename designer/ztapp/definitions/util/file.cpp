/*
 * Wraps C streams and builds path text for code that works with stored files. A File passes calls
 * to its stream while it holds one; its line readers take bytes through getc, and its text output
 * goes through write. A FileName gathers raw text in m_path through combine and append, which call
 * each other, and makeFull then turns that into an absolute, normalised path. Path building works
 * on text alone, apart from asking for the current folder. Relative paths come from comparing the
 * folder names of two such full paths.
 */
#include "ztapp/definitions/util/file.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/services/strutil.h"

namespace fs = std::filesystem;

std::string ToPosixPath(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

unsigned GetFileAttributesOf(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    unsigned a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY
                 : S_ISREG(st.st_mode) ? FILE_ATTRIBUTE_ARCHIVE
                                       : FILE_ATTRIBUTE_SYSTEM;
    if (::access(path.c_str(), W_OK) != 0)
        a |= FILE_ATTRIBUTE_READONLY;
    // A path that ends in "/" has an empty filename(), so it does not get the hidden bit.
    std::string name = fs::path(path).filename().string();
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        a |= FILE_ATTRIBUTE_HIDDEN;
    return a;
}

// ---- File

File::File(const char* path, const char* mode, long bufferSize)
{
    // setvbuf has to come before any other operation on the stream, so it directly follows the
    // open. With a null buffer the C library provides the memory.
    if (open(path, mode) && bufferSize > 0)
        std::setvbuf(m_stream, nullptr, _IOFBF, static_cast<std::size_t>(bufferSize));
}

bool File::open(const char* path, const char* mode)
{
    close();
    // An object built around a borrowed stream becomes an owner here, because the stream opened
    // next is its own.
    m_owns = true;
    m_stream = (path && mode) ? std::fopen(path, mode) : nullptr;
    return m_stream != nullptr;
}

bool File::close()
{
    bool ok = true;
    if (m_stream && m_owns)
        ok = std::fclose(m_stream) == 0;
    // The pointer is dropped even when fclose fails, since the stream must not be used after that
    // call. A second close finds nothing and returns true. A borrowed stream is let go without
    // being closed or flushed.
    m_stream = nullptr;
    return ok;
}

long File::tell() const { return m_stream ? std::ftell(m_stream) : -1; }

long File::seek(long offset, int origin)
{
    if (!m_stream || std::fseek(m_stream, offset, origin) != 0)
        return -1;
    return std::ftell(m_stream);
}

// Measures by moving to the end and back, so the caller's position is kept. On a stream that
// cannot seek, ftell gives -1 and so does this.
long File::size() const
{
    if (!m_stream)
        return -1;
    long here = std::ftell(m_stream);
    std::fseek(m_stream, 0, SEEK_END);
    long end = std::ftell(m_stream);
    std::fseek(m_stream, here, SEEK_SET);
    return end;
}

// A null buffer with size 0 turns buffering off; otherwise full buffering is requested. A buffer
// passed in must stay alive as long as the stream uses it.
bool File::setBuffer(char* buffer, std::size_t size)
{
    return m_stream && std::setvbuf(m_stream, buffer, buffer || size ? _IOFBF : _IONBF, size) == 0;
}

bool File::flush() { return m_stream && std::fflush(m_stream) == 0; }

int File::getc() { return m_stream ? std::fgetc(m_stream) : -1; }

bool File::putc(int byte) { return m_stream && std::fputc(byte, m_stream) != EOF; }

std::size_t File::read(void* buffer, std::size_t n) { return m_stream ? std::fread(buffer, 1, n, m_stream) : 0; }

std::size_t File::write(const void* buffer, std::size_t n)
{
    return m_stream ? std::fwrite(buffer, 1, n, m_stream) : 0;
}

std::size_t File::puts(const char* text) { return text ? write(text, std::char_traits<char>::length(text)) : 0; }

// The text is formatted completely before it goes through write, so the result counts the bytes
// the stream accepted and is 0, not negative, when no stream is open.
std::size_t File::printf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = zt::StrVPrintf(format, ap);
    va_end(ap);
    return write(s.data(), s.size());
}

bool File::readLine(std::string& line, bool strip, bool lfEnds)
{
    line.clear();
    int c = EOF;
    while ((c = getc()) != EOF) {
        line += static_cast<char>(c);
        // Without lfEnds a lone LF is ordinary data: "a\nb\r\n" is read as one line, "a\nb" once
        // stripped.
        if (c == '\n' && (lfEnds || (line.size() >= 2 && line[line.size() - 2] == '\r')))
            break;
    }
    if (line.empty())
        return false;
    // A CR is removed only together with the LF after it; a last line that ends in a bare CR keeps
    // it.
    if (strip && !line.empty() && line.back() == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }
    return true;
}

char* File::readLine(char* buffer, std::size_t size, bool strip, bool lfEnds, std::size_t* length)
{
    if (!buffer || size == 0)
        return nullptr;
    std::size_t n = 0;
    // Stops one byte short of size to leave room for the terminator: size 4 takes at most three
    // bytes.
    while (n + 1 < size) {
        int c = getc();
        if (c == EOF)
            break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n' && (lfEnds || (n >= 2 && buffer[n - 2] == '\r')))
            break;
    }
    buffer[n] = '\0';
    if (n == 0)
        return nullptr;
    if (strip && buffer[n - 1] == '\n') {
        buffer[--n] = '\0';
        if (n > 0 && buffer[n - 1] == '\r')
            buffer[--n] = '\0';
    }
    // The length is taken after stripping, which lets a caller handle lines that contain zero
    // bytes. It is left untouched when null is returned.
    if (length)
        *length = n;
    return buffer;
}

// ---- FileName

namespace {

// Uses the error-code form so that a current directory that has been removed gives "/" instead of
// an exception.
std::string CurrentFolder()
{
    std::error_code ec;
    std::string cwd = fs::current_path(ec).string();
    return ec ? std::string("/") : cwd;
}

// Expects a path that begins with "/", which is why the scan starts at 1. Empty names are skipped:
// "/a//b/" gives "/", "a", "b".
std::vector<std::string> FolderNames(const std::string& fullPath)
{
    // "/" is the first name, as the drive is on systems that have drives.
    std::vector<std::string> names{"/"};
    std::size_t i = 1;
    while (i < fullPath.size()) {
        std::size_t slash = fullPath.find('/', i);
        if (slash == std::string::npos)
            slash = fullPath.size();
        if (slash > i)
            names.push_back(fullPath.substr(i, slash - i));
        i = slash + 1;
    }
    return names;
}

}  // namespace

FileName::FileName(std::string_view name, const char* folder, const char* defaultExtension)
{
    combine(name, folder, defaultExtension);
    makeFull();
}

bool FileName::isAbsolute(std::string_view text) { return !text.empty() && (text[0] == '/' || text[0] == '\\'); }

// With the current folder /w, name "x", folder "sub" and extension "c" give "/w/sub/x.c". The path
// is non-empty before append is called, so append does not call back into combine and the two
// cannot loop.
void FileName::combine(std::string_view name, const char* folder, const char* defaultExtension)
{
    std::string n = ToPosixPath(name);
    if (isAbsolute(n)) {
        m_path = n;
        setDefaultExtension(defaultExtension);
        return;
    }
    std::string f = folder ? ToPosixPath(folder) : std::string();
    if (!folder)
        m_path = CurrentFolder();
    else if (isAbsolute(f))
        m_path = f;
    else {
        m_path.clear();
        m_path = CurrentFolder();
        if (!f.empty()) {
            if (m_path.back() != '/')
                m_path += '/';
            m_path += f;
        }
    }
    append(n, defaultExtension);
}

void FileName::append(std::string_view part, const char* defaultExtension)
{
    if (m_path.empty()) {
        combine(part, nullptr, defaultExtension);
        return;
    }
    std::string p = ToPosixPath(part);
    // An empty part still adds the slash, turning "/a" into "/a/". Two meeting slashes are left
    // for makeFull to merge.
    if (m_path.back() != '/' && (p.empty() || p[0] != '/'))
        m_path += '/';
    m_path += p;
    setDefaultExtension(defaultExtension);
}

void FileName::setDefaultExtension(const char* extension)
{
    if (!extension)
        return;
    if (*extension == '.')
        ++extension;
    // A name that ends in "." has an empty but non-null extension, so it counts as having one and
    // stays as it is.
    if (!*extension || this->extension())
        return;
    if (!m_path.empty() && m_path.back() != '.')
        m_path += '.';
    m_path += extension;
}

bool FileName::makeFull()
{
    if (m_path.empty())
        return false;
    std::string p = isAbsolute(m_path) ? m_path : CurrentFolder() + "/" + m_path;
    // Recorded before normalising, which can itself add a slash: "/a/b/." becomes "/a/b", while
    // "/a/b/../" becomes "/a/". Symbolic links are not resolved and the path need not exist.
    bool trailing = p.back() == '/';
    std::string normal = fs::path(p).lexically_normal().string();
    // "/a/.." normalises to "/a/../" on some library versions and to "/" on others; keep the
    // path's own trailing slash rule: one only when the path had it, or for the root.
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    if (trailing && normal != "/")
        normal += '/';
    m_path = normal;
    return true;
}

std::string FileName::name() const
{
    std::size_t slash = m_path.rfind('/');
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

// Cuts at the first dot while extension() looks for the last: "a.tar.gz" has base name "a" and
// extension "gz", and ".profile" has an empty base name.
std::string FileName::baseName() const
{
    std::string n = name();
    return n.substr(0, n.find('.'));
}

// A dot before the last slash belongs to a folder, so "/a.b/c" has no extension. The result points
// into m_path and is invalid once the path changes.
const char* FileName::extension() const
{
    std::size_t slash = m_path.rfind('/');
    std::size_t dot = m_path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return nullptr;
    return m_path.c_str() + dot + 1;
}

std::string FileName::directory() const
{
    std::size_t slash = m_path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : m_path.substr(0, slash);
}

// Both sides are made full first so that their names can be compared one by one. For "/p/src/a.c"
// and folder "/p/out" the common run is "/" and "p"; "out" adds one "../" and "src" is appended,
// giving "../src/a.c".
std::string FileName::relativeTo(std::string_view folder, bool keepAbsolute) const
{
    std::vector<std::string> f = FolderNames(FileName(folder).path());
    std::vector<std::string> d = FolderNames(FileName(directory()).path());
    std::size_t common = 0;
    while (common < f.size() && common < d.size() && f[common] == d[common])
        ++common;
    if (common == 0 || (keepAbsolute && common == 1))
        return m_path;
    std::string out;
    for (std::size_t i = common; i < f.size(); ++i)
        out += "../";
    for (std::size_t i = common; i < d.size(); ++i)
        out += d[i] + "/";
    return out + name();
}

bool fileExists(const std::string& rawPath)
{
    std::string path = ToPosixPath(rawPath);
    std::size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.find_first_of("*?") == std::string::npos) {
        struct stat st;
        return !path.empty() && ::stat(path.c_str(), &st) == 0;
    }
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::error_code ec;
    // Matching ignores case here, unlike the plain stat above, and "*" also matches names that
    // begin with a dot. A folder that cannot be read sets ec and ends in false.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (::fnmatch(last.c_str(), it->path().filename().c_str(), FNM_CASEFOLD) == 0)
            return true;
    return false;
}
