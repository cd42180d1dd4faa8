#include "platform/services/outputwnd.h"

#include "platform/services/automationctx.h"

CRWStatusWnd* g_pOutputWnd = nullptr;

void CRWStatusWnd::PushLine(std::string text, int kind)
{
    m_lines.push_back({std::move(text), kind});
    ++m_added;
}

int CRWStatusWnd::AddMessage(const char* text, int kind)
{
    // An error line of an automation call is also why the call failed.
    if (text && kind == kError)
        RecordAutomationErrorText(text);
    // Any message, even an empty one, brings a closed output window back into view.
    if (text == nullptr) {
        if (m_onChanged)
            m_onChanged(true);
        return 1;
    }
    // One line goes per call once the window holds more than the limit, however many the text adds.
    if (m_lines.size() > kMaxLines) {
        m_lines.pop_front();
        ++m_removed;
    }
    std::string rest(text);
    while (rest.size() > kMaxLineChars) {
        size_t cut = rest.rfind(' ', kMaxLineChars - 1);
        if (cut == std::string::npos || cut == 0) {
            PushLine(rest.substr(0, kMaxLineChars), kind);
            rest.erase(0, kMaxLineChars);
        } else {
            PushLine(rest.substr(0, cut), kind);
            rest.erase(0, cut);
        }
    }
    PushLine(std::move(rest), kind);
    if (m_onChanged)
        m_onChanged(true);
    return 1;
}

void CRWStatusWnd::mClearMessages()
{
    m_removed += m_lines.size();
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
