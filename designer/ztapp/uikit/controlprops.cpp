/*
 * Lets the user inspect and change a module variable through a properties dialog, edit one string
 * in a small dialog, or edit a value in place in a popup. The properties dialog parses and checks
 * what was typed, writes the accepted text into the owner's own edit field and then sends the
 * owner a message; after a changed limit it reads the variable back. Losing the focus and pressing
 * Enter lead to the same commit, and m_busy keeps one commit from starting another. Each exec()
 * fills its dialog through mInitDialog first, and the properties dialog needs its variable set
 * before that. The popup reports to its owner and leaves its removal to it.
 */
#include "ztapp/uikit/controlprops.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztmessage.h"

namespace {

// While null, ZtShellOpen uses the desktop's own handler for the file.
bool (*g_shellOpenHook)(const std::string&) = nullptr;

// Seven significant digits are kept: 0.1 shows as 0.1, 12345678 as 1.234568e+07. The commit
// functions parse this shortened text again.
QString Fmt(double v) { return ZtQ(zt::StrPrintf("%.7g", v)); }
QString Fmt(int v) { return ZtQ(zt::StrPrintf("%d", v)); }

// A whole number at the start of the text, as "%d" reads it; nullopt when there is none.
std::optional<int> ParseIntText(const QString& text)
{
    const std::string s = ZtS(text).substr(0, 400);
    const char* b = s.c_str();
    char* end = nullptr;
    // Text after the number is ignored, so a field showing "12 (N*2)", as _mFillValues writes an
    // expression default, reads as 12.
    const long v = std::strtol(b, &end, 10);
    if (end == b)
        return std::nullopt;
    // Where long has 64 bits, 3000000000 would not fit an int; it becomes 2147483647.
    return static_cast<int>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

QLineEdit* MakeEdit(QWidget* parent, int id)
{
    auto* e = new QLineEdit(parent);
    ZtSetDlgCtrlID(e, id);
    return e;
}

// An id of 0 leaves the label without a control id.
QLabel* MakeLabel(QWidget* parent, const QString& text, int id = 0)
{
    auto* l = new QLabel(text, parent);
    if (id) ZtSetDlgCtrlID(l, id);
    return l;
}

}  // namespace

// The page lies in an html folder beside the definition's folder: /mods/xml/gain.xml leads to
// /mods/html/gain.html. An empty path gives an empty result, and whether the page exists is left
// to the caller.
std::string ZtModuleHelpPagePath(const std::string& definitionPath)
{
    if (definitionPath.empty())
        return std::string();
    const FileName def(ToPosixPath(definitionPath));
    const FileName folder(def.directory());
    FileName page(folder.directory());
    page.append("html");
    page.append(def.baseName() + ".html");
    return page.path();
}

void ZtSetShellOpenHook(bool (*hook)(const std::string&)) { g_shellOpenHook = hook; }

bool ZtShellOpen(const std::string& path)
{
    const bool opened =
        g_shellOpenHook ? g_shellOpenHook(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(ZtQ(path)));
    // Without a browser nothing would show at all: say which page could not be shown.
    if (!opened && g_pOutputWnd)
        g_pOutputWnd->AddMessage("The page " + path + " could not be opened: no web browser or other program to "
                                 "show it was found.",
                                 CRWStatusWnd::kError);
    return opened;
}

// ---- CControlProperties ------------------------------------------------------------------------------------

CControlProperties::CControlProperties(QWidget* owner) : QDialog(owner), m_owner(owner)
{
    setWindowTitle(QStringLiteral("Control Properties"));
    auto* grid = new QGridLayout;
    m_name = MakeLabel(this, QString(), IDC_NAME);
    m_type = MakeLabel(this, QString(), IDC_TYPE);
    m_valueLabel = MakeLabel(this, QStringLiteral("Value:"), IDC_VALUE_LABEL);
    m_valueEdit = MakeEdit(this, IDC_VALUE);
    m_minEdit = MakeEdit(this, IDC_MIN);
    m_maxEdit = MakeEdit(this, IDC_MAX);
    m_usage = MakeLabel(this, QString(), IDC_USAGE);
    m_usage->setWordWrap(true);
    m_tunable = MakeLabel(this, QString(), IDC_TUNABLE);
    int row = 0;
    grid->addWidget(MakeLabel(this, QStringLiteral("Name:"), 865), row, 0);
    grid->addWidget(m_name, row++, 1);
    grid->addWidget(MakeLabel(this, QStringLiteral("Type:"), 867), row, 0);
    grid->addWidget(m_type, row++, 1);
    grid->addWidget(m_valueLabel, row, 0);
    grid->addWidget(m_valueEdit, row++, 1);
    grid->addWidget(MakeLabel(this, QStringLiteral("Min:"), 868), row, 0);
    grid->addWidget(m_minEdit, row++, 1);
    grid->addWidget(MakeLabel(this, QStringLiteral("Max:"), 869), row, 0);
    grid->addWidget(m_maxEdit, row++, 1);
    grid->addWidget(MakeLabel(this, QStringLiteral("Usage:"), 884), row, 0, Qt::AlignTop);
    grid->addWidget(m_usage, row++, 1);
    grid->addWidget(MakeLabel(this, QStringLiteral("Tunable:"), 885), row, 0);
    grid->addWidget(m_tunable, row++, 1);

    m_close = new QPushButton(QStringLiteral("Close"), this);
    ZtSetDlgCtrlID(m_close, IDC_CLOSE);
    m_help = new QPushButton(QStringLiteral("Help"), this);
    ZtSetDlgCtrlID(m_help, IDC_HELP);
    // It stays hidden until mInitDialog finds a help page for the module.
    m_help->hide();
    // Otherwise Enter could press Help while it has the focus.
    m_help->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    buttons->addWidget(m_help);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(buttons);

    // The filter sees focus loss and Enter before the edit does, so a value is committed before
    // QDialog can treat Enter as its default button.
    for (QLineEdit* e : {m_valueEdit, m_minEdit, m_maxEdit}) e->installEventFilter(this);
    // There is no cancel: accepted edits have already gone to the owner by the time the dialog
    // closes.
    connect(m_close, &QPushButton::clicked, this, [this] { done(IDOK); });
    connect(m_help, &QPushButton::clicked, this, [this] { _mOpenHelp(); });
    setTabOrder(m_valueEdit, m_minEdit);
    setTabOrder(m_minEdit, m_maxEdit);
    setTabOrder(m_maxEdit, m_close);
    setTabOrder(m_close, m_help);

    // Message boxes, buttons, the dialog and statics take the inspector face; edits keep theirs.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ZtColor(ZtInspectorFaceColor()));
    pal.setColor(QPalette::Button, ZtColor(ZtInspectorFaceColor()));
    setPalette(pal);
    // The edits would otherwise inherit the palette just set on the dialog.
    for (QLineEdit* e : {m_valueEdit, m_minEdit, m_maxEdit}) e->setPalette(QApplication::palette(e));
}

// Array types show their size, as in float[8]; the pointer types 4 to 6 show a star and the type's
// name. An unknown type gives an empty text.
std::string CControlProperties::mTypeText(const CModuleVariable& v)
{
    switch (v.m_type) {
    case 0: return "int";
    case 1: return "float";
    case 2: return zt::StrPrintf("int[%d]", v.m_arraySize);
    case 3: return zt::StrPrintf("float[%d]", v.m_arraySize);
    case 4:
    case 5:
    case 6: return "*" + v.m_ptrType;
    case 7: return "floatRead";
    case 8: return "intRead";
    case 9: return "fract16";
    case 10: return "fract32";
    case 11: return zt::StrPrintf("fract16[%d]", v.m_arraySize);
    case 12: return zt::StrPrintf("fract32[%d]", v.m_arraySize);
    case 13: return "int16";
    case 14: return zt::StrPrintf("int16[%d]", v.m_arraySize);
    default: return std::string();
    }
}

void CControlProperties::mInitDialog()
{
    // The fields are filled once. Without a variable nothing is marked as done, so a later call
    // can still fill them.
    if (m_initialized || !m_pVariable)
        return;
    m_initialized = true;
    // While this is set, a focus change during the filling cannot commit a half-filled field.
    m_busy = 1;
    const CModuleVariable& v = *m_pVariable;
    QString name = ZtQ(v.m_name);
    // This has to come before _mFillValues, which sets m_arrayElement for array types: afterwards
    // a whole array with index -1 would get "[-1]" behind its name.
    if (m_arrayElement)
        name += QStringLiteral("[%1]").arg(m_elementIndex);
    m_name->setText(name);
    m_type->setText(ZtQ(mTypeText(v)));
    _mFillValues();
    m_usage->setText(ZtQ(v.m_usage));
    m_tunable->setText(v.m_tunable ? QStringLiteral("Yes") : QStringLiteral("No"));
    // A whole array has no single value to edit, so only its limits stay visible.
    if (m_elementIndex < 0 && m_arrayElement) {
        m_valueEdit->hide();
        m_valueLabel->hide();
    }
    // The owner decides whether a field may be edited; for the two limits the variable itself must
    // allow it as well.
    m_valueEdit->setEnabled(ZtSendMessage(m_owner, ZTM_PROPS_CAN_EDIT_VALUE) != 0);
    m_minEdit->setEnabled(v.m_minModify && ZtSendMessage(m_owner, ZTM_PROPS_CAN_EDIT_MIN) != 0);
    m_maxEdit->setEnabled(v.m_maxModify && ZtSendMessage(m_owner, ZTM_PROPS_CAN_EDIT_MAX) != 0);
    move(QCursor::pos());
    if (m_pModule)
        m_help->setVisible(fileExists(ZtModuleHelpPagePath(m_pModule->mGetXMLFilePath())));
    m_busy = 0;
}

int CControlProperties::exec()
{
    mInitDialog();
    return QDialog::exec();
}

// Loads the variable into the fields and the compare values. It runs at the start and again after
// a limit has changed, so it must cope with being repeated.
void CControlProperties::_mFillValues()
{
    const CModuleVariable& v = *m_pVariable;
    switch (v.m_type) {
    case 0:
    case 8:
    case 13:
        m_min = v.m_intMin;
        m_max = v.m_intMax;
        m_value = v.m_intValue;
        m_minEdit->setText(Fmt(m_min));
        m_maxEdit->setText(Fmt(m_max));
        m_valueEdit->setText(v.m_intDefaultIsExpression
                                 ? ZtQ(zt::StrPrintf("%d (%s)", v.m_intValue, v.m_intDefaultExpression.c_str()))
                                 : Fmt(v.m_intValue));
        break;
    case 2:
    case 14:
        m_min = v.m_intMin;
        m_max = v.m_intMax;
        m_minEdit->setText(Fmt(m_min));
        m_maxEdit->setText(Fmt(m_max));
        // An index outside the array, including -1 for the whole of it, leaves the field empty
        // instead of reading past the end.
        if (m_elementIndex >= 0 && m_elementIndex < static_cast<int>(v.m_intArray.size())) {
            m_value = v.m_intArray[static_cast<size_t>(m_elementIndex)];
            m_valueEdit->setText(Fmt(m_value));
        } else {
            m_valueEdit->clear();
        }
        m_arrayElement = true;
        break;
    case 3:
    case 11:
    case 12:
        // From here on the commit functions and _mText use the double members; the int ones are
        // ignored.
        m_floating = 1;
        m_fMin = v.m_floatMin;
        m_fMax = v.m_floatMax;
        m_minEdit->setText(Fmt(m_fMin));
        m_maxEdit->setText(Fmt(m_fMax));
        if (m_elementIndex >= 0 && m_elementIndex < static_cast<int>(v.m_floatArray.size())) {
            m_fValue = v.m_floatArray[static_cast<size_t>(m_elementIndex)];
            m_valueEdit->setText(Fmt(m_fValue));
        } else {
            m_valueEdit->clear();
        }
        m_arrayElement = true;
        break;
    case 4:
    case 5:
    case 6:
        // A pointer has no number to show, and its limit fields are left as they are.
        m_valueEdit->clear();
        break;
    default:
        // Types without a case above, such as 1, 7, 9 and 10, are treated as single floating
        // values.
        m_floating = 1;
        m_fMin = v.m_floatMin;
        m_fMax = v.m_floatMax;
        m_fValue = v.m_floatValue;
        m_minEdit->setText(Fmt(m_fMin));
        m_maxEdit->setText(Fmt(m_fMax));
        m_valueEdit->setText(v.m_floatDefaultIsExpression
                                 ? ZtQ(zt::StrPrintf("%.7g (%s)", v.m_floatValue, v.m_floatDefaultExpression.c_str()))
                                 : Fmt(v.m_floatValue));
        break;
    }
    // The edited copies start equal to the loaded ones, so _mCommitValue has limits to clamp to
    // even if neither limit was touched.
    m_editedMin = m_min, m_editedMax = m_max, m_editedValue = m_value;
    m_fEditedMin = m_fMin, m_fEditedMax = m_fMax, m_fEditedValue = m_fValue;
}

QString CControlProperties::_mText(double f, int i) const { return m_floating ? Fmt(f) : Fmt(i); }

void CControlProperties::_mCommitMin() { _mCommitLimit(true); }
void CControlProperties::_mCommitMax() { _mCommitLimit(false); }

// A minimum at or above the maximum (a maximum at or below the minimum) is put back silently.
void CControlProperties::_mCommitLimit(bool minimum)
{
    // Setting the text or moving the focus during a commit can bring control back here; the nested
    // call must do nothing.
    if (m_busy) return;
    m_busy = 1;
    QLineEdit* edit = minimum ? m_minEdit : m_maxEdit;
    bool changed;
    if (m_floating) {
        const double old = minimum ? m_fMin : m_fMax;
        // Text that is not a number counts as the old value, so nothing is reported to the owner.
        double v = ParseDoubleEditText(ZtS(edit->text())).value_or(old);
        // With limits 0 and 10, a minimum of 10 is put back to 0, while 9 is accepted.
        if (minimum ? v >= m_fMax : v <= m_fMin) {
            v = old;
            edit->setText(Fmt(v));
        }
        (minimum ? m_fEditedMin : m_fEditedMax) = v;
        changed = v != old;
    } else {
        const int old = minimum ? m_min : m_max;
        int v = ParseIntText(edit->text()).value_or(old);
        if (minimum ? v >= m_max : v <= m_min) {
            v = old;
            edit->setText(Fmt(v));
        }
        (minimum ? m_editedMin : m_editedMax) = v;
        changed = v != old;
    }
    m_busy = 0;
    if (changed) {
        // The owner's field is written before the message, so the owner finds the new text there
        // when it handles the change.
        ZtSetDlgItemText(m_owner, minimum ? kOwnerMinEditId : kOwnerMaxEditId,
                         minimum ? _mText(m_fEditedMin, m_editedMin) : _mText(m_fEditedMax, m_editedMax));
        ZtSendMessage(m_owner, minimum ? ZTM_PROPS_MIN_CHANGED : ZTM_PROPS_MAX_CHANGED);
        // Reading the variable again shows what the owner made of the new limit, including a value
        // it may have moved.
        _mFillValues();
    }
}

// Unlike a limit, a value out of range is not put back but moved to the nearest limit: with 0 to
// 10, typing 12 shows and sends 10.
void CControlProperties::_mCommitValue()
{
    if (m_busy) return;
    m_busy = 1;
    bool changed;
    if (m_floating) {
        double v = ParseDoubleEditText(ZtS(m_valueEdit->text())).value_or(m_fValue);
        // std::clamp requires the lower bound first. Sorting the two keeps that true even if the
        // variable's limits are stored the wrong way round.
        const double clamped = std::clamp(v, std::min(m_fEditedMin, m_fEditedMax), std::max(m_fEditedMin, m_fEditedMax));
        if (clamped != v) m_valueEdit->setText(Fmt(clamped));
        m_fEditedValue = clamped;
        changed = clamped != m_fValue;
    } else {
        int v = ParseIntText(m_valueEdit->text()).value_or(m_value);
        const int clamped = std::clamp(v, std::min(m_editedMin, m_editedMax), std::max(m_editedMin, m_editedMax));
        if (clamped != v) m_valueEdit->setText(Fmt(clamped));
        m_editedValue = clamped;
        changed = clamped != m_value;
    }
    m_busy = 0;
    if (changed) {
        const QString text = _mText(m_fEditedValue, m_editedValue);
        ZtSetDlgItemText(m_owner, kOwnerValueEditId, text);
        // The message carries only a pointer into this local array, so the owner must copy the
        // text if it wants to keep it after the call.
        const QByteArray utf8 = text.toUtf8();
        ZtSendMessage(m_owner, ZTM_PROPS_VALUE_CHANGED, reinterpret_cast<std::uintptr_t>(utf8.constData()));
    }
}

void CControlProperties::_mCommit(QLineEdit* edit)
{
    if (edit == m_minEdit) _mCommitMin();
    else if (edit == m_maxEdit) _mCommitMax();
    else if (edit == m_valueEdit) _mCommitValue();
}

bool CControlProperties::eventFilter(QObject* watched, QEvent* e)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit)
        return false;
    if (e->type() == QEvent::FocusOut) {
        // The event is not consumed, so the edit still handles its own loss of focus.
        _mCommit(edit);
    } else if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            _mCommit(edit);
            m_busy = 1;   // the focus move below must not commit the field a second time
            focusNextChild();
            m_busy = 0;
            // Consuming Enter keeps QDialog from pressing its default button and closing.
            return true;
        }
    }
    return false;
}

void CControlProperties::_mOpenHelp()
{
    if (!m_pModule)
        return;
    const std::string page = ZtModuleHelpPagePath(m_pModule->mGetXMLFilePath());
    // The file is checked again because it may have gone since the button was shown.
    if (fileExists(page))
        ZtShellOpen(page);
}

// ---- CEditArrayString --------------------------------------------------------------------------------------

CEditArrayString::CEditArrayString(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Dialog"));
    m_edit = new QLineEdit(this);
    ZtSetDlgCtrlID(m_edit, 892);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    ZtSetDlgCtrlID(m_ok, 893);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ZtSetDlgCtrlID(cancel, IDCANCEL);
    // Enter alone ends nothing: only a click on OK or Cancel does.
    m_ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("String value:"), this));
    row->addWidget(m_edit, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addLayout(buttons);
    resize(430, height());
    // textEdited fires only for typing, not for setText, so filling the field in mInitDialog does
    // not enable OK.
    connect(m_edit, &QLineEdit::textEdited, this, [this] { m_ok->setEnabled(true); });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        // m_value changes only here, so Cancel leaves the string that was passed in.
        m_value = m_edit->text();
        done(IDOK);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

void CEditArrayString::mInitDialog()
{
    setWindowTitle(m_title);
    m_edit->setText(m_value);
    // QLineEdit cuts text already in it to the new limit, so a longer initial value is shortened
    // here. 0 leaves the edit's own limit.
    if (m_maxLength > 0)
        m_edit->setMaxLength(m_maxLength);
    // OK stays off until the user types something.
    m_ok->setEnabled(false);
}

int CEditArrayString::exec()
{
    mInitDialog();
    return QDialog::exec();
}

// ---- CEditPopup --------------------------------------------------------------------------------------------

CEditPopup::CEditPopup(QWidget* owner) : QDialog(owner), m_owner(owner)
{
    // A child of the owner, without border, over the value it edits.
    setWindowFlags(Qt::Widget);
    m_edit = new QLineEdit(this);
    ZtSetDlgCtrlID(m_edit, 1609);
    m_edit->setFrame(false);
    m_edit->installEventFilter(this);
    // m_text follows each change, so it is current whenever the popup reports.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& t) { m_text = t; });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { _mReport(); });
}

CEditPopup::~CEditPopup()
{
    // The edit loses its focus while it is destroyed: that must not report from a half-gone popup.
    m_edit->removeEventFilter(this);
    m_edit->disconnect(this);
}

void CEditPopup::mInitDialog()
{
    // The edit's width can be set before this call; the height is fixed. For a width of 88 the
    // popup becomes 90 x 15, which leaves one pixel around the edit.
    const int w = m_edit->width() > 0 ? m_edit->width() : 88;
    m_edit->setGeometry(1, 1, w, 13);
    resize(w + 2, 15);
    m_edit->setText(m_text);
    m_initialText = m_text;
}

bool CEditPopup::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_edit && e->type() == QEvent::FocusOut)
        _mReport();
    else if (watched == m_edit && e->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        // Escape reports just as Enter and focus loss do and does not restore the old text.
        // Returning true keeps QDialog from closing the popup by itself.
        _mReport();
        return true;
    }
    return false;
}

void CEditPopup::_mReport()
{
    // The owner compares the text and deletes the popup (later: this call is still on its stack).
    if (m_reporting)
        return;
    // Handling the message can take the focus from the edit, and that focus loss would report a
    // second time.
    m_reporting = true;
    ZtSendMessage(m_owner, ZTM_EDIT_POPUP_DONE, 0, reinterpret_cast<std::intptr_t>(this));
    m_reporting = false;
}
