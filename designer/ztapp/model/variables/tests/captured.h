// Text written to a C stream, captured for comparison.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Gathers output in a growing memory stream. Text flushes first, as buffer and size are current
// only after a flush, and the destructor closes the stream before freeing the buffer it writes to.
class CapturedFile {
public:
    CapturedFile() { m_file = open_memstream(&m_buf, &m_size); }
    ~CapturedFile()
    {
        if (m_file)
            std::fclose(m_file);
        std::free(m_buf);
    }
    CapturedFile(const CapturedFile&) = delete;
    CapturedFile& operator=(const CapturedFile&) = delete;
    std::FILE* get() { return m_file; }
    std::string Text()
    {
        std::fflush(m_file);
        return std::string(m_buf, m_size);
    }

private:
    std::FILE* m_file = nullptr;
    char* m_buf = nullptr;
    size_t m_size = 0;
};
