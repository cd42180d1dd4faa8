// The message box the core asks the user through. The shell shows a real dialog; tests script the
// answers. AppMessageBox (definitions) adds the automation and re-entry rules on top of this.
#pragma once

#include <string>

class IMessageBoxUi {
public:
    virtual ~IMessageBoxUi() = default;
    // type: MB_* button set and icon; returns the ID* of the button pressed.
    virtual int Show(const std::string& text, const std::string& caption, unsigned type) = 0;
};

// Null while no GUI exists (headless tools and tests without a scripted box): boxes answer IDCANCEL
// for question types and IDOK for MB_OK.
extern IMessageBoxUi* g_pMessageBoxUi;
