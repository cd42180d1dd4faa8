// The program's thin file layer: File, a C stream wrapper; FileName, a path being built with the
// combination, full-path and relative-path rules every stored path relies on; fileExists.
//
// Paths are POSIX paths; a "\" in a text read from stored data is taken as "/". Paths are growable
// texts, so nothing is ever cut.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Attributes of a directory entry, with the values stored data and callers use.
constexpr unsigned FILE_ATTRIBUTE_READONLY = 0x01;    // not writable by us
constexpr unsigned FILE_ATTRIBUTE_HIDDEN = 0x02;      // name starts with "."
constexpr unsigned FILE_ATTRIBUTE_SYSTEM = 0x04;      // devices, sockets, pipes
constexpr unsigned FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr unsigned FILE_ATTRIBUTE_ARCHIVE = 0x20;     // every regular file

// Attributes of path (following symbolic links); 0 when it does not exist.
unsigned GetFileAttributesOf(const std::string& path);

// "\" -> "/".
std::string ToPosixPath(std::string_view text);

class File {
public:
    File() = default;
    explicit File(FILE* stream) : m_stream(stream), m_owns(false) {}
    // Opens path; with bufferSize >= 0 the stream gets full buffering of that size.
    File(const char* path, const char* mode, long bufferSize = -1);
    virtual ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool open(const char* path, const char* mode);
    // False when closing an owned stream reported a failure (its last bytes may be lost).
    bool close();
    bool isOpen() const { return m_stream != nullptr; }
    FILE* stream() const { return m_stream; }

    long tell() const;
    long seek(long offset, int origin);
    long size() const;
    bool setBuffer(char* buffer, std::size_t size);
    bool flush();

    int getc();
    bool putc(int byte);
    std::size_t read(void* buffer, std::size_t n);
    std::size_t write(const void* buffer, std::size_t n);
    std::size_t puts(const char* text);
    // Formats are literals of the program; a text from a file is passed as an argument.
    std::size_t printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Reads up to and including the line end: CR LF, a lone LF when lfEnds, the end of the file.
    // With strip the line end is removed. False at the end of the file with nothing read.
    bool readLine(std::string& line, bool strip, bool lfEnds);
    // The same into a caller buffer (at most size - 1 bytes, the rest of the line comes next);
    // null at the end of the file with nothing read.
    char* readLine(char* buffer, std::size_t size, bool strip, bool lfEnds, std::size_t* length = nullptr);

private:
    FILE* m_stream = nullptr;
    bool m_owns = true;
};

class FileName {
public:
    FileName() = default;
    // combine, then makeFull.
    explicit FileName(std::string_view name, const char* folder = nullptr, const char* defaultExtension = nullptr);

    const std::string& path() const { return m_path; }
    static bool isAbsolute(std::string_view text);

    // An absolute name is taken as it is; otherwise it is appended to the folder (the current
    // directory when there is none; a relative folder is taken below the current directory).
    void combine(std::string_view name, const char* folder, const char* defaultExtension);
    // Adds "/" unless the path ends or the part begins with one, then the part; on an empty path it
    // acts as combine. The default extension is added when the path has none.
    void append(std::string_view part, const char* defaultExtension = nullptr);
    void setDefaultExtension(const char* extension);
    // The path made absolute and lexically normal ("." and ".." resolved, a trailing "/" kept).
    bool makeFull();

    std::string name() const;        // after the last "/", or the whole path
    std::string baseName() const;    // name() cut at its first "."
    const char* extension() const;   // after the last "." of name(), or null
    std::string directory() const;   // up to the last "/", without it; "" when there is none
    // The path relative to folder: "../" for every folder name of folder after the common run, then
    // the rest of the path. With keepAbsolute, a path that shares only "/" with the folder stays
    // absolute. Folder names are compared exactly (file names are case-sensitive here).
    std::string relativeTo(std::string_view folder, bool keepAbsolute) const;

private:
    std::string m_path;
};

// True when a file or folder of that path exists; "*" and "?" in the last part match any entry.
bool fileExists(const std::string& path);
