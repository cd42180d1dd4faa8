// FileBuff: byte-wise reading and writing of text files through one buffer of a caller-chosen
// size, without a system call per byte; and the atomic replacement of a file written that way.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/fileio.h"
#include "ztapp/definitions/util/file.h"

class FileBuff {
public:
    FileBuff() = default;
    FileBuff(const char* path, const char* mode, std::size_t bufferSize) { open(path, mode, bufferSize); }
    virtual ~FileBuff() { close(); }
    FileBuff(const FileBuff&) = delete;
    FileBuff& operator=(const FileBuff&) = delete;

    bool open(const char* path, const char* mode, std::size_t bufferSize);
    // Writes to a stream another object owns (a save's temporary file); close flushes and leaves it open.
    bool openStream(std::FILE* stream, std::size_t bufferSize);
    // Flushes when writing, then closes the file. False when a waiting byte could not be written or
    // the close failed; also false when an earlier write of this file failed.
    bool close();
    bool isOpen() const { return m_open; }

    // -1 when not open for reading or on a read error; 0 for n = 0; else the bytes copied (fewer at
    // the end). With buffer() as the destination the buffer is refilled from the file instead (one
    // read of its whole size, nothing taken yet) and the bytes now in it are the result.
    virtual int read(void* destination, std::size_t n);
    // -1 when not open for writing or when the file refused a full buffer; else n.
    virtual int write(const void* source, std::size_t n);
    virtual bool flush();
    virtual bool putc(int byte);

    // One line into buffer (at most size - 1 bytes): it ends at CR LF, at an LF that is the first
    // byte of the line, at any LF when lfEnds, at the end of the file, or when the buffer is full.
    // With strip a final LF and then a CR before it are removed. Null at the end or on a read error.
    char* readLine(char* buffer, std::size_t size, bool strip, bool lfEnds);
    // Formats are literals of the program. 0 when not open or the write failed, else the length.
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool failed() const { return m_failed; }
    // The buffer itself, for a caller that reads a whole buffer at a time (see read).
    char* buffer() { return m_buffer.data(); }

private:
    bool canRead() const;
    bool canWrite() const;
    int nextByte();   // -1 at the end, -2 on a read error

    std::unique_ptr<File> m_file;
    std::vector<char> m_buffer;
    std::size_t m_cursor = 0;   // reading: bytes taken; writing: bytes waiting
    std::size_t m_fill = 0;     // reading: bytes in the buffer
    std::string m_mode;
    bool m_open = false;
    bool m_failed = false;
};

// Writes path through a FileBuff by the program's save rules (platform/services/fileio.h): the
// temporary file is renamed over path only when writer returned true and every write, the close
// and the flush to disk succeeded. False (and path untouched) otherwise, also for a read-only file.
// The file is saved alone, or as a file of group, which has failed then too.
bool ReplaceFileAtomically(const std::string& path, std::size_t bufferSize,
                           const std::function<bool(FileBuff&)>& writer);
bool ReplaceFileAtomically(zt::SaveGroup* group, const std::string& path, std::size_t bufferSize, zt::LinkRule rule,
                           const std::function<bool(FileBuff&)>& writer);
