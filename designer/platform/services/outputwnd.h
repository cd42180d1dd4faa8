// The output window's line store. The shell's dock widget observes it; the core writes through
// g_pOutputWnd and writes nothing while no output window exists.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class CRWStatusWnd {
public:
    enum Kind { kPlain = 0, kWarning = 1, kError = 2 };
    struct Line {
        std::string text;
        int kind;
    };

    static constexpr size_t kMaxLineChars = 256;
    static constexpr size_t kMaxLines = 500;

    // Appends text as one or more lines of the given kind; a text longer than 256 characters is broken
    // before the last blank within each 256 (the next line begins with that blank), or hard at 256 where
    // there is none. Once more than 500 lines are held, each call first removes the oldest one. Null
    // adds nothing. Every call shows the window. Returns 1.
    int AddMessage(const char* text, int kind);
    int AddMessage(const std::string& text, int kind) { return AddMessage(text.c_str(), kind); }
    void mClearMessages();

    const std::deque<Line>& Lines() const { return m_lines; }
    std::string Text() const;   // every line followed by "\n", for tests and export

    // Lines ever appended and ever removed (oldest first): a view follows the store by the difference.
    std::uint64_t AddedCount() const { return m_added; }
    std::uint64_t RemovedCount() const { return m_removed; }

    // The view is told after every change: shown (true when the bar must be made visible) and refreshed.
    std::function<void(bool show)> m_onChanged;

private:
    void PushLine(std::string text, int kind);
    std::deque<Line> m_lines;
    std::uint64_t m_added = 0, m_removed = 0;
};

extern CRWStatusWnd* g_pOutputWnd;
