// The program's message box on Qt: the product caption, the icon and buttons of the box type, and the
// button pressed as the ID* the callers test.
#pragma once

#include <string>

#include "platform/services/messageboxui.h"

class QWidget;

class CQtMessageBoxUi : public IMessageBoxUi {
public:
    int Show(const std::string& text, const std::string& caption, unsigned type) override;
};

// Shows one box over the main window (or the active window) with caption "Zenthra Designer".
int ZtShowMessageBox(QWidget* parent, const std::string& text, unsigned type);
