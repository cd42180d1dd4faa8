/*
 * Passes every message change through one setter, which reports whether the text differs.
 */
#include "ztapp/shell/core/ztmessageline.h"

bool CZtMessageLine::mSet(const std::string& text, Kind kind)
{
    // Stored even when the text is equal, because mOnModified decides by it.
    m_kind = kind;
    if (text == m_text)
        return false;
    m_text = text;
    return true;
}

bool CZtMessageLine::mShow(const std::string& text, Kind kind) { return mSet(text, kind); }

bool CZtMessageLine::mOnModified()
{
    return m_kind == Kind::kSavedState ? mSet(std::string(), Kind::kEvent) : false;
}

bool CZtMessageLine::mOnSystemChanged() { return mSet(std::string(), Kind::kEvent); }
