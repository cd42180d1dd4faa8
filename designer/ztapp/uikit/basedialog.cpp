/*
 * Rebuilds a Windows-style message dialog on top of QDialog. Messages arrive as events; event()
 * unwraps them for WindowProc, and what that does not settle falls to the virtual DefWindowProc,
 * whose result goes back to the sender. Input seen by PreTranslateMessage keeps the cursor
 * position and the hover machine current, and a 100 ms timer lets that machine show or drop the
 * tip. Help mode blocks in a nested event loop with an application-wide filter until a click or
 * Escape ends it. Colours are pushed to child widgets through their palettes, and the optional
 * caption bar is a child button that must exist before its setters have any effect.
 */
#include "ztapp/uikit/basedialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ztapp/uikit/basetooltip.h"
#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/dib.h"
#include "ztapp/uikit/ztmessage.h"

// ---- CBDialog ------------------------------------------------------------------------------------------

bool CBDialog::Create()
{
    if (m_initialized)
        return true;
    // Set before OnInitDialog runs, so a show from inside it does not start the initialisation
    // again. Later calls answer true without running it.
    m_initialized = true;
    return OnInitDialog();
}

// The first show creates the content, so a dialog run with exec() is initialised too, since that
// shows it through here.
void CBDialog::setVisible(bool visible)
{
    if (visible && !m_initialized)
        Create();
    QDialog::setVisible(visible);
}

// ---- menu item records ------------------------------------------------------------------------------------

namespace {

const char* const kCommandIdProperty = "ztCmdId";
const char* const kMenuRecordProperty = "ztMenuItem";
constexpr std::uint32_t kMenuRecordMarker = 0x3064696D;   // "mid0"
constexpr std::uint32_t kMftOwnerDraw = 0x100;
constexpr std::uint32_t kMftSeparator = 0x800;

// What an owner-drawn menu item remembers so that mMakeMenuOwnerDrawn can undo its work. It hangs
// on the action as a property, and the shared pointer frees it when the property is cleared. The
// submenu is only referred to, not owned.
struct MenuItemRecord {
    std::uint32_t marker = kMenuRecordMarker;
    QString text;   // 64 characters
    std::uint32_t type = 0;
    int image = -1;
    QMenu* submenu = nullptr;
    int position = 0;
};

// Null both for an action without the property and for one whose property holds something else,
// because a foreign type converts to an empty pointer. A caller that must tell the two apart has
// to look at the property itself.
std::shared_ptr<MenuItemRecord> RecordOf(const QAction* a)
{
    const QVariant v = a->property(kMenuRecordProperty);
    if (!v.isValid())
        return nullptr;
    auto rec = v.value<std::shared_ptr<MenuItemRecord>>();
    return rec && rec->marker == kMenuRecordMarker ? rec : nullptr;
}

bool IsDescendantOf(const QWidget* w, const QWidget* ancestor)
{
    // The widget itself counts as well; isAncestorOf() alone would answer false for it.
    return w && (w == ancestor || ancestor->isAncestorOf(w));
}

}  // namespace

Q_DECLARE_METATYPE(std::shared_ptr<MenuItemRecord>)

int ZtGetCommandId(const QAction* action)
{
    // An action that never got an id reads as 0, since an unset property converts to 0. Callers
    // therefore take 0 as no command.
    return action ? action->property(kCommandIdProperty).toInt() : 0;
}

void ZtSetCommandId(QAction* action, int id)
{
    if (action)
        action->setProperty(kCommandIdProperty, id);
}

// The pointers are not owned. mMakeMenuOwnerDrawn searches the list before adding, so it does not
// enter a menu twice.
std::vector<QMenu*>& ZtOwnerDrawnMenus()
{
    static std::vector<QMenu*> menus;
    return menus;
}

// ---- help mode filter -------------------------------------------------------------------------------------

class CBaseDialog::HelpFilter : public QObject {
public:
    explicit HelpFilter(CBaseDialog* dialog) : m_dialog(dialog) {}
    bool eventFilter(QObject* watched, QEvent* e) override { return m_dialog->_mHelpEvent(watched, e); }
    // mRunHelpMode waits in this loop and _mHelpEvent quits it.
    QEventLoop loop;

private:
    CBaseDialog* m_dialog;
};

// ---- CBaseDialog -------------------------------------------------------------------------------------------

CBaseDialog::CBaseDialog() : CBDialog() { _mInit(); }

CBaseDialog::CBaseDialog(unsigned templateId, QWidget* parent) : CBDialog(templateId, parent) { _mInit(); }

void CBaseDialog::_mInit()
{
    // Both constructors come through here, before a derived class can set its own colours over
    // these system defaults.
    ZtInstallKitEventWatcher();
    m_menuSelectedTextColor = ZtGetSysColor(ZtSysColor::HighlightText);
    m_menuGreyTextColor = ZtGetSysColor(ZtSysColor::GrayText);
    m_menuTextColor = ZtGetSysColor(ZtSysColor::MenuText);
    m_menuSelectedColor = ZtGetSysColor(ZtSysColor::Highlight);
    m_menuBackgroundColor = ZtGetSysColor(ZtSysColor::Menu);
    m_faceColor = ZtGetSysColor(ZtSysColor::ButtonFace);
    m_altFaceColor = m_faceColor;
    // This point lies outside the client area, so no cursor position inside the window equals it.
    m_hover.mSetRest({-20, -20});
    // Makes Qt fill the background with the Window colour set below.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ZtColor(m_faceColor));
    setPalette(pal);
}

CBaseDialog::~CBaseDialog()
{
    // What the window's destruction does: the caption goes, the hover timer stops, the tip goes.
    delete m_pCaptionButton;
    m_pCaptionButton = nullptr;
    m_captionHeight = 0;
    // Stopped before the tip goes, so no further tick can ask for a new one.
    m_hoverTimer.stop();
    // The tip is constructed without a parent in _mShowToolTip, so this dialog has to delete it.
    delete m_pToolTip;
    m_pToolTip = nullptr;
}

bool CBaseDialog::OnInitDialog()
{
    // Ticks drive OnTimer and with it the hover tips. An override that does not call this base
    // version gets no tips and no initial colours.
    m_hoverTimer.start(100, this);
    m_hoverTimerId = kHoverTimerId;
    // Colours the children that exist by now; those added later are caught by ChildPolished in
    // event().
    mApplyColors();
    return true;
}

// A negative index means no image; mMakeMenuOwnerDrawn loads one only from 0 upwards.
int CBaseDialog::mGetMenuItemImage(unsigned, unsigned, QMenu*) { return -1; }

// Null means the dialog has no text of its own to offer, and _mShowToolTip then shows nothing.
const char* CBaseDialog::mGetToolTipText(unsigned) { return nullptr; }

void CBaseDialog::OnHelpID(unsigned long helpId)
{
    char line[64];
    std::snprintf(line, sizeof line, "CBaseDialog::OnHelpID(%lu)\n", helpId);
    ZtTrace(line);
}

void CBaseDialog::OnInitMenuPopup(QMenu*, unsigned, BOOL) {}

std::intptr_t CBaseDialog::OnEnterMenuLoop(std::uintptr_t, std::intptr_t)
{
    // While this is set, OnTimer does not allow a new tip, and the one on screen is dropped right
    // away. OnExitMenuLoop must follow, or tips stay off.
    g_bMenuLoopActive = 1;
    mDropToolTip();
    return 0;
}

std::intptr_t CBaseDialog::OnExitMenuLoop(std::uintptr_t, std::intptr_t)
{
    g_bMenuLoopActive = 0;
    return 0;
}

std::intptr_t CBaseDialog::OnForwardToParent(std::uintptr_t w, std::intptr_t l)
{
    // A parent of this class forwards in turn, so the message climbs the chain. Whatever nonzero
    // value comes back is reduced to 1.
    return ZtSendMessage(parentWidget(), ZTM_FORWARD_TO_PARENT, w, l) != 0 ? 1 : 0;
}

std::intptr_t CBaseDialog::DefWindowProc(unsigned, std::uintptr_t, std::intptr_t) { return 0; }

// Settles the messages the dialog knows and hands the rest to DefWindowProc. Where w carries an
// address, as in the value and colour queries, a null one is skipped and the answer is still 1.
std::intptr_t CBaseDialog::WindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l)
{
    switch (msg) {
    case ZTM_FORWARD_TO_PARENT:
        return OnForwardToParent(w, l);
    case ZTM_GET_USER_VALUE:
        if (w) *reinterpret_cast<int*>(w) = m_userValue;
        return 1;
    case ZTM_QUERY_THEMED_PARENT:
        return g_bThemesAvailable ? reinterpret_cast<std::intptr_t>(this) : 0;
    case ZTM_CANCEL_CHILD_MODES:
        // findChildren() goes through all levels below this window, not just the direct children.
        // Only a child that answers the query with kZtWantsCancelMode is sent the cancel.
        for (QWidget* child : findChildren<QWidget*>()) {
            if (ZtSendMessage(child, ZTM_WANTS_CANCELMODE) == kZtWantsCancelMode) {
                char line[64];
                std::snprintf(line, sizeof line, "Posting WM_CANCELMODE to 0x%llx\n",
                              static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(child)));
                ZtTrace(line);
                ZtSendMessage(child, ZTM_CANCELMODE);
            }
        }
        return DefWindowProc(msg, w, l);
    case ZTM_GET_ACTIVE:
        return m_active;
    case ZTM_SET_ACTIVE:
        // The tip goes before the active state changes and the caption is redrawn in its new look.
        mHideToolTip();
        m_active = static_cast<int>(w);
        _mRepaintCaption();
        return 1;
    case ZTM_CLIMB_TO_PARENT: {
        const std::intptr_t r = DefWindowProc(msg, w, l);
        QWidget* parent = parentWidget();
        // A result of 0 means this window did nothing with the message, so the parent gets it. It
        // is posted, so the sender sees only this window's result. A top-level dialog or a
        // disabled parent ends the climb.
        if (r == 0 && !m_topLevel && parent && parent->isEnabled())
            ZtPostMessage(parent, msg, w, l);
        return r;
    }
    case ZTM_HIDE_TOOLTIP:
        return mHideToolTip(w, l);
    case ZTM_GET_ALT_FACE_COLOR:
        if (w) *reinterpret_cast<COLORREF*>(w) = m_altFaceColor;
        return 1;
    case ZTM_GET_FACE_COLOR:
        if (w) *reinterpret_cast<COLORREF*>(w) = m_faceColor;
        return 1;
    case ZTM_COMMAND:
        // Only the low 16 bits hold the command id.
        switch (static_cast<int>(w & 0xFFFF)) {
        case ID_HELP:
            mHideToolTip();
            OnHelp();
            return 1;
        case ID_CONTEXT_HELP:
            OnContextHelpCommand();
            return 1;
        case IDCANCEL:
            // DefWindowProc is asked first: a nonzero answer there keeps OnCancel from running.
            // The sender gets 1 either way, and IDOK works alike.
            if (!DefWindowProc(msg, w, l)) OnCancel();
            return 1;
        case IDOK:
            if (!DefWindowProc(msg, w, l)) OnOK();
            return 1;
        default:
            return DefWindowProc(msg, w, l);
        }
    case kSysCommand:
        if ((w & 0xFFFF) == ID_HELP) mHideToolTip();
        OnSysCommand(static_cast<unsigned>(w), l);
        return 1;
    case 0x036A:   // idle
        return OnKickIdle(w, l);
    default:
        return DefWindowProc(msg, w, l);
    }
}

bool CBaseDialog::event(QEvent* e)
{
    // This window and its parents stay while the handler runs, whatever a nested loop in it asks.
    ZtDeleteGuard guard;
    // Toolkit messages end here with their result stored in the event; Qt's own handling does not
    // see them.
    if (auto* m = dynamic_cast<ZtMessageEvent*>(e)) {
        m->setResult(WindowProc(m->msg(), m->wParam(), m->lParam()));
        return true;
    }
    switch (e->type()) {
    case QEvent::ActivationChange: {
        mHideToolTip();
        // A child dialog also has its parent's tip taken down, posted so that it happens after
        // this event.
        if (!m_topLevel && parentWidget())
            ZtPostMessage(parentWidget(), ZTM_HIDE_TOOLTIP);
        const int active = isActiveWindow() ? 1 : 0;
        m_active = active;
        mOnActiveChanged(active);
        _mRepaintCaption();
        if (!active)
            mHideToolTip();
        break;
    }
    // Sent once the child is fully constructed, so its real class can be told when the colours are
    // chosen.
    case QEvent::ChildPolished:
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
            _mApplyColorsTo(child);
        break;
    default:
        break;
    }
    return CBDialog::event(e);
}

// ---- colours ----------------------------------------------------------------------------------------------

void CBaseDialog::_mApplyColorsTo(QWidget* w)
{
    // The caption bar has its own active and inactive colours, set in mShowCaption.
    if (!w || w == m_pCaptionButton)
        return;
    QPalette pal = w->palette();
    // Tables and trees are item views but not list views, so they fall through to the last branch
    // and keep their colours.
    if (qobject_cast<QAbstractItemView*>(w) && (qobject_cast<QListView*>(w) || qobject_cast<QListWidget*>(w))) {
        pal.setColor(QPalette::Base, ZtColor(m_listColor));
    } else if (qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w)) {
        pal.setColor(QPalette::Window, ZtColor(m_faceColor));
        pal.setColor(QPalette::WindowText, ZtColor(m_staticTextColor));
    } else if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QScrollBar*>(w)) {
        pal.setColor(QPalette::Button, ZtColor(m_faceColor));
        pal.setColor(QPalette::Window, ZtColor(m_faceColor));
    } else {
        return;   // edits and everything else keep their own colours
    }
    w->setPalette(pal);
}

void CBaseDialog::mApplyColors()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ZtColor(m_faceColor));
    setPalette(pal);
    // Sized and then cleared just to reserve room; the walk starts from an empty stack.
    std::vector<QWidget*> stack(children().size());
    stack.clear();
    for (QObject* o : children())
        if (auto* w = qobject_cast<QWidget*>(o)) stack.push_back(w);
    // Goes depth first with its own stack instead of recursion. Skipping a nested dialog or a
    // separate window also skips everything below it.
    while (!stack.empty()) {
        QWidget* w = stack.back();
        stack.pop_back();
        if (dynamic_cast<CBaseDialog*>(w) || w->isWindow())
            continue;   // a nested dialog colours itself
        _mApplyColorsTo(w);
        for (QObject* o : w->children())
            if (auto* c = qobject_cast<QWidget*>(o)) stack.push_back(c);
    }
    update();
}

// Recolours the whole child tree. The alternate face colour is left as it was, so
// ZTM_GET_ALT_FACE_COLOR goes on answering with the earlier one.
void CBaseDialog::mSetFaceColor(COLORREF c)
{
    m_faceColor = c;
    mApplyColors();
}

void CBaseDialog::mSetStaticTextColor(COLORREF c)
{
    m_staticTextColor = c;
    mApplyColors();
}

void CBaseDialog::mSetListColor(COLORREF c)
{
    m_listColor = c;
    mApplyColors();
}

void CBaseDialog::mSetFrame(BOOL sides, COLORREF color)
{
    m_frameSides = sides;
    m_frameColor = color;
    update();
}

void CBaseDialog::paintEvent(QPaintEvent* e)
{
    // The base paints first, so the frame lines lie on top.
    CBDialog::paintEvent(e);
    if (!m_frameSides)
        return;
    QPainter p(this);
    p.setPen(ZtColor(m_frameColor));
    // The last pixel column and row: 99 and 39 for a window of 100 by 40.
    const int r = width() - 1, b = height() - 1;
    // Left edge down, bottom edge along, right edge up; the top edge stays open.
    p.drawLine(0, 0, 0, b);
    p.drawLine(0, b, r, b);
    p.drawLine(r, b, r, 0);
}

// ---- hover tips -------------------------------------------------------------------------------------------

void CBaseDialog::timerEvent(QTimerEvent* e)
{
    // Qt picks the timer's real id, so it is translated into the fixed one that OnTimer compares
    // with.
    if (e->timerId() == m_hoverTimer.timerId())
        OnTimer(kHoverTimerId);
    else
        CBDialog::timerEvent(e);
}

// Finds the control id that answers for a widget by climbing from it until an ancestor has a
// usable id. A widget without an id inside a group box with id 7 gives 7. Null, the dialog itself
// and a hidden widget give 0.
unsigned CBaseDialog::MapClientArea(QWidget* window) const
{
    if (!window || window == this || !window->isVisible())
        return 0;
    for (QWidget* w = window; w; w = w->parentWidget()) {
        int id = ZtGetDlgCtrlID(w);
        // An edit inside a combo box answers for the combo box.
        if (auto* combo = qobject_cast<QComboBox*>(w->parentWidget()))
            id = ZtGetDlgCtrlID(combo);
        if (id != 0 && id != -1)
            return static_cast<unsigned>(id);
        // Stops at the dialog's direct child, so the dialog's own id is never taken for a
        // control's.
        if (w->isWindow() || w->parentWidget() == this)
            break;
    }
    return 0;
}

// One hover tick: gathers what the window looks like now, lets the hover machine decide, and
// carries out its answer. The machine holds the timing and state; this method only creates and
// deletes tips.
void CBaseDialog::OnTimer(int id)
{
    if (id != kHoverTimerId)
        return;
    CHoverMachine::TickInput in;
    in.visible = isVisible();
    in.helpMode = m_helpMode != 0;
    in.tipExpired = m_pToolTip && m_pToolTip->mIsExpired();
    if (in.visible && !in.helpMode) {
        const QPoint now = QCursor::pos();
        const QPoint nowClient = mapFromGlobal(now);
        bool overUs = false;
        // widgetAt() gives whatever is on top at the cursor, so the climb fails when another
        // window covers this one there.
        for (QWidget* w = QApplication::widgetAt(now); w; w = w->parentWidget())
            if (w == this) {
                overUs = true;
                break;
            }
        const QRect client = rect();
        // Both the last recorded position and the live one must lie inside, because the cursor can
        // leave the window without a move event reaching it.
        in.mayShow = !g_bMenuLoopActive && isEnabled() && g_bAppActive && overUs && client.contains(m_cursorPos) &&
                     client.contains(nowClient);
    }
    m_hover.mSetCursor({m_cursorPos.x(), m_cursorPos.y()});
    switch (m_hover.mTick(in)) {
    case CHoverMachine::Action::Drop:
        delete m_pToolTip;
        m_pToolTip = nullptr;
        break;
    case CHoverMachine::Action::Show: {
        const unsigned controlId = m_hover.mGetTipControl();
        QWidget* control = ZtGetDlgItem(this, static_cast<int>(controlId));
        // The control may have been hidden or removed since the machine chose it. The result is
        // reported back so that the machine's state matches whether a tip really exists.
        const bool shown = control && control->isVisible() && _mShowToolTip(controlId, control);
        m_hover.mShowResult(shown);
        break;
    }
    case CHoverMachine::Action::None:
        break;
    }
}

// Looks for the text in order: the control's own reply, the string resource, then mGetToolTipText.
// Each early return leaves a tip already on screen untouched.
BOOL CBaseDialog::_mShowToolTip(unsigned controlId, QWidget* control)
{
    if (controlId == 0 || !CBaseTooltip::mMayShowFor(this))
        return FALSE;
    // The control may write its text here and return a pointer to it, so the buffer has to outlive
    // the copy into text.
    char buffer[kZtTipBufferSize];
    buffer[0] = 0;
    const QPoint screen = mapToGlobal(m_cursorPos);
    QString text;
    unsigned stringId = controlId;
    const std::intptr_t reply = ZtSendMessage(control, ZTM_GET_TOOLTIP_TEXT, reinterpret_cast<std::uintptr_t>(buffer),
                                              ZtPackTipPoint(screen.x(), screen.y()));
    // The control refuses a tip, so the fallbacks below are not tried either.
    if (reply == kZtTipNone)
        return FALSE;
    if (ZtIsTipStringReply(reply))
        stringId = static_cast<unsigned>(reply - kZtTipStringBase);
    else if (reply != 0)
        text = QString::fromUtf8(reinterpret_cast<const char*>(reply));
    if (text.isEmpty())
        text = ZtLoadString(stringId).left(int(kZtTipBufferSize) - 1);
    if (text.isEmpty()) {
        const char* own = mGetToolTipText(controlId);
        if (!own)
            return FALSE;
        text = QString::fromUtf8(own);
    }
    auto* tip = new CBaseTooltip;
    // Placed 20 pixels below the cursor: a cursor at (30, 40) puts the tip at (30, 60) in client
    // terms.
    const QPoint anchor = mapToGlobal(m_cursorPos + QPoint(0, 20));
    tip->mCreate(nullptr, this, text, QRect(anchor, QSize(0, 0)), m_tipBackground,
                 static_cast<unsigned char>(m_tipFontSize), nullptr);
    // The old tip goes only once its successor has been created.
    delete m_pToolTip;
    m_pToolTip = tip;
    return TRUE;
}

std::intptr_t CBaseDialog::mHideToolTip(std::uintptr_t, std::intptr_t)
{
    // The hover machine decides whether there is anything to take down; the answer is 1 in both
    // cases, as the message handler expects.
    if (m_hover.mHide()) {
        delete m_pToolTip;
        m_pToolTip = nullptr;
        // Released only when this dialog holds the grab, so another widget's grab is left alone.
        if (QWidget::mouseGrabber() == this)
            releaseMouse();
    }
    return 1;
}

// Like mHideToolTip but through the machine's mDrop, which is the way taken when a menu opens.
void CBaseDialog::mDropToolTip()
{
    if (m_hover.mDrop()) {
        delete m_pToolTip;
        m_pToolTip = nullptr;
        if (QWidget::mouseGrabber() == this)
            releaseMouse();
    }
}

void CBaseDialog::_mHideTipAndPause() { mHideToolTip(); }

// Watches input on its way to the dialog or its children and never consumes it: the result is
// false on all paths.
bool CBaseDialog::PreTranslateMessage(QWidget* target, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        mHideToolTip();
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        mHideToolTip();
        m_mouseButtons = 0;
        // A focus change ends a caption drag, since the release that would normally end it may go
        // elsewhere.
        if (m_dragging) {
            if (m_pCaptionButton && QWidget::mouseGrabber() == m_pCaptionButton)
                m_pCaptionButton->releaseMouse();
            m_dragging = 0;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::Wheel: {
        // The wheel test comes first, so a wheel event is never read as a mouse button event.
        const bool button = e->type() == QEvent::Wheel ||
                            (static_cast<QMouseEvent*>(e)->button() & (Qt::LeftButton | Qt::RightButton));
        // Posted, so the press itself is handled before the tip disappears.
        if (button && m_pToolTip && !m_pToolTip->mIsExpired())
            ZtPostMessage(this, ZTM_HIDE_TOOLTIP);
        if (m_pCaptionButton && target == m_pCaptionButton && isWindow()) {
            // A caption drag starts on a press of the caption; the window itself does not move.
            auto* me = static_cast<QMouseEvent*>(e);
            // Wheel events get this far too, so the type is tested before the event is used as a
            // mouse event.
            if (e->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
                const QPoint p = mapFromGlobal(me->globalPosition().toPoint());
                OnLButtonDown(p);
                // A press in the very first column or row does not start a drag: (0, 5) does not,
                // (3, 5) does.
                if (p.x() != 0 && p.y() != 0) m_dragging = 1;
            }
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragging) m_dragging = 0;
        break;
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        // Mapped from the global position because the event may belong to a child with its own
        // coordinates. OnTimer and _mShowToolTip work from this value.
        m_cursorPos = mapFromGlobal(me->globalPosition().toPoint());
        const Qt::MouseButtons held = QGuiApplication::mouseButtons();
        // Left counts 1 and right 2, so both held give 3.
        m_mouseButtons = (held & Qt::LeftButton ? 1 : 0) | (held & Qt::RightButton ? 2 : 0);
        QWidget* child = childAt(m_cursorPos);
        // Over an empty part of the dialog there is no child, and the control id passed is 0.
        const bool hide = m_hover.mMouseMove({m_cursorPos.x(), m_cursorPos.y()}, m_mouseButtons != 0, child != nullptr,
                                             child ? MapClientArea(child) : 0, m_helpMode != 0);
        if (hide)
            ZtPostMessage(this, ZTM_HIDE_TOOLTIP);
        break;
    }
    default:
        break;
    }
    return false;
}

// Kept in screen coordinates, which do not depend on where the window stands.
void CBaseDialog::OnLButtonDown(const QPoint& clientPos) { m_dragStart = mapToGlobal(clientPos); }

void CBaseDialog::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonDown(e->position().toPoint());
    CBDialog::mousePressEvent(e);
}

void CBaseDialog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1) {
        // F1 ends here and is not offered to the base class as an ordinary key.
        OnHelpKey();
        return;
    }
    CBDialog::keyPressEvent(e);
}

// ---- context help -----------------------------------------------------------------------------------------

void CBaseDialog::OnContextHelpCommand() { ZtSendMessage(this, kSysCommand, kScContextHelp, 0); }

// Goes through the command route, so WindowProc hides the tip before it calls OnHelp.
void CBaseDialog::OnHelpKey() { ZtSendMessage(this, ZTM_COMMAND, ID_HELP, 0); }

void CBaseDialog::OnSysCommand(unsigned id, std::intptr_t)
{
    // The low four bits of a system command are reserved by Windows and must be masked off before
    // comparing.
    if ((id & 0xFFF0) == kScContextHelp && !m_helpMode)
        mRunHelpMode();
}

BOOL CBaseDialog::mCanEnterHelpMode()
{
    if (m_helpMode)
        return FALSE;
    m_helpCursorLoaded = true;   // the style's help cursor always exists
    return m_helpCursorLoaded ? TRUE : FALSE;
}

// Blocks until the user has picked something or given up, then reports the topic to OnHelpID.
// Returns the help id, or 0 when nothing was chosen or help mode is already running.
unsigned long CBaseDialog::mRunHelpMode()
{
    if (!mCanEnterHelpMode())
        return 0;
    m_helpMode = 1;
    m_helpId = 0;
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
    auto filter = std::make_unique<HelpFilter>(this);
    m_helpFilter = filter.get();
    qApp->installEventFilter(m_helpFilter);
    // Tested again because quit() has no effect on a loop that is not yet running: had help mode
    // ended before this point, the loop would wait for an end already past.
    if (m_helpMode)
        m_helpFilter->loop.exec();
    // Filter, cursor and mode are all undone before OnHelpID, so whatever that opens gets normal
    // input.
    qApp->removeEventFilter(m_helpFilter);
    m_helpFilter = nullptr;
    QApplication::restoreOverrideCursor();
    m_helpMode = 0;
    // Copied, because OnHelpID may run code that starts help mode again and overwrites the member.
    const unsigned long id = m_helpId;
    if (id != 0 && id != static_cast<unsigned long>(-1))
        OnHelpID(id);
    // A control can answer the help query with -1 to say it has no topic; callers see that as 0.
    return id == static_cast<unsigned long>(-1) ? 0 : id;
}

// Sees the application's events during help mode. True swallows an event, so a click that picks a
// help topic does not also press the button under it.
bool CBaseDialog::_mHelpEvent(QObject*, QEvent* e)
{
    // The event that ends help mode is swallowed as well.
    auto end = [&]() {
        m_helpMode = 0;
        if (m_helpFilter) m_helpFilter->loop.quit();
        return true;
    };
    switch (e->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
            return end();
        return false;   // other keys work as usual
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel: {
        QPoint global;
        if (e->type() == QEvent::Wheel) global = static_cast<QWheelEvent*>(e)->globalPosition().toPoint();
        else global = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        // The window under the point: the child of the dialog there, and the child of that.
        QWidget* at = QApplication::widgetAt(global);
        const bool descendant = IsDescendantOf(at, this);
        const bool press = e->type() == QEvent::MouseButtonPress;
        const Qt::MouseButton button = press ? static_cast<QMouseEvent*>(e)->button() : Qt::NoButton;
        // Outside the dialog a left or right press ends the mode with m_helpId still 0; moves,
        // releases and the wheel are just swallowed.
        if (!descendant) {
            if (press && (button == Qt::LeftButton || button == Qt::RightButton))
                return end();
            return true;
        }
        if (!press)
            return true;
        if (button != Qt::LeftButton)
            return end();   // a right click ends help mode without a choice
        const QPoint client = mapFromGlobal(global);
        m_cursorPos = client;
        // The hover machine is moved to the click and blocked.
        m_hover.mSetCursor({client.x(), client.y()});
        m_hover.mSetRest({client.x(), client.y()});
        m_hover.mBlock();
        QWidget* window = childAt(client);
        unsigned long id = MapClientArea(window);
        char line[96];
        std::snprintf(line, sizeof line, "CBaseDialog::ProcessHelpMsg: MapClientArea: nContext=%lu\n", id);
        ZtTrace(line);
        // The control can refine the topic: with id 1101 and a reply of 42 the topic is 42, while
        // a reply of 0 keeps 1101. A click on bare dialog surface has no window and stays at 0.
        if (id != 0 && window) {
            const QPoint local = window->mapFromGlobal(global);
            const std::intptr_t r = ZtSendMessage(window, ZTM_GET_HELP_ID, 0, ZtPackPoint(local.x(), local.y()));
            if (r != 0) id = static_cast<unsigned long>(r);
        }
        m_helpId = id;
        return end();
    }
    default:
        return false;
    }
}

// ---- menus ------------------------------------------------------------------------------------------------

void CBaseDialog::mMakeMenuOwnerDrawn(QMenu* menu, BOOL on)
{
    if (!menu)
        return;
    int position = 0;
    for (QAction* a : menu->actions()) {
        const int id = ZtGetCommandId(a);
        // Counted for skipped items too, so the position matches the item's real place in the
        // menu.
        const int pos = position++;
        if (id >= 57616 && id <= 57631)
            continue;   // recent-file items stay as they are
        auto rec = RecordOf(a);
        // RecordOf gives null here although the property is set, so the data is not this class's
        // and must stay.
        if (!rec && a->property(kMenuRecordProperty).isValid())
            continue;   // someone else's item data
        if (on) {
            if (rec && (rec->type & kMftOwnerDraw))
                continue;
            if (!rec) {
                rec = std::make_shared<MenuItemRecord>();
                rec->type = (a->isSeparator() ? kMftSeparator : 0) | kMftOwnerDraw;
                rec->submenu = a->menu();
                // An item that opens a submenu is asked about with id 0, so the override has to
                // recognise it by its position.
                rec->image = mGetMenuItemImage(a->menu() ? 0u : static_cast<unsigned>(id), static_cast<unsigned>(pos), menu);
                rec->position = pos;
                a->setProperty(kMenuRecordProperty, QVariant::fromValue(rec));
            }
            rec->type |= kMftOwnerDraw;
            rec->text = a->text().left(64);
            if (rec->image >= 0) {
                CDIB dib;
                if (SUCCEEDED(dib.mLoadFromResource(static_cast<unsigned>(rec->image))))
                    a->setIcon(QIcon(QPixmap::fromImage(ZtTransparentImage(dib.mGetImage()))));
            }
            auto& menus = ZtOwnerDrawnMenus();
            if (std::find(menus.begin(), menus.end(), menu) == menus.end())
                menus.push_back(menu);
        } else if (rec && (rec->type & kMftOwnerDraw)) {
            // Puts back the remembered text and clears the record. A second call to turn it off
            // then finds nothing to do, and turning it on again builds a new record.
            a->setText(rec->text.left(256));
            a->setIcon(QIcon());
            a->setProperty(kMenuRecordProperty, QVariant());
        }
    }
}

QAction* CBaseDialog::mTrackPopupMenu(QMenu* menu, const QPoint& screenPos)
{
    if (!menu)
        return nullptr;
    // The enter and exit calls must enclose exec(), which blocks until the menu closes; they keep
    // tips away meanwhile. OnInitMenuPopup runs before the menu is visible, so an override can
    // still change its items.
    OnEnterMenuLoop(0, 0);
    OnInitMenuPopup(menu, 0, FALSE);
    QAction* chosen = menu->exec(screenPos);
    OnExitMenuLoop(0, 0);
    return chosen;
}

// ---- caption bar ------------------------------------------------------------------------------------------

void CBaseDialog::_mRepaintCaption()
{
    // Without a caption there is nothing to update, so callers need not check.
    if (m_pCaptionButton) {
        m_pCaptionButton->mSetInactive(m_active == 0);
        m_pCaptionButton->update();
    }
}

void CBaseDialog::mShowCaption(unsigned char height, const char* text, COLORREF captionColor, COLORREF inactiveColor,
                               unsigned closeGlyph, unsigned helpGlyph, BOOL textMode)
{
    // With the height unchanged, the other arguments are ignored; a new text goes through
    // mSetCaptionText instead.
    if (height == m_captionHeight)
        return;
    m_captionHeight = height;
    // A height of 0 takes the caption away, and the setters below then do nothing until it is
    // shown again.
    if (height == 0) {
        delete m_pCaptionButton;
        m_pCaptionButton = nullptr;
        return;
    }
    // A colour of 0 keeps the present one, so black cannot be chosen through these arguments.
    if (captionColor) m_captionColor = captionColor;
    if (inactiveColor) m_inactiveCaptionColor = inactiveColor;
    // Text, glyphs and colours are given to the button only when it is created; a later call with
    // another height just resizes it.
    if (!m_pCaptionButton) {
        m_pCaptionButton = new CBmpButton(this);
        m_pCaptionButton->mSetFlat(TRUE).mSetCaptionMode(TRUE).mSetTextFormat(ZT_DT_LEFT);
        (void)textMode;
        m_pCaptionButton->mSetBitmaps(0, closeGlyph, helpGlyph);
        m_pCaptionButton->mSetFaceColors(m_captionColor, m_inactiveCaptionColor);
        m_pCaptionButton->setText(QString::fromUtf8(text ? text : ""));
        m_pCaptionButton->setFocusPolicy(Qt::NoFocus);
        ZtSetDlgCtrlID(m_pCaptionButton, kCaptionButtonId);
    }
    m_pCaptionButton->setGeometry(0, 0, width(), height);
    m_pCaptionButton->show();
    // Keeps the caption above siblings that were created after it.
    m_pCaptionButton->raise();
    // Its close box sends Cancel, its help box context help, to this dialog.
    _mRepaintCaption();
    update();
}

void CBaseDialog::mSetCaptionText(const char* text)
{
    // As in the other caption setters, mShowCaption has to come first; without a caption the text
    // is not remembered.
    if (!m_pCaptionButton) return;
    m_pCaptionButton->setText(QString::fromUtf8(text ? text : ""));
    _mRepaintCaption();
}

void CBaseDialog::mSetCaptionLabel(const char* text)
{
    if (!m_pCaptionButton) return;
    m_pCaptionButton->mSetCaptionText(text);
    _mRepaintCaption();
}

void CBaseDialog::mShowCaptionClose(BOOL show)
{
    if (!m_pCaptionButton) return;
    m_pCaptionButton->mShowCloseBox(show);
    _mRepaintCaption();
}

void CBaseDialog::mShowCaptionHelp(BOOL show)
{
    if (!m_pCaptionButton) return;
    m_pCaptionButton->mShowHelpBox(show);
    _mRepaintCaption();
}

void CBaseDialog::mSetCaptionTextOffset(unsigned char pixels)
{
    if (!m_pCaptionButton) return;
    m_pCaptionButton->mSetTextOffsetX(pixels);
    _mRepaintCaption();
}

void CBaseDialog::mSetCaptionFont(int tenthsOfPoint, const char* face, int weight)
{
    if (!m_pCaptionButton) return;
    m_captionFont = ZtKitFont(tenthsOfPoint, face);
    // Rounded down to tens and held between 100 and 900: 455 becomes 450, 50 becomes 100 and 1000
    // becomes 900.
    m_captionFont.setWeight(static_cast<QFont::Weight>(std::clamp(weight / 10 * 10, 100, 900)));
    m_pCaptionButton->setFont(m_captionFont);
    _mRepaintCaption();
}

void CBaseDialog::mSetCaptionButton(unsigned commandId, unsigned width, const char* text, COLORREF color,
                                    COLORREF inactiveColor)
{
    if (!m_pCaptionButton) return;
    // Unlike in mShowCaption, a colour of 0 is handed on as it is.
    m_pCaptionButton->mSetLabel(commandId, width, text, color, inactiveColor, TRUE);
    _mRepaintCaption();
}

void CBaseDialog::mShowCaptionButton(BOOL show)
{
    if (!m_pCaptionButton) return;
    m_pCaptionButton->mShowLabel(show);
    _mRepaintCaption();
}
