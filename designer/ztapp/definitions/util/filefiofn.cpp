/*
 * Collects small reads and writes in one buffer on top of a File, and uses that to replace whole
 * files. The mode text kept at opening decides which direction is allowed. Both directions share
 * m_buffer and m_cursor: writing fills the buffer and flush empties it, while reading refills it
 * when m_cursor reaches m_fill. A failed flush is remembered in m_failed until close reports it.
 * ReplaceFileAtomically runs a caller's writer on such a buffer over a temporary stream and
 * commits only after the buffer has closed without error.
 */
#include "ztapp/definitions/util/filefiofn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/services/fileio.h"
#include "platform/services/strutil.h"

bool FileBuff::open(const char* path, const char* mode, std::size_t bufferSize)
{
    close();
    m_file = std::make_unique<File>();
    // At least one byte is needed: with an empty buffer write would never advance, and a refill
    // would look like the end of the file.
    m_buffer.assign(bufferSize ? bufferSize : 1, '\0');
    m_cursor = m_fill = 0;
    m_failed = false;
    m_mode = mode ? mode : "";
    m_open = m_file->open(path, mode);
    return m_open;
}

bool FileBuff::openStream(std::FILE* stream, std::size_t bufferSize)
{
    close();
    if (!stream)
        return false;
    m_file = std::make_unique<File>(stream);
    m_buffer.assign(bufferSize ? bufferSize : 1, '\0');
    m_cursor = m_fill = 0;
    m_failed = false;
    // This mode makes the object write-only. The File built from a stream does not own it, so
    // closing leaves the stream open for its owner.
    m_mode = "wb";
    m_open = true;
    return true;
}

bool FileBuff::canRead() const
{
    return m_open && (m_mode.find('r') != std::string::npos || m_mode.find('+') != std::string::npos);
}

bool FileBuff::canWrite() const
{
    return m_open && m_mode.find_first_of("wa+") != std::string::npos;
}

bool FileBuff::close()
{
    // Starts from the remembered failure, so an error in an earlier flush is still reported when
    // the last one succeeds.
    bool ok = !m_failed;
    if (m_open) {
        // flush stands before "&& ok" so that waiting bytes are still written after an earlier
        // failure.
        if (canWrite())
            ok = flush() && ok;
        ok = m_file->close() && ok;
    }
    m_file.reset();
    // Swapping with an empty vector gives the memory back; clear would keep the capacity.
    std::vector<char>().swap(m_buffer);
    m_cursor = m_fill = 0;
    m_mode.clear();
    m_open = false;
    m_failed = false;
    return ok;
}

bool FileBuff::flush()
{
    if (!canWrite())
        return false;
    bool ok = m_file->write(m_buffer.data(), m_cursor) == m_cursor && m_file->flush();
    // The waiting bytes are dropped even on failure, so they are not written a second time;
    // m_failed keeps the loss visible.
    m_cursor = 0;
    if (!ok)
        m_failed = true;
    return ok;
}

// Fills the buffer piece by piece and flushes whenever it is full. With 8 bytes of buffer and 6
// waiting, a write of 5 copies 2, flushes, then leaves 3 waiting. After -1, part of the data may
// already be in the file. n must fit an int.
int FileBuff::write(const void* source, std::size_t n)
{
    if (!canWrite())
        return -1;
    const char* src = static_cast<const char*>(source);
    std::size_t left = n;
    while (left > 0) {
        std::size_t room = m_buffer.size() - m_cursor;
        std::size_t take = left < room ? left : room;
        std::memcpy(m_buffer.data() + m_cursor, src, take);
        m_cursor += take;
        src += take;
        left -= take;
        if (m_cursor == m_buffer.size() && !flush())
            return -1;
    }
    return static_cast<int>(n);
}

bool FileBuff::putc(int byte)
{
    if (!canWrite())
        return false;
    // Flushes before storing, so a full buffer may stay waiting after this call. A following write
    // copes with that: its first pass copies nothing and flushes.
    if (m_cursor == m_buffer.size() && !flush())
        return false;
    m_buffer[m_cursor++] = static_cast<char>(byte);
    return true;
}

int FileBuff::nextByte()
{
    if (m_cursor == m_fill) {
        m_fill = m_file->read(m_buffer.data(), m_buffer.size());
        m_cursor = 0;
        if (m_fill == 0)
            return std::ferror(m_file->stream()) ? -2 : -1;
    }
    // The cast keeps a 0xFF byte at 255, apart from the negative end and error results.
    return static_cast<unsigned char>(m_buffer[m_cursor++]);
}

int FileBuff::read(void* destination, std::size_t n)
{
    if (!canRead())
        return -1;
    if (n == 0)
        return 0;
    // Here n is not a limit, and bytes not yet taken from the buffer are overwritten.
    if (destination == m_buffer.data()) {
        m_fill = m_file->read(m_buffer.data(), m_buffer.size());
        m_cursor = 0;
        return m_fill == 0 && std::ferror(m_file->stream()) ? -1 : static_cast<int>(m_fill);
    }
    char* dst = static_cast<char*>(destination);
    std::size_t copied = 0;
    while (copied < n) {
        if (m_cursor == m_fill) {
            m_fill = m_file->read(m_buffer.data(), m_buffer.size());
            m_cursor = 0;
            // An error gives -1 even when some bytes were already copied; at the end of the file
            // their count is returned.
            if (m_fill == 0)
                return std::ferror(m_file->stream()) ? -1 : static_cast<int>(copied);
        }
        std::size_t take = m_fill - m_cursor;
        if (take > n - copied)
            take = n - copied;
        std::memcpy(dst + copied, m_buffer.data() + m_cursor, take);
        m_cursor += take;
        copied += take;
    }
    return static_cast<int>(copied);
}

char* FileBuff::readLine(char* buffer, std::size_t size, bool strip, bool lfEnds)
{
    if (!canRead() || !buffer || size == 0)
        return nullptr;
    std::size_t n = 0;
    int c = -1;
    while (n + 1 < size) {
        c = nextByte();
        // An error discards the partial line, and the caller's buffer is left without a
        // terminator.
        if (c == -2)
            return nullptr;
        if (c == -1)
            break;
        buffer[n++] = static_cast<char>(c);
        // Without lfEnds, "\nab\r\n" gives an empty line and then "ab" when stripped, but the LF
        // inside "ab\ncd\r\n" stays in the line.
        if (c == '\n' && (n == 1 || lfEnds || (n >= 2 && buffer[n - 2] == '\r')))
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
    return buffer;
}

// An empty text also returns 0, so the result alone does not tell it from a failure.
int FileBuff::printf(const char* format, ...)
{
    if (!canWrite())
        return 0;
    va_list ap;
    va_start(ap, format);
    std::string s = zt::StrVPrintf(format, ap);
    va_end(ap);
    if (write(s.data(), s.size()) < 0)
        return 0;
    return static_cast<int>(s.size());
}

bool ReplaceFileAtomically(const std::string& path, std::size_t bufferSize,
                           const std::function<bool(FileBuff&)>& writer)
{
    return ReplaceFileAtomically(nullptr, path, bufferSize, zt::LinkRule::follow, writer);
}

bool ReplaceFileAtomically(zt::SaveGroup* group, const std::string& path, std::size_t bufferSize, zt::LinkRule rule,
                           const std::function<bool(FileBuff&)>& writer)
{
    zt::FileSave save;
    if (!save.Begin(group, path, rule))
        return false;
    // The buffered file writes the save's temporary file through its stream; the save syncs and
    // renames it. A write that failed (a full disk) fails the save, and the group it is part of.
    FileBuff out;
    // Cleared so that a writer that fails without a system error does not report an old errno
    // value.
    errno = 0;
    // A stream that cannot be opened skips the writer.
    bool ok = out.openStream(save.Stream(), bufferSize) && writer(out);
    // Read before close, whose own calls may change errno.
    int err = ok ? 0 : errno;
    // Closing has to come before Commit, because it moves the last buffered bytes into the save's
    // stream.
    const bool closed = out.close();
    if (ok && !closed)
        err = errno;
    if (!ok || !closed) {
        save.WriteFailed(err);
        save.Abandon();
        return false;
    }
    return save.Commit();
}
