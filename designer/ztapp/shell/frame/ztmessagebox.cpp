#include "ztapp/shell/frame/ztmessagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <vector>

#include "platform/services/wintypes.h"
#include "ztapp/shell/core/ztappstate.h"
#include "ztapp/uikit/ztmessage.h"

namespace {

QMessageBox::Icon IconOf(unsigned type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

struct Button {
    QMessageBox::StandardButton button;
    int id;
};

int CancelAnswer(const std::vector<Button>& buttons)
{
    for (const Button& b : buttons)
        if (b.id == IDCANCEL || b.id == IDNO)
            return b.id;
    return buttons.front().id;
}

}  // namespace

int ZtShowMessageBox(QWidget* parent, const std::string& text, unsigned typeIn)
{
    const unsigned type = ZtMessageBoxType(typeIn);
    if (!parent)
        parent = QApplication::activeWindow();
    // Never the splash: its timer deletes it, and with it any box it owns, while the box is still up.
    if (parent && parent->window()->windowType() == Qt::SplashScreen)
        parent = nullptr;
    // On the heap and watched: should its owner go while the box is up, the box goes with it and the
    // answer is the box's cancel answer, never a second delete of a box on this stack.
    QPointer<QMessageBox> box =
        new QMessageBox(IconOf(type), "Zenthra Designer", QString::fromStdString(text), QMessageBox::NoButton, parent);
    std::vector<Button> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const Button& b : buttons)
        set |= b.button;
    box->setStandardButtons(set);
    box->setDefaultButton(buttons.front().button);
    // The box's loop runs under its caller's handler: nothing asked to go meanwhile goes before it returns.
    int result = 0;
    {
        ZtDeleteGuard guard;
        result = box->exec();
    }
    const auto pressed = static_cast<QMessageBox::StandardButton>(result);
    if (box)
        delete box;
    else
        return CancelAnswer(buttons);
    for (const Button& b : buttons)
        if (b.button == pressed)
            return b.id;
    // Closed with Escape or the window's close button: the box's cancel answer.
    return CancelAnswer(buttons);
}

int CQtMessageBoxUi::Show(const std::string& text, const std::string&, unsigned type)
{
    return ZtShowMessageBox(nullptr, text, type);
}
