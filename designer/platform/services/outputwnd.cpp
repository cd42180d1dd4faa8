#include "platform/services/outputwnd.h"

CRWStatusWnd* g_pOutputWnd = nullptr;

void CRWStatusWnd::PushLine(std::string text, int kind)
{
    // The oldest line goes first once the window already holds more than the limit.
    if (m_lines.size() > kMaxLines)
        m_lines.pop_front();
    m_lines.push_back({std::move(text), kind});
}

int CRWStatusWnd::AddMessage(const char* text, int kind)
{
    if (text == nullptr) {
        if (m_onChanged)
            m_onChanged(false);
        return 1;
    }
    std::string rest(text);
    while (rest.size() > kMaxLineChars) {
        size_t cut = rest.rfind(' ', kMaxLineChars - 1);
        if (cut == std::string::npos || cut == 0) {
            PushLine(rest.substr(0, kMaxLineChars), kind);
            rest.erase(0, kMaxLineChars);
        } else {
            PushLine(rest.substr(0, cut), kind);
            rest.erase(0, cut + 1);
        }
    }
    PushLine(std::move(rest), kind);
    if (m_onChanged)
        m_onChanged(true);
    return 1;
}

void CRWStatusWnd::mClearMessages()
{
    m_lines.clear();
    if (m_onChanged)
        m_onChanged(false);
}

std::string CRWStatusWnd::Text() const
{
    std::string s;
    for (const Line& l : m_lines) {
        s += l.text;
        s += '\n';
    }
    return s;
}
