/*
 * Builds the inspector panel of a module instance, sizes it and carries user actions back to the
 * module's symbol. mInit binds the symbol and variable list, and mBuildControls chooses, creates
 * and lays out the controls, measures the content and passes the resulting sizing to
 * _mApplySizing. Placement and frame drags end in _mApplySizing too, so window limits, position
 * and scroll bar are set in one place. Scrolling physically moves the child widgets, which is why
 * layout code first returns to position 0. Controls talk to the panel through messages handled in
 * DefWindowProc, where a rebuild is first marked and then carried out by a second message.
 */
#include "ztapp/tuning/inspectors/dlginspector.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>

#include "platform/services/strutil.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/controlprops.h"
#include "ztapp/uikit/toolframe.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/ctrlmeter.h"
#include "ztapp/tuning/inspectors/ctrlminmaxint.h"
#include "ztapp/tuning/inspectors/ctrlmonitor.h"
#include "ztapp/tuning/inspectors/ctrlpeakhold.h"
#include "ztapp/tuning/inspectors/ctrltoggle.h"
#include "ztapp/tuning/inspectors/ctrltrigger.h"
#include "ztapp/tuning/inspectors/dlgarraytext.h"
#include "ztapp/tuning/inspectors/dlgminmaxarray.h"
#include "ztapp/tuning/inspectors/inspectorbitmaps.h"
#include "ztapp/tuning/inspectors/inspectormsgs.h"
#include "ztapp/tuning/inspectors/tuningctrl.h"

namespace {

// T needs a constructor taking the parent, a Create and an mInit, called in that order. The type
// word and attribute pointers reach into c, which during a panel build lives only until the build
// is over.
template <typename T>
QWidget* Make(QWidget* parent, const ZtControlChoice& c)
{
    auto* w = new T(parent);
    w->Create();
    w->mInit(c.variable, c.typeWord.c_str(), &c.attributes);
    return w;
}

// Right and bottom lie one past the last pixel, unlike QRect::right(): x 10 with width 20 gives a
// right of 30, where QRect::right() is 29. Width() of the result is then the plain width.
ZtRect ToZt(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

// The radio buttons by status value: 0 inactive, 1 active, 2 muted, 3 bypassed.
constexpr int kStatusIds[4] = {CDlgInspector::IDC_INACTIVE, CDlgInspector::IDC_ACTIVE, CDlgInspector::IDC_MUTED,
                               CDlgInspector::IDC_BYPASSED};

}  // namespace

QWidget* ZtCreateTuningControl(const ZtControlChoice& c, QWidget* parent)
{
    switch (c.kind) {
    case ZtCtrlKind::MinMaxInt: return Make<CCtrlMinMaxInt>(parent, c);
    case ZtCtrlKind::MinMaxFloat: return Make<CCtrlMinMaxFloat>(parent, c);
    case ZtCtrlKind::Toggle: return Make<CCtrlToggle>(parent, c);
    case ZtCtrlKind::Trigger: return Make<CCtrlTrigger>(parent, c);
    case ZtCtrlKind::Monitor: return Make<CCtrlMonitor>(parent, c);
    case ZtCtrlKind::Meter: return Make<CCtrlMeter>(parent, c);
    case ZtCtrlKind::MinMaxArray: return Make<CDlgMinMaxArray>(parent, c);
    case ZtCtrlKind::ArrayText: return Make<CDlgArrayText>(parent, c);
    case ZtCtrlKind::PeakHold: return Make<CCtrlPeakHold>(parent, c);
    case ZtCtrlKind::None: break;
    }
    return nullptr;
}

// Controls that have their own DestroyWindow are taken down through it. Another widget is hidden
// first, so that it leaves the panel at once whenever its deletion comes. Null matches no branch
// and is ignored.
void ZtDestroyTuningControl(QWidget* w)
{
    if (auto* c = qobject_cast<CTuningCtrl*>(w))
        c->DestroyWindow();
    else if (auto* a = qobject_cast<CDlgMinMaxArray*>(w))
        a->DestroyWindow();
    else if (w) {
        w->hide();
        ZtDeleteLater(w);
    }
}

// ---- CDlgInspector --------------------------------------------------------------------------------------------

CDlgInspector::CDlgInspector(QWidget* parent) : CBaseDialog(kTemplateId, parent)
{
    ZtRegisterInspectorBitmaps();
    setWindowFlag(Qt::Tool, true);
    setFont(ZtKitFont());
    const ZtInspectorLook& look = ZtGetInspectorLook();
    mSetFaceColor(look.face);
    setWindowTitle(QStringLiteral("Dialog"));

    m_statusLabel = new QLabel(QStringLiteral("Status"), this);
    ZtSetDlgCtrlID(m_statusLabel, IDC_STATUS);
    QFont bold = ZtKitFont();
    bold.setBold(true);
    m_statusLabel->setFont(bold);
    m_statusLabel->setGeometry(10, 6, 64, 14);
    const char* names[4] = {"Inactive", "Active", "Muted", "Bypassed"};
    const int order[4] = {1, 3, 2, 0};   // Active, Bypassed, Muted, Inactive from the top
    for (int k = 0; k < 4; ++k) {
        // k is the row on the panel and s the status value, so m_status stays indexed by status
        // whatever the visual order. Row 1, for example, is status 3, Bypassed, at y = 22 + 16 =
        // 38.
        const int s = order[k];
        m_status[s] = new QRadioButton(QString::fromLatin1(names[s]), this);
        ZtSetDlgCtrlID(m_status[s], kStatusIds[s]);
        m_status[s]->setGeometry(8, 22 + k * 16, 75, 16);
        // clicked is emitted for the user's clicks but not by setChecked, so mRefreshStatus can
        // set a button without writing the status back to the module.
        connect(m_status[s], &QRadioButton::clicked, this, [this, s] { _mSetStatus(s); });
    }
    m_properties = new CBmpButton(this);
    ZtSetDlgCtrlID(m_properties, IDC_PROPERTIES);
    m_properties->setText(QStringLiteral("Properties"));
    m_properties->setGeometry(4, 92, 80, 22);
    m_properties->mSetFaceColors(look.face, 0);
    connect(m_properties, &QPushButton::clicked, this, [this] { OnModuleProperties(); });

    auto* nameLabel = new QLabel(QStringLiteral("Module Instance Name:"), this);
    nameLabel->hide();
    // Hidden, yet still the source of the name: mRenameInstance reads its text, also on closing.
    // Code that changes m_instanceName must keep this text equal to it, or the next close would
    // try a rename.
    m_nameEdit = new QLineEdit(this);
    ZtSetDlgCtrlID(m_nameEdit, IDC_NAME);
    m_nameEdit->hide();
    m_statusCombo = new QComboBox(this);
    ZtSetDlgCtrlID(m_statusCombo, IDC_STATUS_COMBO);
    m_statusCombo->addItems({QStringLiteral("Inactive"), QStringLiteral("Active"), QStringLiteral("Muted"),
                             QStringLiteral("Bypassed")});
    m_statusCombo->hide();
    // activated reports a user's choice only; the setCurrentIndex calls in this class do not come
    // back through it.
    connect(m_statusCombo, &QComboBox::activated, this, [this](int i) { _mSetStatus(i); });

    m_scroll = new QScrollBar(Qt::Horizontal, this);
    m_scroll->hide();
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int v) { _mScrollTo(v); });
    resize(ZtDluX(172), ZtDluY(98));
}

CDlgInspector::~CDlgInspector() { _mDeleteControls(); }

bool CDlgInspector::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    return true;
}

QRadioButton* CDlgInspector::mGetStatusButton(int status) const
{
    return status >= 0 && status < 4 ? m_status[status] : nullptr;
}

void CDlgInspector::_mDeleteControls()
{
    for (QWidget* w : m_controls)
        ZtDestroyTuningControl(w);
    m_controls.clear();
}

void CDlgInspector::_mSetTitle()
{
    setWindowTitle(ZtQ(zt::StrPrintf("%s: %s", m_instanceName.c_str(), m_label.c_str())));
}

void CDlgInspector::mInit(const std::string& instanceName, const std::string& label, CZtBaseSymbol* symbol,
                          CModuleVariableList* variables)
{
    // The old controls go while the old symbol and variable list are still the bound ones.
    _mDeleteControls();
    m_instanceName = instanceName;
    m_label = label;
    m_pSymbol = symbol;
    m_pVariables = variables;
    m_closed = false;
    _mSetTitle();
    m_nameEdit->setText(ZtQ(instanceName));
    mRefreshStatus();
    mBuildControls();
    m_nameEdit->setFocus(Qt::OtherFocusReason);
    m_nameEdit->selectAll();
}

QMargins CDlgInspector::mFrame() const
{
    // Not framed yet (not on show, or just shown): the window manager will frame it as it frames the
    // other tool windows, so that a panel placed by its window size gets its whole content inside the
    // frame.
    const QMargins m = ZtFrameMargins(this);
    return m.isNull() ? ZtToolWindowFrame(parentWidget() ? parentWidget()->window() : nullptr, this) : m;
}

QSize CDlgInspector::mFrameExtra() const
{
    // What a window rectangle has beyond the client area: margins of 8 left, 8 right, 31 top and 8
    // bottom give 16 by 39.
    const QMargins m = mFrame();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

ZtRect CDlgInspector::_mWorkArea() const
{
    ZtRect work;
    // The frame services' answer wins; next comes the screen the panel is on, then the primary
    // screen, and a fixed rectangle if there is no screen at all.
    if (g_pFrameServices && g_pFrameServices->GetWorkArea(&work))
        return work;
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        return ToZt(s->availableGeometry());
    return {0, 0, 1920, 1080};
}

int CDlgInspector::mBuildControls()
{
    ++m_builds;
    const int keepScroll = m_nHScrollPos;
    // The row is laid out from the Properties button's geometry, and scrolling moves that button.
    // At scroll position 120 it stands at x = 4 - 120 = -116, and the new controls would start
    // from there. The old position is kept and offered to the sizing rules below.
    _mScrollTo(0);
    const ZtInspectorLook& look = ZtGetInspectorLook();
    const ZtRect p = ToZt(m_properties->geometry());
    ZtRowLayout row = ZtRowLayout::ForInspector(p, look);
    mDropToolTip();
    _mDeleteControls();
    m_builtFor.clear();
    if (m_pVariables) {
        const std::vector<ZtControlChoice> choices = ZtChooseInspectorControls(*m_pVariables);
        // Recorded from the choices, not from the controls created, because ZTM_REBUILD_PENDING
        // compares it with fresh choices. A choice that yields no control is thus not taken for a
        // change each time.
        m_builtFor = ZtControlShapes(choices);
        for (const ZtControlChoice& c : choices) {
            QWidget* w = ZtCreateTuningControl(c, this);
            if (!w)
                continue;
            const bool array = ZtIsArrayControl(c.kind);
            // The position is asked for before the control is added, and mAdd then gets its real
            // geometry, since the size is known only after creation. Skipping mAdd would leave the
            // row unaware of the space taken.
            w->move(row.mNextX(array), row.mNextY());
            w->show();
            m_controls.push_back(w);
            const QRect g = w->geometry();
            if (array)
                m_lastArrayRect = g;
            row.mAdd(ToZt(g));
        }
    }
    const ZtInspectorContent content = ZtInspectorContentSize(row, p);
    m_nContentWidth = content.width;
    m_nContentHeight = content.height;
    m_bWide = content.wide;
    const QSize f = mFrameExtra();
    const ZtRect current{frameGeometry().x(), frameGeometry().y(), frameGeometry().x() + frameGeometry().width(),
                         frameGeometry().y() + frameGeometry().height()};
    _mApplySizing(ZtSizeInspectorPanel(content, f.width(), f.height(), m_bPlaced, current, _mWorkArea(),
                                       look.scrollBarWidth, keepScroll));
    // The controls are new and need the current mode. Without frame services the last mode the
    // panel was given is used again.
    mSetToolMode(g_pFrameServices ? g_pFrameServices->mGetToolMode() : m_nToolMode);
    return 1;
}

void CDlgInspector::_mApplySizing(const ZtPanelSizing& s)
{
    const ZtInspectorLook& look = ZtGetInspectorLook();
    const QSize f = mFrameExtra();
    // The sizing rules count the frame while resize takes the client area: a window 416 wide with
    // 16 of frame gives a client width of 400.
    const int w = s.window.Width() - f.width(), h = s.window.Height() - f.height();
    // Keeps resizeEvent from taking this resize for a user's drag, which would set m_userSized and
    // come back here through mOnSizing.
    m_sizing = true;
    if (m_bWide) {
        // Limits are set before the resize because Qt clamps a resize to them, and those of the
        // previous content could cut the new size. Content of 900 by 114 with a bar 16 high allows
        // widths from 100 to 900 and heights from 114 to 130.
        setMinimumSize(std::min(100, m_nContentWidth), m_nContentHeight);
        setMaximumSize(m_nContentWidth, m_nContentHeight + look.scrollBarWidth);
    } else {
        setFixedSize(m_nContentWidth, m_nContentHeight);
    }
    resize(w, h);
    // Until the panel has been placed, only its size is applied and its position is left alone.
    if (m_bPlaced)
        ZtMoveFrameTo(this, {s.window.left, s.window.top}, mFrame());
    m_sizing = false;
    if (s.scrollBar) {
        m_scroll->setGeometry(0, h - look.scrollBarWidth, w, look.scrollBarWidth);
        m_scroll->setRange(0, s.scrollMax);
        m_scroll->setSingleStep(ZtScrollLineStep(m_nContentWidth));
        m_scroll->setPageStep(ZtScrollPageStep(m_nContentWidth));
        m_scroll->show();
        m_scroll->raise();
        m_scroll->setValue(s.scrollPos);
        // setValue signals only when the value changes. After a rebuild at position 120 the bar
        // still holds 120 while the content is back at 0, so setValue(120) is silent and this call
        // does the move. If the signal did come, the positions already agree and nothing moves
        // twice.
        _mScrollTo(s.scrollPos);
    } else {
        m_scroll->hide();
        _mScrollTo(0);
    }
}

void CDlgInspector::_mScrollTo(int pos)
{
    // The children move by the difference, so m_nHScrollPos must match where they stand now. Going
    // from 40 to 100 gives dx = -60, a shift to the left.
    const int dx = m_nHScrollPos - pos;
    if (dx == 0)
        return;
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // The scroll bar stays at its place in the client area, and child windows such as an open
        // menu have screen positions that scrolling must not touch.
        if (!w || w == m_scroll || w->isWindow())
            continue;
        w->move(w->x() + dx, w->y());
    }
    m_nHScrollPos = pos;
    update();
}

void CDlgInspector::mPlace(const ZtRect& r)
{
    m_bPlaced = true;
    // Moved and sized before it is shown: a window on the screen that the window manager has not framed
    // yet would take a move as its client area's and land a title bar too high. The sizing rules count
    // the frame it is going to get.
    if (m_userSized) {
        mOnSizing(r);
        show();
        return;
    }
    // Placed by the program: the whole content where the work area allows, whatever size was given
    // (a size stored before the window manager framed the panel lacks the frame).
    const ZtInspectorLook& look = ZtGetInspectorLook();
    const QSize f = mFrameExtra();
    const ZtPanelSizing s = ZtPlaceInspectorPanel({m_nContentWidth, m_nContentHeight, m_bWide}, f.width(), f.height(),
                                                  r, _mWorkArea(), look.scrollBarWidth, m_nHScrollPos);
    _mApplySizing(s);
    show();
    // The stored size is that of the window with its frame, the same measure mOnSizing stores.
    if (m_pSymbol)
        m_pSymbol->mSetInspectorSize(s.window.Width(), s.window.Height());
}

void CDlgInspector::mOnSizing(const ZtRect& r)
{
    const ZtInspectorLook& look = ZtGetInspectorLook();
    const QSize f = mFrameExtra();
    const ZtPanelSizing s = ZtSizingInspectorPanel({m_nContentWidth, m_nContentHeight, m_bWide}, f.width(), f.height(),
                                                   r, _mWorkArea(), look.scrollBarWidth, m_nHScrollPos);
    _mApplySizing(s);
    if (m_pSymbol)
        m_pSymbol->mSetInspectorSize(s.window.Width(), s.window.Height());
    m_bPlaced = true;
}

void CDlgInspector::resizeEvent(QResizeEvent* e)
{
    CBaseDialog::resizeEvent(e);
    // Ignores the panel's own sizing, a narrow panel, whose size is fixed, and events that arrive
    // while it is not shown.
    if (m_sizing || !m_bWide || !isVisible())
        return;
    // The user's drag: the same rules as a placement.
    m_userSized = true;
    const QRect g = frameGeometry();
    mOnSizing({g.x(), g.y(), g.x() + g.width(), g.y() + g.height()});
}

void CDlgInspector::moveEvent(QMoveEvent* e)
{
    CBaseDialog::moveEvent(e);
    // Only moves of a visible panel are stored, so positioning it before it is shown does not
    // overwrite the stored place.
    if (m_pSymbol && isVisible())
        m_pSymbol->mSetInspectorPos(frameGeometry().x(), frameGeometry().y());
}

void CDlgInspector::mSetToolMode(int toolMode)
{
    // The name can be edited in mode 1 alone, the status in modes 1 and 3; in mode 3, for example,
    // the status buttons work while the name is locked.
    m_nameEdit->setEnabled(toolMode == 1);
    const bool statusOn = toolMode == 1 || toolMode == 3;
    m_statusCombo->setEnabled(statusOn);
    for (QRadioButton* b : m_status)
        b->setEnabled(statusOn);
    for (QWidget* c : m_controls)
        ZtSendMessage(c, ZTM_TOOL_MODE, static_cast<std::uintptr_t>(toolMode));
    m_nToolMode = toolMode;
    repaint();
}

void CDlgInspector::mRebuildIfPending()
{
    if (!m_bRebuildPending)
        return;
    // Cleared first, so that a request made during the build stays pending for the next
    // ZTM_REBUILD_NOW.
    m_bRebuildPending = false;
    mBuildControls();
}

int CDlgInspector::mEndControlEditing()
{
    for (QWidget* c : m_controls)
        ZtPostMessage(c, ZTM_END_EDITING, 1);
    // The number of controls asked, not the number that had an edit open.
    return static_cast<int>(m_controls.size());
}

void CDlgInspector::mRefreshStatus()
{
    if (!m_pSymbol)
        return;
    const int s = m_pSymbol->mGetModuleStatus();
    // A status outside 0 to 3 has no button and leaves the display as it was.
    if (s >= 0 && s < 4) {
        m_status[s]->setChecked(true);
        m_statusCombo->setCurrentIndex(s);
    }
}

// The old status has to be compared before the new one is written, since afterwards the two would
// look equal. Choosing the current status again still writes it but does not mark the layout as
// modified.
void CDlgInspector::_mSetStatus(int status)
{
    if (!m_pSymbol || status < 0 || status > 3)
        return;
    // The layout file holds the status: another one is a change its next save writes.
    const bool changes = status != m_pSymbol->mGetModuleStatus();
    {
        // Outside tuning mode the status is the design's only.
        ZtDesignWriteScope scope(m_nToolMode);
        m_pSymbol->mSetModuleStatus(status, false, false);
    }
    m_statusCombo->setCurrentIndex(status);
    if (changes)
        m_pSymbol->mSetModified();
}

bool CDlgInspector::mHasHelpFile() const
{
    if (!m_pSymbol)
        return false;
    const std::string path = ZtModuleHelpPagePath(m_pSymbol->mGetXMLFilePath());
    return !path.empty() && QFileInfo(ZtQ(path)).isFile();
}

const char* CDlgInspector::mGetHelpFilePath()
{
    // Held in a member so that the returned pointer outlives the call; the next call may
    // invalidate it. Without a symbol the result is an empty string, not null.
    m_helpPath = m_pSymbol ? ZtModuleHelpPagePath(m_pSymbol->mGetXMLFilePath()) : std::string();
    return m_helpPath.c_str();
}

void CDlgInspector::OnHelp()
{
    if (mHasHelpFile())
        ZtShellOpen(mGetHelpFilePath());
}

void CDlgInspector::OnModuleProperties()
{
    ZtRunModuleProperties(this, m_pSymbol, m_label, m_instanceName, m_nToolMode);
}

bool CDlgInspector::mRenameInstance()
{
    const std::string text = ZtS(m_nameEdit->text());
    if (!IsValidCIdentifier(text.c_str())) {
        // The old name goes back before the message box opens. Should the box cause a focus loss
        // that leads here again, the text then equals the instance name instead of failing a
        // second time.
        m_nameEdit->setText(ZtQ(m_instanceName));
        AppMessageBox("Not a valid C variable name", MB_OK);
        return false;
    }
    if (text == m_instanceName)
        return true;
    // Without a symbol a changed name counts as refused. m_instanceName and the title follow only
    // after the symbol has accepted the name.
    if (!m_pSymbol || !m_pSymbol->mSetInstanceName(text)) {
        m_nameEdit->setText(ZtQ(m_instanceName));
        AppMessageBox("Instance name already in use, please choose another", MB_OK);
        return false;
    }
    m_instanceName = text;
    _mSetTitle();
    return true;
}

int CDlgInspector::mCountArrayControls() const
{
    int n = 0;
    for (QWidget* c : m_controls)
        n += qobject_cast<CDlgMinMaxArray*>(c) || qobject_cast<CDlgArrayText*>(c) ? 1 : 0;
    return n;
}

bool CDlgInspector::mClose()
{
    // The rename comes first because it is the only step that can refuse; on refusal the controls,
    // the symbol's stored state and the window are still untouched.
    if (!mRenameInstance())
        return false;
    if (m_pSymbol) {
        m_pSymbol->mSetInspectorPos(frameGeometry().x(), frameGeometry().y());
        m_pSymbol->mSetInspectorVisible(false);
    }
    _mDeleteControls();
    // Tells closeEvent that the work is done, and stops DefWindowProc from posting rebuilds for a
    // closed panel. mInit resets it.
    m_closed = true;
    hide();
    return true;
}

void CDlgInspector::OnCancel() { mClose(); }

void CDlgInspector::closeEvent(QCloseEvent* e)
{
    // An ignored close event keeps the window open, which is how a refused name holds the panel on
    // the screen.
    if (m_closed || mClose())
        e->accept();
    else
        e->ignore();
}

std::intptr_t CDlgInspector::DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l)
{
    switch (msg) {
    case ZTM_REBUILD_PENDING:
        m_bRebuildPending = true;
        // The module's values changed; when its variables changed shape as well (the Mixer's gains
        // follow its input count), the rebuild is due now, not only when a control asks for it.
        if (!m_closed && m_pVariables && ZtControlShapes(ZtChooseInspectorControls(*m_pVariables)) != m_builtFor)
            ZtPostMessage(this, ZTM_REBUILD_NOW);
        return 0;
    case ZTM_REBUILD_NOW:
        mRebuildIfPending();
        return 0;
    case ZTM_LAYOUT_MODIFIED:
        if (m_pSymbol)
            m_pSymbol->mSetModified();
        return 0;
    case ZTM_END_EDITING:
        return mEndControlEditing();
    case ZTM_REFRESH_STATUS:
        mRefreshStatus();
        return 0;
    case ZTM_INSTANCE_RENAMED:
        // The name arrives as a pointer in w. A null pointer changes nothing but is still answered
        // with 1. The edit is updated along with the member, so that a later mRenameInstance sees
        // no difference.
        if (const auto* name = reinterpret_cast<const char*>(w)) {
            m_instanceName = name;
            _mSetTitle();
            m_nameEdit->setText(ZtQ(m_instanceName));
        }
        return 1;
    case ZTM_HAS_HELP:
        return mHasHelpFile() ? 1 : 0;
    case ZTM_HELP_PATH:
        return reinterpret_cast<std::intptr_t>(mGetHelpFilePath());
    case ZTM_GET_MODULE:
        return reinterpret_cast<std::intptr_t>(m_pSymbol);
    case ZTM_RBUTTONDOWN:
        _mContextMenu(QCursor::pos());
        return 1;
    case ZTM_COMMAND:
        // Only the low 16 bits carry the command id: 0x0001034C gives 0x034C, which is 844,
        // IDC_PROPERTIES.
        switch (static_cast<int>(w & 0xFFFF)) {
        case IDC_PROPERTIES:
        case ID_MODULE_PROPERTIES:
            OnModuleProperties();
            return 1;
        case ID_INSPECTOR_HELP:
            OnHelp();
            return 1;
        case IDC_RENAME:
            mRenameInstance();
            return 1;
        default:
            return 0;
        }
    default:
        return CBaseDialog::DefWindowProc(msg, w, l);
    }
    (void)l;
}

bool CDlgInspector::PreTranslateMessage(QWidget* target, QEvent* e)
{
    CBaseDialog::PreTranslateMessage(target, e);
    if (target != m_nameEdit)
        return false;
    if (e->type() == QEvent::FocusOut) {
        // The outcome is not needed here: a refused name has already been put back, and the focus
        // change goes on as usual.
        mRenameInstance();
    } else if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            mRenameInstance();
            // Enter is consumed so that it ends with the rename and does not travel on to the
            // dialog.
            return true;
        }
    }
    return false;
}

void CDlgInspector::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        _mContextMenu(e->globalPosition().toPoint());
        return;
    }
    // A left press on the panel itself ends open edits in the controls, as clicking away from a
    // field would.
    if (e->button() == Qt::LeftButton)
        mEndControlEditing();
    CBaseDialog::mousePressEvent(e);
}

void CDlgInspector::_mContextMenu(const QPoint& at)
{
    QMenu* m = ZtLoadInspectorMenu(2013, this);
    if (!mHasHelpFile())
        ZtRemoveMenuItem(m, ID_INSPECTOR_HELP);
    const int command = ZtChooseMenuCommand(m, 2013, this, at);
    // The menu is done with before the command runs, since the command may open a dialog or
    // rebuild the panel. A command of 0 means nothing was chosen.
    delete m;
    if (command)
        ZtSendMessage(this, ZTM_COMMAND, static_cast<std::uintptr_t>(command));
}

void CDlgInspector::paintEvent(QPaintEvent* e)
{
    CBaseDialog::paintEvent(e);
    if (!ZtGetInspectorLook().drawSides)
        return;
    QPainter p(this);
    p.setPen(QPen(ZtColor(ZtGetInspectorLook().tileEdge), 1));
    // Painted shapes do not move with the child widgets, so they are shifted here by hand. The
    // Properties rectangle needs no shift because its geometry has already been scrolled: at
    // position 120 both it and the status box start at x = -116.
    const int dx = -m_nHScrollPos;
    const QRect props = m_properties->geometry();
    p.drawRect(QRect(4 + dx, 4, 80, 84));
    // A one-pixel outline covers one pixel more than the rectangle's width and height. A button at
    // 4, 92 of 80 by 22 is framed by lines at x 3 and 84 and y 91 and 114, just outside it on each
    // side.
    p.drawRect(props.adjusted(-1, -1, 0, 0));
    const int right = m_nContentWidth - 1 + dx, bottom = m_nContentHeight - 1;
    p.drawLine(right, 0, right, bottom);
    p.drawLine(0, bottom, right, bottom);
}
