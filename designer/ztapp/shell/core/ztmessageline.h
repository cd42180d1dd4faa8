// The status bar's message pane: it tells what has just happened, and a message stays only while it
// still holds. Opening, creating or closing a system and changing the tool mode start afresh with an
// empty pane; a message about the saved state of the system ("System saved.") also goes as soon as
// the system is changed again.
#pragma once

#include <string>

class CZtMessageLine {
public:
    enum class Kind {
        kEvent,        // true of a moment: stays until the system or the mode changes
        kSavedState,   // true of the system as it is: goes with its next change as well
    };

    // Each returns whether the text to show has changed.
    bool mShow(const std::string& text, Kind kind = Kind::kEvent);
    bool mOnModified();
    bool mOnSystemChanged();

    const std::string& mGetText() const { return m_text; }

private:
    bool mSet(const std::string& text, Kind kind);

    std::string m_text;
    Kind m_kind = Kind::kEvent;
};
