/*
 * Gives a tuning control what it shares with the others: the link to its module variable, the tool
 * mode, the label, the context menu and word to the inspector panel about changes. Messages come
 * in through CBaseDialog and end in DefWindowProc here; a command chosen in mRunMenu is sent back
 * to the control as ZTM_COMMAND, so overrides and the parent get their turn. Teardown goes through
 * DestroyWindow, which detaches at once but leaves the deletion for later, and event() holds off
 * messages and timers in between. The menu chooser and the module properties runner are hooks
 * shared by the whole process.
 */
#include "ztapp/tuning/inspectors/tuningctrl.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/services/tuninghost.h"
#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/controlprops.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/dlgminmaxarray.h"
#include "ztapp/tuning/inspectors/inspectorbitmaps.h"
#include "ztapp/tuning/inspectors/logic/panellayout.h"

namespace {

// A function-local static exists from its first use on, so a hook can be installed from other
// static initialisers whatever their order.
ZtMenuChooser& MenuChooser()
{
    static ZtMenuChooser chooser;
    return chooser;
}

ZtModulePropertiesRunner& PropertiesRunner()
{
    static ZtModulePropertiesRunner runner;
    return runner;
}

QAction* AddItem(QMenu* m, const char* text, int id)
{
    QAction* a = m->addAction(QString::fromUtf8(text));
    ZtSetCommandId(a, id);
    return a;
}

}  // namespace

void ZtSetMenuChooser(ZtMenuChooser chooser) { MenuChooser() = std::move(chooser); }

int ZtChooseMenuCommand(QMenu* menu, unsigned menuId, CBaseDialog* owner, const QPoint& at)
{
    // An installed chooser replaces the popup entirely: owner and at go unused and no menu loop is
    // entered.
    if (MenuChooser())
        return MenuChooser()(menu, menuId);
    QAction* a = owner->mTrackPopupMenu(menu, at);
    // A menu closed without a choice gives a null action, reported as command 0.
    return a ? ZtGetCommandId(a) : 0;
}
void ZtSetModulePropertiesRunner(ZtModulePropertiesRunner runner) { PropertiesRunner() = std::move(runner); }

int ZtRunModuleProperties(QWidget* parent, CZtBaseSymbol* instance, const std::string& label,
                          const std::string& instanceName, int toolMode)
{
    if (!instance || !PropertiesRunner())
        return 0;
    return PropertiesRunner()(parent, instance, label, instanceName, toolMode);
}

// The caller has to delete the menu, as mRunMenu does; the parent is only a fallback. An id
// without a case gives an empty menu, not null.
QMenu* ZtLoadInspectorMenu(unsigned menuId, QWidget* parent)
{
    auto* m = new QMenu(parent);
    switch (menuId) {
    case 2013:
        AddItem(m, "Help...", ID_INSPECTOR_HELP);
        AddItem(m, "Module Properties...", ID_MODULE_PROPERTIES);
        break;
    case 2014:
        AddItem(m, "Help...", ID_INSPECTOR_HELP);
        AddItem(m, "Module Properties...", ID_MODULE_PROPERTIES);
        AddItem(m, "Control Properties...", ID_CONTROL_PROPERTIES);
        break;
    case 2015:
        AddItem(m, "Help", ID_INSPECTOR_HELP);
        AddItem(m, "Module Properties...", ID_MODULE_PROPERTIES);
        AddItem(m, "Control Properties...", ID_CONTROL_PROPERTIES);
        m->addSeparator();
        AddItem(m, "View As Text", ID_VIEW_AS_TEXT);
        break;
    case 2016:
        AddItem(m, "Help...", ID_INSPECTOR_HELP);
        AddItem(m, "Module Properties...", ID_MODULE_PROPERTIES);
        AddItem(m, "Control Properties...", ID_CONTROL_PROPERTIES);
        AddItem(m, "Edit array as string...", ID_EDIT_AS_STRING);
        m->addSeparator();
        AddItem(m, "View As Controls", ID_VIEW_AS_CONTROLS);
        AddItem(m, "Load...", ID_ARRAY_LOAD);
        AddItem(m, "Save...", ID_ARRAY_SAVE);
        break;
    default:
        break;
    }
    return m;
}

// Removes the first match only. It must return right after the delete, because the loop runs over
// a list that still holds the deleted pointer. Separators carry no command id and read as 0, so a
// commandId of 0 would take one of them.
bool ZtRemoveMenuItem(QMenu* menu, int commandId)
{
    for (QAction* a : menu->actions())
        if (ZtGetCommandId(a) == commandId) {
            menu->removeAction(a);
            delete a;
            return true;
        }
    return false;
}

// Goes through the whole menu, so several items with the same id change together.
void ZtEnableMenuItem(QMenu* menu, int commandId, bool enable)
{
    for (QAction* a : menu->actions())
        if (ZtGetCommandId(a) == commandId)
            a->setEnabled(enable);
}

// ---- ZtDesignWriteScope --------------------------------------------------------------------------------

ZtDesignWriteScope::ZtDesignWriteScope(int toolMode) : m_active(toolMode != 3)
{
    if (m_active) {
        // Scopes may nest: the inner one saves null and puts null back, and the host returns only
        // when the outer one ends.
        m_saved = g_pTuningHost;
        g_pTuningHost = nullptr;
    }
}

ZtDesignWriteScope::~ZtDesignWriteScope()
{
    if (m_active)
        g_pTuningHost = m_saved;
}

// ---- CTuningCtrl -----------------------------------------------------------------------------------------

CTuningCtrl::CTuningCtrl(unsigned templateId, QWidget* owner) : CBaseDialog(templateId, owner), m_pOwner(owner)
{
    // A control is a child of its panel, not a window of its own.
    setWindowFlags(Qt::Widget);
    ZtRegisterInspectorBitmaps();
    setFont(ZtKitFont());
    mSetFaceColor(ZtGetInspectorLook().face);
    // Until the panel hands it one, the control works in the frame's mode.
    if (g_pFrameServices)
        m_nToolMode = g_pFrameServices->mGetToolMode();
}

// Covers a control deleted without DestroyWindow, for instance by its Qt parent. A variable that
// is still attached must be alive at this point.
CTuningCtrl::~CTuningCtrl() { mDetach(); }

// Leaves m_pVariable alone. mDetach works through that field, so it must point to the same
// variable for the link to be undone.
void CTuningCtrl::mAttach(CModuleVariable* v)
{
    if (v) {
        v->mSetControl(this);
        m_attached = true;
    }
}

void CTuningCtrl::mDetach()
{
    // Another control may have taken the variable over since; its link must not be cut.
    if (m_attached && m_pVariable && m_pVariable->m_control == this)
        m_pVariable->mSetControl(nullptr);
    m_attached = false;
}

void CTuningCtrl::DestroyWindow()
{
    // A repeated call stops here, so the deletion is queued once.
    if (m_destroyed)
        return;
    // Set before hide(), so that event() already treats the control as taken down while it is
    // being hidden.
    m_destroyed = true;
    // Has to come before m_pVariable is cleared, since detaching reads it.
    mDetach();
    m_pVariable = nullptr;   // it may go before this window does
    hide();
    // The control may be inside its own handler (a rebuild it asked for, a box its write opened):
    // deleted once that returned.
    ZtDeleteLater(this);
}

// For example, a variable that is tunable but not design-settable gives false in mode 1 and true
// in mode 3. Other modes and a null variable give false.
bool CTuningCtrl::mEnabledFor(int toolMode, const CModuleVariable* v)
{
    if (!v)
        return false;
    if (toolMode == 1)
        return v->m_designSettable;
    if (toolMode == 3)
        return v->m_tunable;
    return false;
}

CDlgInspector* CTuningCtrl::mParentInspector() const { return qobject_cast<CDlgInspector*>(parentWidget()); }

CDlgInspector* CTuningCtrl::mOwningInspector() const
{
    if (CDlgInspector* p = mParentInspector())
        return p;
    // Looks through one array panel at most: control, array panel, inspector.
    if (auto* array = qobject_cast<CDlgMinMaxArray*>(parentWidget()))
        return qobject_cast<CDlgInspector*>(array->parentWidget());
    return nullptr;
}

bool CTuningCtrl::event(QEvent* e)
{
    // A control taken down answers nothing more: its variable may be gone already.
    if (m_destroyed) {
        if (auto* m = dynamic_cast<ZtMessageEvent*>(e)) {
            m->setResult(0);
            return true;
        }
        // This also stops the hover tick that the base dialog runs every 100 ms.
        if (e->type() == QEvent::Timer)
            return true;
    }
    return CBaseDialog::event(e);
}

bool CTuningCtrl::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    return true;
}

void CTuningCtrl::mMakeLabelButton(const QRect& r)
{
    m_labelButton = new CBmpButton(this);
    ZtSetDlgCtrlID(m_labelButton, 1101);
    m_labelButton->setGeometry(r);
    m_labelButton->mSetFlat(TRUE).mSetNoBorder().mSetNoFocusRect().mSetThemed(FALSE);
    m_labelButton->mSetFaceColors(ZtGetInspectorLook().face, 0);
    // A click on the label takes the focus away from an edit, while the Tab key passes the label
    // by.
    m_labelButton->setFocusPolicy(Qt::ClickFocus);
    QFont f = ZtKitFont();
    f.setBold(true);
    m_labelButton->setFont(f);
}

void CTuningCtrl::mSetLabelText(const std::string& label, const char* units, bool tip)
{
    if (!m_labelButton)
        return;
    const QFontMetrics fm(m_labelButton->font());
    // Measured in the button's own font and width, so both must be set before the text is fitted.
    // Four pixels of the width are kept free.
    const std::string text = FitLabelText(label.c_str(), units && *units ? units : nullptr,
                                          m_labelButton->width() - 4,
                                          [&fm](const std::string& line) { return fm.horizontalAdvance(ZtQ(line)); });
    // The caption's leading empty line keeps a one-line label on the lower line.
    QString shown = ZtQ(text);
    if (shown.startsWith(QLatin1Char('\n')))
        shown.remove(0, 1);
    m_labelButton->setText(shown);
    if (tip) {
        // The tip starts from the full label, not from the fitted text.
        std::string t = label;
        if (m_pVariable && !m_pVariable->m_description.empty())
            t += "\n" + m_pVariable->m_description;
        m_labelButton->mSetToolTipText(ZtQ(t));
    }
}

QLabel* CTuningCtrl::mMakeStatic(int id, const QRect& r, const QString& text, bool centred)
{
    auto* l = new QLabel(text, this);
    if (id)
        ZtSetDlgCtrlID(l, id);
    l->setGeometry(r);
    l->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    return l;
}

QLineEdit* CTuningCtrl::mMakeEdit(int id, const QRect& r, bool visible)
{
    auto* e = new QLineEdit(this);
    ZtSetDlgCtrlID(e, id);
    e->setGeometry(r);
    e->setAlignment(Qt::AlignHCenter);
    e->setFrame(false);
    // An edit hidden explicitly stays hidden when its parent is shown, until someone shows it.
    e->setVisible(visible);
    return e;
}

void CTuningCtrl::mPaintValueEditColours(QLineEdit* edit, bool editing)
{
    if (!edit)
        return;
    QPalette pal = edit->palette();
    const QColor face = ZtColor(ZtGetInspectorLook().face);
    const QColor base = editing ? QApplication::palette().color(QPalette::Base) : face;
    // This sets the colour for all palette groups, so the disabled one has to be set after it. A
    // disabled edit thus keeps the face colour even while editing is true.
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::Disabled, QPalette::Base, face);
    edit->setPalette(pal);
    edit->setFrame(editing);
}

std::intptr_t CTuningCtrl::DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l)
{
    switch (msg) {
    case ZTM_TOOL_MODE:
        OnToolMode(static_cast<int>(w));
        return 0;
    case ZTM_RBUTTONDOWN:
        OnContextMenu(QCursor::pos());
        return 1;
    case ZTM_COMMAND:
        // The low 16 bits hold the command id. IDOK and IDCANCEL come through here too, before the
        // base calls OnOK or OnCancel, and so are offered to the parent.
        switch (static_cast<int>(w & 0xFFFF)) {
        case ID_INSPECTOR_HELP:
            mOpenHelp();
            return 1;
        case ID_CONTROL_PROPERTIES:
            mOpenControlProperties(-1, false);
            return 1;
        default:
            // Commands a control does not handle go on to its parent, as dialogs route them.
            return ZtSendMessage(parentWidget(), msg, w, l);
        }
    default:
        return CBaseDialog::DefWindowProc(msg, w, l);
    }
}

void CTuningCtrl::OnToolMode(int mode)
{
    // Stored first, so an mEnable override that asks for the mode gets the new one. Without a
    // variable the control ends up disabled.
    m_nToolMode = mode;
    mEnable(mEnabledFor(mode, m_pVariable));
    update();
}

void CTuningCtrl::OnContextMenu(const QPoint& globalPos) { mRunMenu(2014, globalPos); }

void CTuningCtrl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        OnContextMenu(e->globalPosition().toPoint());
        // Not passed on, so the press does not also reach the parent.
        return;
    }
    CBaseDialog::mousePressEvent(e);
}

// Deletes the menu in either case, so a menu handed in belongs to this call from then on.
void CTuningCtrl::mRunMenu(unsigned menuId, const QPoint& globalPos, QMenu* menu)
{
    QMenu* m = menu ? menu : ZtLoadInspectorMenu(menuId, this);
    if (ZtSendMessage(parentWidget(), ZTM_HAS_HELP) == 0)
        ZtRemoveMenuItem(m, ID_INSPECTOR_HELP);
    const int command = ZtChooseMenuCommand(m, menuId, this, globalPos);
    // The command id is already copied out, so the menu can go before the command runs.
    delete m;
    if (command)
        mRouteCommand(command);
}

void CTuningCtrl::mRouteCommand(int commandId)
{
    // Sent rather than called directly, so it takes the whole route through event() and
    // WindowProc. After DestroyWindow it is answered with 0 and nothing runs.
    ZtSendMessage(this, ZTM_COMMAND, static_cast<std::uintptr_t>(commandId), 0);
}

void CTuningCtrl::mOpenHelp()
{
    const auto path = reinterpret_cast<const char*>(ZtSendMessage(parentWidget(), ZTM_HELP_PATH));
    if (path && *path)
        ZtShellOpen(path);
}

void CTuningCtrl::mOpenControlProperties(int elementIndex, bool arrayElement)
{
    CControlProperties dlg(this);
    dlg.m_pVariable = m_pVariable;
    dlg.m_pModule = reinterpret_cast<CZtBaseSymbol*>(ZtSendMessage(parentWidget(), ZTM_GET_MODULE));
    dlg.m_elementIndex = elementIndex;
    dlg.m_arrayElement = arrayElement;
    dlg.exec();
}

const char* CTuningCtrl::mGetToolTipText(unsigned controlId)
{
    const QString t = mValueTipText(controlId);
    if (t.isEmpty())
        return nullptr;
    // Kept in a member because the caller gets a bare pointer, which holds until the next call.
    // The limit counts UTF-8 bytes.
    m_tipBuffer = t.toUtf8().left(255);
    return m_tipBuffer.constData();
}

void CTuningCtrl::mPaintSides(QPainter& p, std::initializer_list<QWidget*> underlines, bool openLeft, bool openTop)
{
    if (!ZtGetInspectorLook().drawSides)
        return;
    p.save();
    p.setPen(QPen(ZtColor(ZtGetInspectorLook().tileEdge), 1));
    const int r = width() - 1, b = height() - 1;
    if (!openLeft)
        p.drawLine(0, 0, 0, b);
    p.drawLine(0, b, r, b);
    p.drawLine(r, b, r, 0);
    if (!openTop)
        p.drawLine(r, 0, 0, 0);
    for (QWidget* w : underlines)
        if (w && w->isVisible())
            p.drawLine(0, w->geometry().bottom() + 1, r, w->geometry().bottom() + 1);
    p.restore();
}

void CTuningCtrl::mExchanged(double value, double minimum, double maximum)
{
    const double now[3] = {value, minimum, maximum};
    const bool first = !m_bExchanged;
    bool changed = false;
    // NaN never equals itself, so two NaNs are matched separately; otherwise an unset limit would
    // count as a change at each exchange.
    for (int i = 0; i < 3; ++i)
        if (!(now[i] == m_exchanged[i]) && !(std::isnan(now[i]) && std::isnan(m_exchanged[i])))
            changed = true;
    m_bExchanged = true;
    std::copy(now, now + 3, m_exchanged);
    // With (1, 0, 10) first, nothing is posted; the same values again post nothing, and (2, 0, 10)
    // then marks the layout.
    if (first || !changed)
        return;
    mMarkLayoutModified();
}

void CTuningCtrl::mMarkLayoutModified()
{
    QWidget* target = mOwningInspector();
    if (!target && parentWidget() && qobject_cast<CDlgMinMaxArray*>(parentWidget()))
        target = parentWidget()->parentWidget();
    if (qobject_cast<CDlgInspector*>(target))
        ZtPostMessage(target, ZTM_LAYOUT_MODIFIED);
}

void CTuningCtrl::mNotifyRebuild(bool viaArray, bool post1125)
{
    // Without viaArray, a control inside an array panel finds no inspector here and nothing goes
    // out.
    CDlgInspector* panel = viaArray ? mOwningInspector() : mParentInspector();
    if (!panel)
        return;
    if (post1125)
        ZtPostMessage(panel, ZTM_REBUILD_PENDING);
    else
        ZtSendMessage(panel, ZTM_REBUILD_PENDING);
    // Posted in both cases, because a rebuild may take this control down while its handler is
    // still running.
    ZtPostMessage(panel, ZTM_REBUILD_NOW);
}
