/*
 * Turns mouse, key, menu, drop and timer input on the layout view into edits of the attached
 * model. An undoable edit is made directly under an InsideScope, and then a command describing the
 * finished change goes to _mPush(). Model events other than "changed" that arrive while m_inside
 * is zero count as foreign changes and clear the undo history, so an edit made outside the scope
 * would lose it. Moving, band selection and wiring share m_drag, m_wiring and the hot pin; they
 * draw a preview and touch the model when the gesture ends. Components are remembered by id across
 * events and looked up again before use.
 */
#include "ztapp/shell/editor/rwlayoutcontroller.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/services/frameservices.h"
#include "platform/services/outputwnd.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/editor/dlgcableprop.h"
#include "ztapp/shell/editor/dlglayoutsize.h"
#include "ztapp/shell/editor/moduleproperties.h"
#include "ztapp/shell/editor/logic/rwlayoutdlgrules.h"
#include "ztapp/shell/editor/logic/rwlayouthit.h"
#include "ztapp/shell/editor/rwlayoutviewport.h"
#include "ztapp/uikit/basetooltip.h"
#include "ztapp/uikit/controlprops.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/shell/view/rwlayoutscene.h"

// Set by the constructor to the newest controller; the destructor clears it if it still points to
// the one going away.
CRWLayoutController* g_pLayoutController = nullptr;
// Set while the context menu is built and used up by _mHelp(). The instance may be gone by then,
// so _mHelp() first compares the bare address with the modules on the layout.
CZtBaseSymbol* g_pHelpModule = nullptr;

using zt::diagram::Component;
using zt::diagram::Point;
using zt::diagram::Rect;

namespace {

// The static cast rests on the ZtIsModuleInstance() check alone; other components give null.
CZtBaseSymbol* AsModule(Component* c) { return ZtIsModuleInstance(c) ? static_cast<CZtBaseSymbol*>(c) : nullptr; }

// The box of a module instance (its body, without the name label and pins); other components' bounds.
Rect BoxOf(Component* c)
{
    // Alignment works with these boxes, so a long name label does not push a module out of line.
    // An instance without a body falls through to its full bounds.
    if (CZtBaseSymbol* s = AsModule(c))
        if (zt::diagram::TextComponent* body = s->mGetBodyComponent())
            return body->GetModelBounds();
    return c->GetModelBounds();
}

// Components this program copied, kept on the clipboard in the blocks they were written in: a paste here
// reads them where they lie, and another program asking for them gets them in one piece made then (the
// copy of a whole large layout runs to tens of megabytes).
class CLayoutClipData : public QMimeData {
public:
    // Takes the blocks over by move, so copying does not build a second image of the data.
    explicit CLayoutClipData(zt::archive::ArchiveBytes data) : m_data(std::move(data)) {}
    const zt::archive::ArchiveBytes& mData() const { return m_data; }
    // hasFormat(), formats() and retrieveData() must agree on this one type, or a program would be
    // offered data it cannot fetch.
    bool hasFormat(const QString& mimeType) const override { return mimeType == QLatin1String(kZtLayoutMimeType); }
    QStringList formats() const override { return {QString::fromLatin1(kZtLayoutMimeType)}; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override
    {
        if (!hasFormat(mimeType))
            return {};
        QByteArray bytes;
        // Reserving the total size first keeps the array from growing and copying itself block by
        // block.
        bytes.reserve(static_cast<qsizetype>(m_data.size()));
        for (const std::vector<std::uint8_t>& block : m_data.Blocks())
            bytes.append(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()));
        return bytes;
    }

private:
    zt::archive::ArchiveBytes m_data;
};

// The connection cursors: a wire may end here (230), it may not (231).
QCursor ConnectCursor(bool allowed)
{
    // The sign is centred on the hot spot: the circle runs from 2.5 to 13.5 and both strokes of
    // the plus cross at (8,8), the point given to QCursor below.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (allowed) {
        p.setPen(QPen(QColor(20, 110, 40), 1.5));
        p.setBrush(QColor(70, 200, 90));
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(8, 5), QPointF(8, 11));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
    } else {
        p.setPen(QPen(QColor(190, 30, 30), 2));
        p.setBrush(QColor(255, 235, 235));
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.drawLine(QPointF(4.5, 11.5), QPointF(11.5, 4.5));
    }
    // Ends painting before the pixmap is handed to the cursor, so that no painter is active on it
    // while it is copied.
    p.end();
    return QCursor(pm, 8, 8);
}

// Marks the editor's own changes of the layout for as long as it makes them.
class InsideScope {
public:
    // A counter and not a flag, because scopes nest: _mCut() holds one while _mPush() opens
    // another, and the count goes 1, 2, 1, 0. With a flag the end of the inner scope would unmark
    // the outer one.
    explicit InsideScope(int& counter) : m_counter(counter) { ++m_counter; }
    ~InsideScope() { --m_counter; }

private:
    int& m_counter;
};

// The offset of successive pastes, and also the margin kept around pasted components when the view
// scrolls to them.
constexpr int kPasteStep = 24;

}  // namespace

CRWLayoutController::CRWLayoutController(CRWLayoutViewport* viewport) : m_viewport(viewport)
{
    g_pLayoutController = this;
    CHoverMachine::Config hover;
    hover.showDelay = 300;
    hover.hidePause = 1500;
    hover.tickMs = 100;
    hover.unblockDistance = 5;
    hover.closeDistance = 2;
    hover.trackControls = false;
    m_hover.mSetConfig(hover);
    // Zero means no limit on the number of commands.
    m_undo.setUndoLimit(0);
    // Fires on push, undo, redo and clear, so the overlay follows the stack whoever moves it.
    connect(&m_undo, &QUndoStack::indexChanged, this, [this] { _mChanged(); });
}

CRWLayoutController::~CRWLayoutController()
{
    mCloseToolTip();
    m_wire.mCancel();
    // The model may live on, and it must not send events to a controller that is gone.
    if (m_model)
        m_model->RemoveObserver(this);
    // Another controller may have been created since and put itself here; its entry stays.
    if (g_pLayoutController == this)
        g_pLayoutController = nullptr;
}

CZtModel* CRWLayoutController::mGetModel() const { return m_model; }

// Gestures end while the old model is still attached, and then the observer changes over. The
// selection and the history hold ids of the old layout, which would name other components in the
// new one, so both are emptied. Null detaches.
void CRWLayoutController::mAttach(CZtModel* model)
{
    _mCancelGestures();
    if (m_model)
        m_model->RemoveObserver(this);
    m_model = model;
    if (m_model)
        m_model->AddObserver(this);
    m_selection.mClear();
    m_undo.clear();
    _mChanged();
}

void CRWLayoutController::OnModelEvent(zt::diagram::ModelEvent event, Component* component)
{
    // The component keeps its id here, so the hot pin, the selection, the dialog and the history
    // stay as they are. This also means that a foreign change of this kind leaves the undo stack
    // alone.
    if (event == zt::diagram::ModelEvent::changed)
        return;
    // A pin under the mouse may be gone.
    m_hotPin = 0;
    m_hotState = CWireDrawing::Candidate::none;
    // What joins the layout takes nothing from the selection, and what leaves it takes only itself (a
    // paste or its undo tells of thousands, one at a time).
    if (event == zt::diagram::ModelEvent::removed && component)
        m_selection.mRemove(component->GetId());
    else if (event != zt::diagram::ModelEvent::added)
        m_selection.mPrune(m_model);
    // An own edit reports its events too, but it must not break off the gesture it belongs to.
    if (event == zt::diagram::ModelEvent::all && !m_inside)
        _mCancelGestures();
    // The instance of the properties dialog on show went away: the dialog goes too.
    if (m_openProperties && (!m_model || !m_model->FindById(m_propertiesId))) {
        // Cleared before the dialog closes, so that nothing run by done() reaches the lost
        // instance. done() ends the exec() in _mModuleProperties(), which then forgets the dialog.
        m_openProperties->m_pModule = nullptr;
        m_openProperties->done(QDialog::Rejected);
    }
    // Someone else changed the layout (a file opened, a script, a refresh): the history no longer fits it.
    if (!m_inside && m_undo.count() > 0)
        m_undo.clear();
    _mChanged();
}

void CRWLayoutController::mSetSelection(const std::vector<int>& ids)
{
    // Undo commands may pass an id without checking that it still exists, as the rename does, so
    // the set is pruned against the model right after.
    m_selection.mSet(ids);
    m_selection.mPrune(m_model);
    _mChanged();
}

bool CRWLayoutController::mIsEditable() const
{
    // Asked again at each press, move and release, because the mode can change in the middle of a
    // gesture; the handlers then cancel it instead of finishing it.
    return m_model && m_model->mGetToolMode() == 1 && !m_model->IsReadOnly();
}

ZtEditorState CRWLayoutController::mGetState() const
{
    ZtEditorState s;
    s.hasLayout = m_model != nullptr;
    if (!m_model)
        return s;
    s.toolMode = m_model->mGetToolMode();
    s.readOnly = m_model->IsReadOnly();
    const ZtSelectionSummary sum = m_selection.mSummary(m_model);
    s.selected = sum.count;
    s.selectedModules = sum.modules;
    s.selectedWires = sum.wires;
    s.selectionIsOneModule = sum.singleModule();
    // Both the clipboard object and its data can be null; paste then counts as unavailable.
    const QMimeData* clip = QApplication::clipboard() ? QApplication::clipboard()->mimeData() : nullptr;
    s.clipboardHasLayout = clip && clip->hasFormat(kZtLayoutMimeType);
    s.canUndo = m_undo.canUndo();
    s.canRedo = m_undo.canRedo();
    // A yes or no kept in a number: the loop stops at the first selectable component that is no
    // label, so a layout of 500 modules also gives 1.
    for (const auto& c : m_model->GetChildren())
        if (c->Edit().canSelect && !dynamic_cast<const zt::diagram::LabelComponent*>(c.get())) {
            s.components = 1;
            break;
        }
    return s;
}

Point CRWLayoutController::_mToLayout(const QPoint& pos) const
{
    const QPointF p = m_viewport->mapToScene(pos);
    // Rounds down and not towards zero: -0.5 becomes -1. A plain cast would give 0 and make unit 0
    // twice as wide as the others.
    return {static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
}

ZtCommandContext CRWLayoutController::_mContext()
{
    ZtCommandContext c;
    // Asks for the current model at each call rather than keeping the one from now. Capturing this
    // is sound because the commands live in m_undo, a member of the controller.
    c.model = [this] { return m_model; };
    // Adds to the same counter that InsideScope uses, so a command's mark and a scope can overlap.
    c.setInside = [this](bool in) { m_inside += in ? 1 : -1; };
    c.select = [this](const std::vector<int>& ids) { mSetSelection(ids); };
    return c;
}

// Call this after the edit has been made. The stack owns the command from here on and may delete
// it at once, as it does with a nudge merged into the one before, so the caller must not use the
// pointer again. A push also drops the commands waiting for redo.
void CRWLayoutController::_mPush(QUndoCommand* command)
{
    _mClearRefusal();
    InsideScope inside(m_inside);
    m_undo.push(command);
    _mChanged();
}

void CRWLayoutController::_mChanged()
{
    if (m_onOverlayChanged)
        m_onOverlayChanged();
}

CZtBasePort* CRWLayoutController::mGetHotPin() const
{
    // Zero stands for no hot pin. The id is looked up on each call, so a pin that was removed
    // gives null and not a stale pointer.
    Component* c = m_hotPin && m_model ? m_model->FindById(m_hotPin) : nullptr;
    return c && c->IsKindOf(CZtBasePort::GetThisClass()) ? static_cast<CZtBasePort*>(c) : nullptr;
}

// The area covered by the live drawing: the wire line, the hot pin, the moved boxes, the band and
// the drop marker. Points first become 1 by 1 rectangles and are then grown, so that the marks
// around them are covered as well.
Rect CRWLayoutController::_mLiveBounds() const
{
    Rect r;
    if (m_wiring)
        for (Point p : m_wire.mGetLine())
            r = r.Union(Rect{p.x, p.y, p.x + 1, p.y + 1}.Inflate(4));
    if (CZtBasePort* hot = mGetHotPin()) {
        const Point c = hot->ToModel({0, 0});
        r = r.Union(Rect{c.x, c.y, c.x + 1, c.y + 1}.Inflate(10));
    }
    if (m_drag == Drag::move)
        r = r.Union(m_moveBounds.Offset(m_moveOffset.x, m_moveOffset.y).Inflate(4));
    if (m_drag == Drag::rubberBand)
        r = r.Union(m_band);
    if (m_dropMarker)
        r = r.Union(m_dropRect.Inflate(3));
    return r;
}

// The caller takes _mLiveBounds() before it changes any gesture state and passes it here; the hook
// gets the old and the new area, so both can be repainted. The last argument is true when the band
// is being drawn with no wire or hot pin beside it. Without the hook the general change hook runs.
void CRWLayoutController::_mMoved(const Rect& before)
{
    if (m_onOverlayMoved)
        m_onOverlayMoved(before, _mLiveBounds(), m_drag == Drag::rubberBand && !m_wiring && !m_hotPin);
    else
        _mChanged();
}

// For a refused action that has ended: it leaves a line in the output window. While a wire is
// being tracked _mShowRefusal() is used alone, or each mouse move over a forbidden pin would add a
// line.
void CRWLayoutController::_mRefused(const std::string& text)
{
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(text, CRWStatusWnd::kWarning);
    _mShowRefusal(text);
}

void CRWLayoutController::_mShowRefusal(const std::string& text)
{
    if (!g_pFrameServices)
        return;
    g_pFrameServices->SetMessageText(text);
    // Remembered so that _mClearRefusal() can tell this text from a message that replaced it.
    m_refusalShown = text;
}

void CRWLayoutController::_mClearRefusal()
{
    if (m_refusalShown.empty())
        return;
    // Only the refusal itself goes: a message put there since stays.
    if (g_pFrameServices && g_pFrameServices->GetPaneText(0) == m_refusalShown)
        g_pFrameServices->SetMessageText("");
    m_refusalShown.clear();
}

// Cursor numbers used here: 230 and 231 for a pin that accepts or refuses the wire, 1 while a wire
// is drawn, 2 for the text tool, and 0 or anything else for the arrow.
void CRWLayoutController::_mSetCursor(int which)
{
    QWidget* w = m_viewport->viewport();
    switch (which) {
    case 230:
        w->setCursor(ConnectCursor(true));
        break;
    case 231:
        w->setCursor(ConnectCursor(false));
        break;
    case 1:
        w->setCursor(Qt::CrossCursor);
        break;
    case 2:
        w->setCursor(Qt::IBeamCursor);
        break;
    default:
        w->setCursor(Qt::ArrowCursor);
        break;
    }
}

// Drops the previews without touching the model: a move in progress is just an offset, so there is
// nothing to take back. The selection and m_textTool stay; a caller that wants them reset does so
// itself, as the Escape key does.
void CRWLayoutController::_mCancelGestures()
{
    m_wire.mCancel();
    m_wiring = false;
    m_wirePressed = false;
    m_drag = Drag::none;
    m_moveOffset = {};
    m_dropMarker = false;
    m_hotPin = 0;
    m_hotState = CWireDrawing::Candidate::none;
    if (m_viewport)
        m_viewport->mSetScrolling(false);
    _mSetCursor(0);
    _mChanged();
}

// ---- commands ------------------------------------------------------------------------------------------

bool CRWLayoutController::mHandles(int id) const
{
    using namespace ztcmd;
    using namespace ztedit;
    // Each id here needs its case in mOnCommand(), and an id missing here is turned away before it
    // gets there.
    switch (id) {
    case Copy:
    case Cut:
    case Paste:
    case Delete:
    case SelectAll:
    case Undo:
    case Redo:
    case AlignBottom:
    case AlignCenter:
    case AlignLeft:
    case AlignMiddle:
    case AlignRight:
    case AlignTop:
    case ShowInspector:
    case StatusInactive:
    case StatusActive:
    case StatusMuted:
    case StatusBypassed:
    case ModuleProperties:
    case ModuleHelp:
    case RefreshModule:
    case LayoutSize:
    case TextTool:
    case SelectTool:
    case TextBoxProperties:
        return true;
    default:
        return false;
    }
}

bool CRWLayoutController::mIsEnabled(int id) const
{
    // Help depends on a module remembered by the context menu and not on editing, so it also works
    // on a read-only layout. Apart from the text box item below, the other ids follow the shared
    // rules applied to mGetState().
    if (id == ztedit::ModuleHelp)
        return m_model && g_pHelpModule != nullptr;
    if (id == ztedit::TextBoxProperties)
        return mIsEditable();
    return ZtEditorCommandEnabled(id, mGetState());
}

bool CRWLayoutController::mOnCommand(int id)
{
    using namespace ztcmd;
    using namespace ztedit;
    // False means that the command belongs to someone else. A known command that is disabled
    // returns true, so the caller does not pass it on.
    if (!mHandles(id))
        return false;
    // Refused commands (read-only layout, nothing selected) do nothing, whichever road they came by.
    if (!mIsEnabled(id))
        return true;
    // Paired with EndWaitCursor() after the switch. The cases must leave with break, since a
    // return would keep the wait cursor on.
    if (g_pFrameServices)
        g_pFrameServices->BeginWaitCursor();
    switch (id) {
    case Copy:
        _mCopy();
        break;
    case Cut:
        _mCut();
        break;
    case Paste:
        _mPaste(nullptr);
        break;
    case Delete:
        _mDelete();
        break;
    case SelectAll:
        _mSelectAll();
        break;
    case Undo:
        // A drag or a wire holds ids of components that the undo may remove, so it ends first.
        _mCancelGestures();
        m_undo.undo();
        break;
    case Redo:
        _mCancelGestures();
        m_undo.redo();
        break;
    case AlignBottom:
    case AlignCenter:
    case AlignLeft:
    case AlignMiddle:
    case AlignRight:
    case AlignTop:
        _mAlign(id);
        break;
    case ShowInspector:
        _mShowInspector();
        break;
    case StatusInactive:
    case StatusActive:
    case StatusMuted:
    case StatusBypassed:
        _mSetStatus(ZtStatusOfCommand(id));
        break;
    case ModuleProperties:
        _mModuleProperties();
        break;
    case ModuleHelp:
        _mHelp();
        break;
    case RefreshModule:
        _mRefreshModule();
        break;
    case LayoutSize:
        _mLayoutSize();
        break;
    case TextTool:
        // Nothing is placed yet: the next left press on the layout puts the box there and switches
        // the tool off.
        m_textTool = true;
        _mSetCursor(2);
        break;
    case SelectTool:
        m_textTool = false;
        _mSetCursor(0);
        break;
    case TextBoxProperties:
        if (m_selection.mCount() == 1)
            _mTextProperties(m_selection.mIds().front());
        break;
    default:
        break;
    }
    if (g_pFrameServices)
        g_pFrameServices->EndWaitCursor();
    _mChanged();
    return true;
}

// The pointers come fresh from the model and hold until the next change to it. Selected wires and
// text boxes are left out, so the result can be shorter than the selection.
std::vector<CZtBaseSymbol*> CRWLayoutController::_mSelectedModules() const
{
    std::vector<CZtBaseSymbol*> out;
    if (!m_model)
        return out;
    for (int id : m_selection.mIds())
        if (CZtBaseSymbol* s = AsModule(m_model->FindById(id)))
            out.push_back(s);
    return out;
}

void CRWLayoutController::_mCopy()
{
    zt::archive::ArchiveBytes data = ZtCopyForClipboard(*m_model, m_selection.mIds());
    // With nothing to copy, the clipboard and the paste count stay as they were.
    if (data.empty())
        return;
    // The clipboard takes ownership of the object.
    QApplication::clipboard()->setMimeData(new CLayoutClipData(std::move(data)));
    // Starts the steps anew, so the first paste after a copy lies one step away from the original.
    m_pasteCount = 0;
}

void CRWLayoutController::_mCut()
{
    // The copy must come first, while the selected components are still on the layout.
    _mCopy();
    InsideScope inside(m_inside);
    ZtRemoval removal = ZtRemoveComponents(*m_model, m_selection.mIds());
    // The ids just removed must not stay selected; undo selects the restored ones again.
    m_selection.mClear();
    if (!removal.IsEmpty())
        _mPush(new CRemoveCommand(_mContext(), QStringLiteral("Cut"), std::move(removal)));
}

zt::archive::ArchiveBytes CRWLayoutController::_mClipboardData() const
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(kZtLayoutMimeType))
        return {};
    // Here the data is fetched in one joined piece. _mPaste() takes this road for data that is not
    // this program's own clip object.
    const QByteArray bytes = mime->data(kZtLayoutMimeType);
    return zt::archive::ArchiveBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// With a point, as from the context menu, the top left corner of the pasted parts goes there; with
// null the paste steps away from the original position.
void CRWLayoutController::_mPaste(const Point* at)
{
    std::vector<std::unique_ptr<Component>> parts;
    std::string error;
    zt::archive::ArchiveBytes foreign;
    const zt::archive::ArchiveBytes* data = &foreign;
    // Own data is recognised by its class and read where it lies. Asking for it through data()
    // would first join the blocks into one array.
    if (const auto* own = dynamic_cast<const CLayoutClipData*>(QApplication::clipboard()->mimeData()))
        data = &own->mData();
    else
        foreign = _mClipboardData();
    if (!ZtParseLayoutClip(*data, parts, error)) {
        AppMessageBox("The clipboard data cannot be pasted: " + error + ".", MB_OK | MB_ICONWARNING);
        return;
    }
    // Wires are left out of the bounds, so the position and the clamping below follow the boxes.
    Rect bounds;
    for (const auto& c : parts)
        if (!ZtIsWire(c.get()))
            bounds = bounds.Union(c->GetBounds());
    int dx = 0, dy = 0;
    if (at) {
        // Turns a target into an offset: parts whose left edge is at 100, pasted at 250, move by
        // 150.
        dx = at->x - bounds.left;
        dy = at->y - bounds.top;
    } else {
        ++m_pasteCount;
        // The third paste after a copy lies 3 * 24 = 72 units right and down.
        dx = dy = kPasteStep * m_pasteCount;
    }
    if (m_snapToGrid) {
        const Point snapped = ZtSnapMove({bounds.left, bounds.top}, dx, dy, m_viewport->mGetScene()->mGetGridX(),
                                         m_viewport->mGetScene()->mGetGridY());
        dx = snapped.x;
        dy = snapped.y;
    }
    // Clamping comes after snapping, so staying within the layout takes precedence over lying on
    // the grid.
    const Point d = ZtClampMove(bounds, dx, dy, m_model->GetWidth(), m_model->GetHeight());
    std::vector<int> ids;
    {
        InsideScope inside(m_inside);
        ids = ZtInsertComponents(*m_model, std::move(parts), d.x, d.y);
    }
    if (ids.empty())
        return;
    // The command needs the ids the components got on insertion, so it cannot be built any
    // earlier.
    _mPush(new CInsertCommand(_mContext(), QStringLiteral("Paste"), ids));
    mSetSelection(ids);
    // Successive pastes step down and right, soon past the window's edge: the view follows them.
    Rect pasted;
    for (int id : ids)
        if (Component* c = m_model->FindById(id))
            pasted = pasted.Union(c->GetBounds());
    if (!pasted.IsEmpty())
        m_viewport->ensureVisible(QRectF(pasted.left, pasted.top, pasted.Width(), pasted.Height()), kPasteStep,
                                  kPasteStep);
}

void CRWLayoutController::_mDelete()
{
    InsideScope inside(m_inside);
    ZtRemoval removal = ZtRemoveComponents(*m_model, m_selection.mIds());
    m_selection.mClear();
    // An empty removal is not pushed: it would be an undo step without effect and would drop the
    // commands waiting for redo.
    if (!removal.IsEmpty())
        _mPush(new CRemoveCommand(_mContext(), QStringLiteral("Delete"), std::move(removal)));
}

void CRWLayoutController::_mSelectAll()
{
    // Uses the same search as the rubber band, with a rectangle over the whole coordinate range,
    // so both select by the same rules.
    mSetSelection(ZtComponentsInRect(*m_model, {-zt::diagram::kMaxCoordinate, -zt::diagram::kMaxCoordinate,
                                                 zt::diagram::kMaxCoordinate, zt::diagram::kMaxCoordinate}));
}

// ids, boxes and the offsets share one index: entry i of each belongs to the same component. Wires
// in the selection take no part.
void CRWLayoutController::_mAlign(int command)
{
    std::vector<int> ids;
    std::vector<Rect> boxes;
    for (int id : m_selection.mIds()) {
        Component* c = m_model->FindById(id);
        if (c && (ZtIsModuleInstance(c) || ZtIsTextBox(c))) {
            ids.push_back(id);
            boxes.push_back(BoxOf(c));
        }
    }
    const std::vector<Point> offsets = ZtAlignOffsets(command, boxes);
    std::vector<CMoveCommand::Group> groups;
    {
        InsideScope inside(m_inside);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Clamped box by box, so one box held back at the edge does not stop the others.
            const Point d = ZtClampMove(boxes[i], offsets[i].x, offsets[i].y, m_model->GetWidth(), m_model->GetHeight());
            if (d.x == 0 && d.y == 0)
                continue;
            ZtMoveComponents(*m_model, {ids[i]}, d.x, d.y);
            // The clamped offset is stored, not the wanted one, so undo takes back exactly the
            // distance moved. Boxes already in place get no group.
            groups.push_back({{ids[i]}, d.x, d.y});
        }
    }
    if (!groups.empty())
        _mPush(new CMoveCommand(_mContext(), QStringLiteral("Align"), std::move(groups)));
}

void CRWLayoutController::_mNudge(int dx, int dy)
{
    // The set to move is worked out from the selection and may differ from it, so the command
    // stores the set and not the selection.
    const std::vector<int> set = ZtMoveSet(*m_model, m_selection.mIds());
    if (set.empty())
        return;
    std::vector<int> boxes;
    for (int id : set)
        if (!ZtIsWire(m_model->FindById(id)))
            boxes.push_back(id);
    // Limits the step by the boxes' bounds; wires count when the set holds nothing else. A step
    // cut down to zero ends below without a command.
    const Point d = ZtClampMove(ZtBoundsOf(*m_model, boxes.empty() ? set : boxes), dx, dy, m_model->GetWidth(),
                                m_model->GetHeight());
    if (d.x == 0 && d.y == 0)
        return;
    {
        InsideScope inside(m_inside);
        ZtMoveComponents(*m_model, set, d.x, d.y);
    }
    // The last argument marks the command as a nudge, which lets the stack merge it with the one
    // before: five presses by 1 become one command by 5.
    _mPush(new CMoveCommand(_mContext(), QStringLiteral("Nudge"), {{set, d.x, d.y}}, true));
}

void CRWLayoutController::_mSetStatus(int status)
{
    // Read before anything changes, since undo needs the earlier status of each module.
    std::vector<std::pair<int, int>> old;
    for (CZtBaseSymbol* s : _mSelectedModules())
        old.emplace_back(s->GetId(), s->mGetModuleStatus());
    // Modules that have the status already change nothing a save writes: no edit, no mark.
    if (std::all_of(old.begin(), old.end(), [status](const std::pair<int, int>& o) { return o.second == status; }))
        return;
    {
        InsideScope inside(m_inside);
        for (CZtBaseSymbol* s : _mSelectedModules()) {
            s->mSetModuleStatus(status, true, false);
            s->NotifyChanged();
        }
        m_model->SetModifiedFlag(true);
    }
    _mPush(new CStatusCommand(_mContext(), std::move(old), status));
}

void CRWLayoutController::_mShowInspector()
{
    for (CZtBaseSymbol* s : _mSelectedModules())
        s->OnShowProperties();
}

void CRWLayoutController::_mModuleProperties()
{
    const std::vector<CZtBaseSymbol*> modules = _mSelectedModules();
    // The two tests together mean that exactly one component is selected and that it is a module.
    if (m_selection.mCount() != 1 || modules.size() != 1)
        return;
    CZtBaseSymbol* s = modules.front();
    // The callbacks capture the id and not the pointer: undo and redo bring components back as new
    // objects, so they look the instance up on each call.
    const int id = s->GetId();
    CModuleProperties dlg(m_viewport);
    dlg.m_pModule = s;
    dlg.m_className = s->mGetTopLevelStructName();
    dlg.m_instanceName = s->mGetInstanceName();
    dlg.m_toolMode = 1;
    dlg.m_rename = [this, id](const std::string& name) {
        CZtBaseSymbol* m = AsModule(m_model ? m_model->FindById(id) : nullptr);
        if (!m)
            return false;
        // Copied before the rename, because the command needs the name that is about to be
        // overwritten.
        const std::string old = m->mGetInstanceName();
        bool ok = false;
        {
            InsideScope inside(m_inside);
            ok = m->mSetInstanceName(name);
        }
        if (ok)
            _mPush(new CRenameCommand(_mContext(), id, old, name));
        // Tells the dialog whether the name was taken; a refused name leaves no command behind.
        return ok;
    };
    dlg.m_setCount = [this, id](bool input, int group, int count) {
        CZtBaseSymbol* m = AsModule(m_model ? m_model->FindById(id) : nullptr);
        if (!m)
            return false;
        const auto& groups = input ? m->m_inputGroups : m->m_outputGroups;
        if (group < 0 || static_cast<std::size_t>(group) >= groups.size())
            return false;
        const int old = groups[static_cast<std::size_t>(group)].m_count;
        // Recorded before the change, because a smaller count takes wires with it. The records go
        // into the command, whose undo puts the missing ones back.
        std::vector<ZtWireRecord> wires = ZtWiresOfInstance(*m_model, id);
        bool changed = false;
        {
            InsideScope inside(m_inside);
            changed = ZtSetPinCount(*m_model, id, input, group, count);
        }
        if (changed)
            _mPush(new CPinCountCommand(_mContext(), id, input, group, old, count, std::move(wires)));
        return changed;
    };
    // Known to OnModelEvent() for the time exec() runs, so that the dialog closes when its
    // instance goes away.
    m_openProperties = &dlg;
    m_propertiesId = id;
    dlg.exec();
    // The dialog is a local object and ends with this method, so the pointer must not stay.
    m_openProperties = nullptr;
}

void CRWLayoutController::_mHelp()
{
    CZtBaseSymbol* s = nullptr;
    // Only an instance still on the layout is asked for its page.
    for (int i = 0; g_pHelpModule && m_model && i < m_model->mGetModuleCount(); ++i)
        if (m_model->mGetModule(i) == g_pHelpModule)
            s = g_pHelpModule;
    // Used up whether or not the module was found; the next context menu sets it again.
    g_pHelpModule = nullptr;
    if (!s)
        return;
    const std::string page = ZtModuleHelpPagePath(s->mGetXMLFilePath());
    if (!page.empty() && fileExists(page))
        ZtShellOpen(page);
}

// Unlike the edits around it, this runs without an InsideScope: the model's events then count as a
// foreign change, and OnModelEvent() clears the history.
void CRWLayoutController::_mRefreshModule()
{
    const std::vector<CZtBaseSymbol*> modules = _mSelectedModules();
    m_model->mSetLayoutController(this);
    if (m_selection.mCount() != 1 || modules.size() != 1)
        return;
    // The refresh re-reads the instance from its definition: the layout's history ends here.
    m_model->mRefreshModuleFromXML(modules.front());
}

void CRWLayoutController::_mLayoutSize()
{
    // Read before the dialog opens: these values fill it and later serve as the command's old
    // size.
    const ZtPages pages = ZtPagesOf(m_model->GetWidth(), m_model->GetHeight());
    CDlgLayoutSize dlg(m_viewport);
    dlg.m_pagesAcross = pages.across;
    dlg.m_pagesDown = pages.down;
    dlg.m_pModel = m_model;
    if (dlg.exec() != QDialog::Accepted)
        return;
    bool changed = false;
    {
        InsideScope inside(m_inside);
        changed = m_model->mSetLayoutSize(dlg.m_pagesAcross, dlg.m_pagesDown, false);
    }
    // Accepting the dialog with the same size changes nothing, and then neither a command nor the
    // modified mark is made.
    if (changed) {
        _mPush(new CLayoutSizeCommand(_mContext(), pages.across, pages.down, dlg.m_pagesAcross, dlg.m_pagesDown));
        m_model->SetModifiedFlag(true);   // the layout file keeps its size
    }
    m_viewport->mGetScene()->mRebuildAll();
}

void CRWLayoutController::_mWireProperties(int id)
{
    auto* wire = dynamic_cast<CZtBaseLink*>(m_model->FindById(id));
    if (!wire)
        return;
    CCablePropDlg dlg(m_viewport);
    dlg.mSetData(wire->mGetCableProps(), wire->GetIntProperty(CZtBaseLink::kPropWireType));
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The dialog may have outlived the wire (a script removed it meanwhile).
    wire = dynamic_cast<CZtBaseLink*>(m_model->FindById(id));
    // Of the data handed to the dialog, the name is the one thing taken back.
    const std::string name = dlg.mGetData().name;
    if (!wire || name == wire->mGetCableProps().name)
        return;
    // A copy, since the props are about to change and the command needs the earlier name.
    const std::string old = wire->mGetCableProps().name;
    {
        InsideScope inside(m_inside);
        wire->mSetCableName(name);
        wire->NotifyChanged();
        m_model->SetModifiedFlag(true);
    }
    _mPush(new CTextCommand(_mContext(), QStringLiteral("Patch Cord"), id, old, name));
}

void CRWLayoutController::_mTextProperties(int id)
{
    auto* text = dynamic_cast<zt::diagram::TextComponent*>(m_model->FindById(id));
    if (!text || !ZtIsTextBox(text))
        return;
    // Tells Cancel from an emptied text: both may return an empty string, but with ok set an empty
    // text is a valid edit.
    bool ok = false;
    const QString typed = QInputDialog::getMultiLineText(m_viewport, QStringLiteral("Text Box Properties"),
                                                         QStringLiteral("Text:"), ZtQ(text->GetText()), &ok);
    // Looked up again because the dialog ran its own event loop, in which the box may have been
    // removed.
    text = dynamic_cast<zt::diagram::TextComponent*>(m_model->FindById(id));
    if (!ok || !text || ZtS(typed) == text->GetText())
        return;
    const std::string old = text->GetText();
    {
        InsideScope inside(m_inside);
        text->SetText(ZtS(typed));
        // The box takes its size from the text, so it is fitted after the text is set and before
        // anyone is told of the change.
        text->FitToText();
        text->NotifyChanged();
        m_model->SetModifiedFlag(true);
    }
    _mPush(new CTextCommand(_mContext(), QStringLiteral("Text"), id, old, ZtS(typed)));
}

void CRWLayoutController::_mPlaceText(Point at)
{
    // The tool serves for one box; the next one needs the command again.
    m_textTool = false;
    _mSetCursor(0);
    auto text = std::make_unique<zt::diagram::TextComponent>();
    text->SetText("Text");
    text->FitToText();
    text->SetName(m_model->MakeUniqueName(text.get(), "Text"));
    text->MoveTo(at);
    int id = 0;
    {
        InsideScope inside(m_inside);
        // The model takes the object over, and text is empty afterwards. Further work goes through
        // the id, and zero means that it was not added.
        if (Component* c = m_model->AddChild(std::move(text)))
            id = c->GetId();
    }
    if (!id)
        return;
    _mPush(new CInsertCommand(_mContext(), QStringLiteral("Text Box"), {id}));
    mSetSelection({id});
    // The box is already on the undo stack, so the typed text becomes a second step: cancelling
    // keeps the box with "Text", and one undo after typing brings that word back.
    _mTextProperties(id);
}

// ---- wiring -------------------------------------------------------------------------------------------

void CRWLayoutController::_mStartWire(CZtBasePort* pin)
{
    // A pin that the drawing does not accept leaves the editor's state untouched.
    if (!m_wire.mStart(pin))
        return;
    m_wiring = true;
    m_viewport->mSetScrolling(true);
    _mSetCursor(1);
    _mChanged();
}

void CRWLayoutController::_mTrackWire(Point at)
{
    // Taken before the hot pin and the line change, as _mMoved() needs the area drawn so far.
    const Rect before = _mLiveBounds();
    const ZtPinHit hit = ZtFindPinAt(*m_model, at);
    m_hotPin = hit.pin ? hit.pin->GetId() : 0;
    m_hotState = m_wire.mCandidate(hit.pin);
    Point loose = at;
    switch (m_hotState) {
    case CWireDrawing::Candidate::allowed:
        // Over an allowed pin the loose end jumps to the pin's own position, so the preview shows
        // the line as it would connect.
        loose = hit.pin->ToModel({0, 0});
        _mSetCursor(230);
        _mClearRefusal();
        break;
    case CWireDrawing::Candidate::refused:
        _mSetCursor(231);
        _mShowRefusal("Can't connect: " + g_strLinkError);
        break;
    case CWireDrawing::Candidate::none:
        _mClearRefusal();
        // Snapping applies away from pins; over a pin it could pull the end off its target.
        if (m_snapToGrid)
            loose = {ZtSnapValue(at.x, m_viewport->mGetScene()->mGetGridX()),
                     ZtSnapValue(at.y, m_viewport->mGetScene()->mGetGridY())};
        _mSetCursor(1);
        break;
    }
    m_wire.mTrack(loose);
    _mMoved(before);
}

void CRWLayoutController::_mEndWire(CZtBasePort* pin, Point at, bool doubleClick)
{
    // A pin under the mouse takes precedence over the grid, so the point is snapped for bends and
    // loose ends alone.
    if (m_snapToGrid && !pin)
        at = {ZtSnapValue(at.x, m_viewport->mGetScene()->mGetGridX()),
              ZtSnapValue(at.y, m_viewport->mGetScene()->mGetGridY())};
    // A bend keeps the drawing alive and returns at once. The other results leave the switch and
    // reach the common reset below, whether or not a wire was made.
    switch (m_wire.mEndClick(pin, at, doubleClick)) {
    case CWireDrawing::End::bend:
        _mChanged();
        return;
    case CWireDrawing::End::finished: {
        const CWireDrawing::Finished f = m_wire.mGetFinished();
        CZtBaseLink* link = nullptr;
        {
            InsideScope inside(m_inside);
            // The drawing may call the wire finished and the model still refuse it; the null
            // result is then reported like a refusal.
            link = ZtConnectWire(*m_model, f.from, f.to, f.bends);
        }
        if (link)
            _mPush(new CInsertCommand(_mContext(), QStringLiteral("Connect"), {link->GetId()}));
        else
            _mRefused("Can't connect: " + g_strLinkError);
        break;
    }
    case CWireDrawing::End::refused:
        _mRefused(m_wire.mGetRefusal());
        break;
    case CWireDrawing::End::discarded:
        break;
    }
    m_wiring = false;
    m_wirePressed = false;
    m_hotPin = 0;
    m_hotState = CWireDrawing::Candidate::none;
    m_viewport->mSetScrolling(false);
    _mSetCursor(0);
    _mChanged();
}

// ---- mouse --------------------------------------------------------------------------------------------

bool CRWLayoutController::mMousePress(QMouseEvent* e)
{
    // A click closes a tip and keeps tips away for a while.
    mCloseToolTip();
    m_hover.mHide();
    _mClearRefusal();
    if (!m_model)
        return false;
    // The event counts as handled though nothing is edited, and a gesture begun before the mode
    // changed is dropped.
    if (!mIsEditable()) {
        _mCancelGestures();
        return true;
    }
    const Point p = _mToLayout(e->pos());
    m_lastPos = e->pos();
    if (e->button() == Qt::RightButton) {
        // A right click while a wire is drawn breaks it off; otherwise the press is left to the
        // caller.
        if (m_wiring) {
            _mCancelGestures();
            return true;
        }
        return false;
    }
    if (e->button() != Qt::LeftButton)
        return true;
    m_viewport->setFocus(Qt::MouseFocusReason);
    // From here the order decides who gets the click: a wire in progress, then the text tool, then
    // a pin, then the component below. Testing components before pins would drag the module
    // instead of starting a wire.
    if (m_wiring) {
        _mEndWire(ZtFindPinAt(*m_model, p).pin, p, false);
        return true;
    }
    if (m_textTool) {
        _mPlaceText(p);
        return true;
    }
    if (const ZtPinHit hit = ZtFindPinAt(*m_model, p)) {
        // Wires start at outputs; a click on an input neither selects nor moves anything.
        if (hit.pin->mIsOutput() == 1) {
            _mStartWire(hit.pin);
            // The release compares its position with this one to tell a drag from a click.
            m_wirePress = e->pos();
            m_wirePressed = true;
        }
        return true;
    }
    Component* c = ZtPickComponent(*m_model, p);
    const Qt::KeyboardModifiers mods = e->modifiers();
    m_pressPos = e->pos();
    m_pressLayout = p;
    m_pressMods = mods;
    m_moveOffset = {};
    if (c && c->Edit().canSelect) {
        // Control adds or removes the one component and starts no drag.
        if (mods & Qt::ControlModifier) {
            m_selection.mToggle(c->GetId());
            m_drag = Drag::none;
            _mChanged();
            return true;
        }
        // Shift adds to the selection. A plain press on a component already selected leaves the
        // group as it is, so that it can be dragged; if no drag follows, _mFinishDrag() narrows
        // the selection to that component.
        if (mods & Qt::ShiftModifier)
            m_selection.mAdd(c->GetId());
        else if (!m_selection.mContains(c->GetId()))
            m_selection.mSet({c->GetId()});
        m_anchorId = c->GetId();
        // Fixed at the press, so the set does not change while the mouse moves.
        m_moveSet = ZtMoveSet(*m_model, m_selection.mIds());
        m_drag = Drag::pending;
    } else {
        // With Control or Shift the present selection is kept, and m_bandBase saves it for
        // combining with the band on release and for Escape.
        if (!(mods & (Qt::ControlModifier | Qt::ShiftModifier)))
            m_selection.mClear();
        m_bandBase = m_selection.mIds();
        m_band = ZtRectFromCorners(p, p);
        m_drag = Drag::rubberBand;
    }
    _mChanged();
    return true;
}

// Turns the raw mouse offset into the one that is shown and later applied. The grid is applied to
// the origin of the pressed component, and the others follow by the same offset, so their
// distances stay. Clamping comes last and can leave the anchor off the grid.
Point CRWLayoutController::_mMoveFor(Point raw) const
{
    int dx = raw.x, dy = raw.y;
    if (m_snapToGrid)
        if (Component* anchor = m_model->FindById(m_anchorId)) {
            const Point snapped = ZtSnapMove(anchor->GetOrigin(), dx, dy, m_viewport->mGetScene()->mGetGridX(),
                                             m_viewport->mGetScene()->mGetGridY());
            dx = snapped.x;
            dy = snapped.y;
        }
    std::vector<int> boxes;
    for (int id : m_moveSet)
        if (!ZtIsWire(m_model->FindById(id)))
            boxes.push_back(id);
    return ZtClampMove(ZtBoundsOf(*m_model, boxes.empty() ? m_moveSet : boxes), dx, dy, m_model->GetWidth(),
                       m_model->GetHeight());
}

void CRWLayoutController::_mUpdateDrag(const QPoint& pos)
{
    m_lastPos = pos;
    const Point p = _mToLayout(pos);
    if (m_drag == Drag::pending) {
        // Below the system's drag distance the press still counts as a click, so a slight tremble
        // of the mouse moves nothing.
        if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        m_drag = Drag::move;
        // Taken once: the components stay in place during the drag, and the preview is these
        // bounds shifted by m_moveOffset.
        m_moveBounds = ZtBoundsOf(*m_model, m_moveSet);
        m_moveOffset = {};
        m_viewport->mSetScrolling(true);
    }
    const Rect before = _mLiveBounds();
    if (m_drag == Drag::move) {
        // Measured from the press point and not from the last event, so rounding does not add up:
        // pressed at 100 and now at 137 gives 37.
        m_moveOffset = _mMoveFor({p.x - m_pressLayout.x, p.y - m_pressLayout.y});
    } else if (m_drag == Drag::rubberBand) {
        m_band = ZtRectFromCorners(m_pressLayout, p);
        m_viewport->mSetScrolling(true);
    }
    _mMoved(before);
}

bool CRWLayoutController::mMouseMove(QMouseEvent* e)
{
    // Kept for the hover tips, which OnTimer() shows without a mouse event of its own.
    m_cursorPos = e->pos();
    m_overView = true;
    if (m_hover.mMouseMove({e->pos().x(), e->pos().y()}, e->buttons() != Qt::NoButton, true, 0)) {
        mCloseToolTip();
        m_hover.mHide();
    }
    if (!m_model)
        return false;
    if (!mIsEditable()) {
        if (m_wiring || m_drag != Drag::none)
            _mCancelGestures();
        return true;
    }
    const Point p = _mToLayout(e->pos());
    m_lastPos = e->pos();
    if (m_wiring) {
        _mTrackWire(p);
        return true;
    }
    // The left button must still be down; a drag whose release got lost does not follow the mouse.
    if (m_drag != Drag::none && (e->buttons() & Qt::LeftButton)) {
        _mUpdateDrag(e->pos());
        return true;
    }
    // Over an output pin the cursor says a wire can start here.
    const ZtPinHit hit = ZtFindPinAt(*m_model, p, kZtHoverInflate);
    CZtBasePort* hot = hit && hit.pin->mIsOutput() == 1 ? hit.pin : nullptr;
    // Repaints when the pin changes and not at each mouse move over the same one.
    if ((hot ? hot->GetId() : 0) != m_hotPin) {
        const Rect before = _mLiveBounds();
        m_hotPin = hot ? hot->GetId() : 0;
        m_hotState = hot ? CWireDrawing::Candidate::allowed : CWireDrawing::Candidate::none;
        _mMoved(before);
    }
    _mSetCursor(hot ? 230 : m_textTool ? 2 : 0);
    return true;
}

void CRWLayoutController::_mFinishDrag(Qt::KeyboardModifiers)
{
    // Reset before the edit, so the overlay no longer draws the move preview when the push reports
    // a change.
    const Drag drag = m_drag;
    m_drag = Drag::none;
    m_viewport->mSetScrolling(false);
    switch (drag) {
    case Drag::move:
        // A drag that came back to its start, or was clamped to nothing, leaves no undo step.
        if (m_moveOffset.x != 0 || m_moveOffset.y != 0) {
            const Point d = m_moveOffset;
            {
                InsideScope inside(m_inside);
                ZtMoveComponents(*m_model, m_moveSet, d.x, d.y);
            }
            // Not marked as a nudge, so two drags in a row stay two undo steps.
            _mPush(new CMoveCommand(_mContext(), QStringLiteral("Move"), {{m_moveSet, d.x, d.y}}));
        }
        break;
    case Drag::rubberBand: {
        std::vector<int> ids = ZtComponentsInRect(*m_model, m_band);
        // Goes by the modifiers held at the press, not at the release. Control toggles against the
        // earlier selection: with 1 and 2 selected and a band over 2 and 3, the result is 1 and 3.
        // Shift joins both lists.
        if (m_pressMods & Qt::ControlModifier) {
            CLayoutSelection s;
            s.mSet(m_bandBase);
            for (int id : ids)
                s.mToggle(id);
            ids = s.mIds();
        } else if (m_pressMods & Qt::ShiftModifier) {
            std::vector<int> all = m_bandBase;
            all.insert(all.end(), ids.begin(), ids.end());
            ids = all;
        }
        m_selection.mSet(ids);
        break;
    }
    case Drag::pending:
        // A click on one of several selected components selects it alone.
        if (!(m_pressMods & (Qt::ShiftModifier | Qt::ControlModifier)))
            m_selection.mSet({m_anchorId});
        break;
    case Drag::none:
        break;
    }
    m_moveOffset = {};
    _mChanged();
}

bool CRWLayoutController::mMouseRelease(QMouseEvent* e)
{
    if (!m_model)
        return false;
    if (!mIsEditable()) {
        _mCancelGestures();
        return true;
    }
    if (e->button() != Qt::LeftButton)
        return true;
    const Point p = _mToLayout(e->pos());
    if (m_wiring) {
        // Pressed on the output pin and dragged: the release is the end click.
        if (m_wirePressed) {
            m_wirePressed = false;
            if ((e->pos() - m_wirePress).manhattanLength() >= QApplication::startDragDistance())
                _mEndWire(ZtFindPinAt(*m_model, p).pin, p, false);
        }
        return true;
    }
    _mFinishDrag(e->modifiers());
    return true;
}

bool CRWLayoutController::mMouseDoubleClick(QMouseEvent* e)
{
    mCloseToolTip();
    m_hover.mHide();
    // What the double-click opens (a panel just below the module) is what the user looks at now: no tip
    // comes over it while the mouse rests where it clicked.
    m_hover.mSetRest({e->pos().x(), e->pos().y()});
    m_hover.mBlock();
    if (!m_model)
        return false;
    // The tip is closed for any button, but the rest applies to the left one.
    if (e->button() != Qt::LeftButton)
        return true;
    const Point p = _mToLayout(e->pos());
    if (!mIsEditable()) {
        // While tuning, a module's panel is what the engineer is after; nothing is edited.
        if (CZtBaseSymbol* s = AsModule(ZtPickComponent(*m_model, p)))
            s->OnShowProperties();
        return true;
    }
    // Qt sends an ordinary press before the double-click, so _mEndWire() has already handled that
    // click; the flag tells the drawing that this one is the second.
    if (m_wiring) {
        _mEndWire(ZtFindPinAt(*m_model, p).pin, p, true);
        return true;
    }
    Component* c = ZtPickComponent(*m_model, p);
    if (CZtBaseSymbol* s = AsModule(c))
        s->OnShowProperties();
    else if (ZtIsWire(c))
        _mWireProperties(c->GetId());
    else if (ZtIsTextBox(c))
        _mTextProperties(c->GetId());
    return true;
}

bool CRWLayoutController::mKeyPress(QKeyEvent* e)
{
    if (!m_model || !mIsEditable())
        return false;
    // One layout unit, or one grid width with Shift. The horizontal grid width serves both
    // directions.
    const int step = (e->modifiers() & Qt::ShiftModifier) ? m_viewport->mGetScene()->mGetGridX() : 1;
    switch (e->key()) {
    case Qt::Key_Escape:
        // Escape is taken when there is something to end; otherwise false leaves it to the caller.
        // The band's earlier selection is restored before _mCancelGestures() forgets which drag it
        // was.
        if (m_wiring || m_drag != Drag::none || m_textTool) {
            if (m_drag == Drag::rubberBand)
                m_selection.mSet(m_bandBase);
            m_textTool = false;
            _mCancelGestures();
            return true;
        }
        return false;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Without a selection, or during a gesture, the arrow keys are left to the caller.
        if (m_selection.mIsEmpty() || m_wiring || m_drag != Drag::none)
            return false;
        _mNudge(e->key() == Qt::Key_Left ? -step : e->key() == Qt::Key_Right ? step : 0,
                e->key() == Qt::Key_Up ? -step : e->key() == Qt::Key_Down ? step : 0);
        return true;
    default:
        return false;
    }
}

void CRWLayoutController::mLeave()
{
    // Keeps OnTimer() from showing a tip for a mouse that has left. A wire or drag in progress
    // goes on, so the mouse may come back to it.
    m_overView = false;
    if (m_hotPin) {
        m_hotPin = 0;
        m_hotState = CWireDrawing::Candidate::none;
        _mChanged();
    }
}

void CRWLayoutController::mWheel()
{
    // The wheel changes what lies under the mouse, so the tip may no longer fit.
    mCloseToolTip();
    m_hover.mHide();
}

// ---- context menus -------------------------------------------------------------------------------------

bool CRWLayoutController::mContextMenu(QContextMenuEvent* e)
{
    mCloseToolTip();
    m_hover.mHide();
    if (!m_model)
        return false;
    // Outside design mode the menus still open (a module's panel is shown from there while tuning);
    // their edits are greyed by the command rules.
    if (m_model->mGetToolMode() == 0 || m_wiring)
        return true;
    const Point p = _mToLayout(e->pos());
    // A module under the mouse comes first, then a text box; wires and layout pins have no menu.
    Component* target = nullptr;
    const std::vector<Component*> under = ZtComponentsAt(*m_model, p, 0);
    for (Component* c : under)
        if (ZtIsModuleInstance(c) && c->GetBounds().Contains(p))
            target = c;
    if (!target)
        for (Component* c : under)
            if (ZtIsTextBox(c) && c->GetBounds().Contains(p))
                target = c;
    // Empty ground gets the paste menu, while a wire or a layout pin gets none. Both count as
    // handled.
    if (!target && (under.empty() || ZtPickComponent(*m_model, p) == nullptr)) {
        _mContextMenuFor(nullptr, e->globalPos(), p);
        return true;
    }
    if (target)
        _mContextMenuFor(target, e->globalPos(), p);
    return true;
}

void CRWLayoutController::_mContextMenuFor(Component* c, const QPoint& globalPos, Point at)
{
    using namespace ztcmd;
    using namespace ztedit;
    QMenu menu(m_viewport);
    menu.setObjectName(QStringLiteral("LayoutContextMenu"));
    auto add = [&](QMenu* m, int id, const QString& text) {
        QAction* a = m->addAction(text);
        a->setData(id);
        // The state is asked while the menu is built, so the selection has to be set before the
        // first item is added.
        a->setEnabled(mIsEnabled(id));
        return a;
    };
    if (CZtBaseSymbol* s = AsModule(c)) {
        // A module outside the selection replaces it. One inside leaves it alone, so the menu's
        // commands act on the whole group.
        if (!m_selection.mContains(s->GetId()))
            mSetSelection({s->GetId()});
        add(&menu, Cut, QStringLiteral("Cut"));
        add(&menu, Copy, QStringLiteral("Copy"));
        add(&menu, Delete, QStringLiteral("Delete"));
        menu.addSeparator();
        add(&menu, RefreshModule, QStringLiteral("Refresh from XML"));
        menu.addSeparator();
        if (m_selection.mCount() <= 1)
            add(&menu, ModuleProperties, QStringLiteral("Module Properties..."));
        add(&menu, ShowInspector, QStringLiteral("Show Inspector"));
        QMenu* status = menu.addMenu(QStringLiteral("Status"));
        const char* names[] = {"Inactive", "Active", "Muted", "Bypassed"};
        bool anyStatus = false;
        // Relies on the four status commands having consecutive ids in the order of names: index
        // 2, "Muted", must be StatusInactive + 2. The same index is compared with the module's
        // status.
        for (int i = 0; i < 4; ++i) {
            QAction* a = add(status, StatusInactive + i, QString::fromLatin1(names[i]));
            a->setCheckable(true);
            a->setChecked(s->mGetModuleStatus() == i);
            anyStatus |= a->isEnabled();
        }
        status->menuAction()->setEnabled(anyStatus);
        const std::string page = ZtModuleHelpPagePath(s->mGetXMLFilePath());
        if (!page.empty() && fileExists(page)) {
            // Must be set before the Help item is added, because mIsEnabled() greys that item
            // while no module is remembered.
            g_pHelpModule = s;
            menu.addSeparator();
            add(&menu, ModuleHelp, QStringLiteral("Help"));
        } else {
            g_pHelpModule = nullptr;
        }
    } else if (c && ZtIsTextBox(c)) {
        mSetSelection({c->GetId()});
        add(&menu, TextBoxProperties, QStringLiteral("Text Box Properties..."));
    } else if (!c) {
        add(&menu, Paste, QStringLiteral("Paste"));
    } else {
        return;
    }
    // Items of the "Status" popup count as chosen too.
    int id = 0;
    auto choose = [&](QAction* a) {
        // The id stays 0 when the menu is dismissed, and nothing runs then. An item reported by
        // both the submenu and the menu just sets the same id twice.
        if (a && a->isEnabled())
            id = a->data().toInt();
    };
    connect(&menu, &QMenu::triggered, &menu, choose);
    for (QMenu* sub : menu.findChildren<QMenu*>())
        connect(sub, &QMenu::triggered, &menu, choose);
    m_openMenu = &menu;
    menu.exec(globalPos);
    m_openMenu = nullptr;
    if (id == 0)
        return;
    // Handled apart from the other commands, because mOnCommand() would paste with the usual step
    // and not at the clicked point.
    if (id == Paste) {
        if (mIsEnabled(Paste))
            _mPaste(&at);
        _mChanged();
        return;
    }
    mOnCommand(id);
}

// ---- drag and drop from the palette -------------------------------------------------------------------

bool CRWLayoutController::mCanDrop(const QMimeData* data) const
{
    // Answers from the format alone, as it may be asked repeatedly during a drag; mDrop() checks
    // the contents.
    return data && mIsEditable() && data->hasFormat(kZtModuleMimeType);
}

void CRWLayoutController::mDragMove(const QPoint& pos)
{
    m_dragPos = pos;
    m_lastPos = pos;
    m_dragging = true;
    const Point p = _mToLayout(pos);
    const Rect before = _mLiveBounds();
    m_dropMarker = true;
    // A fixed marker of 72 by 48 units centred on the mouse, whatever module is dragged: at
    // (100,100) it covers 64 to 136 and 76 to 124.
    m_dropRect = {p.x - 36, p.y - 24, p.x + 36, p.y + 24};
    m_viewport->mSetScrolling(true);
    _mMoved(before);
}

void CRWLayoutController::mDragLeave()
{
    m_dragging = false;
    m_dropMarker = false;
    m_viewport->mSetScrolling(false);
    _mChanged();
}

bool CRWLayoutController::mDrop(const QMimeData* data, const QPoint& pos)
{
    // Ends the marker and the scrolling first, so the early returns below leave no trace of the
    // drag.
    mDragLeave();
    if (!data || !mIsEditable())
        return false;
    const QByteArray bytes = data->data(kZtModuleMimeType);
    std::string name, path;
    if (!ZtDecodeModuleDrag({bytes.begin(), bytes.end()}, &name, &path)) {
        AppMessageBox("The dropped data is not a module of the module palette.", MB_OK | MB_ICONWARNING);
        return false;
    }
    // Only a definition the palette itself loaded is built; nothing is read from a path in the drag data.
    const std::string known = g_pFrameServices ? g_pFrameServices->mFindModuleFile(name) : std::string();
    // The name must be known and the path must match the palette's own; a path that differs from
    // it is turned down.
    if (known.empty() || known != path) {
        AppMessageBox("The module \"" + name + "\" is not in the module palette.", MB_OK | MB_ICONWARNING);
        return false;
    }
    std::unique_ptr<CZtBaseSymbol> symbol = m_createModule ? m_createModule(name) : nullptr;
    if (!symbol) {
        AppMessageBox("The module \"" + name + "\" could not be built from " + path + ".", MB_OK | MB_ICONWARNING);
        return false;
    }
    const Point p = _mToLayout(pos);
    // Named first: the name label is part of the bounds kept inside the layout.
    symbol->SetName(m_model->MakeUniqueName(symbol.get(), symbol->mGetModuleName()));
    // Measured at the origin, so that the wanted position can serve directly as the offset for
    // ZtClampMove().
    symbol->MoveTo({0, 0});
    const Rect b = symbol->GetBounds();
    // The instance's centre lies where it was dropped.
    Point origin{p.x - b.Width() / 2, p.y - b.Height() / 2};
    // The grid is applied to the corner after centring: dropped at 300 with a width of 80, the
    // left edge is 260 before snapping.
    if (m_snapToGrid)
        origin = {ZtSnapValue(origin.x, m_viewport->mGetScene()->mGetGridX()),
                  ZtSnapValue(origin.y, m_viewport->mGetScene()->mGetGridY())};
    const Point d = ZtClampMove(b, origin.x, origin.y, m_model->GetWidth(), m_model->GetHeight());
    symbol->MoveTo(d);
    int id = 0;
    {
        InsideScope inside(m_inside);
        // The model takes the symbol over; from here it is reached through the returned pointer,
        // which is null when it was not added.
        if (Component* c = m_model->AddChild(std::move(symbol))) {
            id = c->GetId();
            c->NotifyChanged();
        }
    }
    if (!id)
        return false;
    _mPush(new CInsertCommand(_mContext(), QStringLiteral("Add Module"), {id}));
    mSetSelection({id});
    m_viewport->setFocus(Qt::OtherFocusReason);
    return true;
}

void CRWLayoutController::mScrollTick()
{
    // When no gesture needs it, the tick switches scrolling off again, so a gesture that ended
    // elsewhere cannot keep the view moving.
    const bool active = m_wiring || m_drag == Drag::move || m_drag == Drag::rubberBand || m_dragging;
    if (!active) {
        m_viewport->mSetScrolling(false);
        return;
    }
    const QPoint pos = m_dragging ? m_dragPos : m_lastPos;
    const QRect r = m_viewport->viewport()->rect();
    // m_clock replaces the steady clock when it is set, which lets the time be supplied from
    // outside.
    const std::int64_t now = m_clock ? m_clock()
                                     : std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count();
    const CZtEdgeScroll::Step step = m_edgeScroll.mStep(pos.x(), pos.y(), r.width(), r.height(), now,
                                                        m_dragging ? CZtEdgeScroll::kDropInside : CZtEdgeScroll::kInside);
    int dx = step.dx, dy = step.dy;
    if (m_dragging && m_model) {
        // A module from the palette lands inside the layout's pages (a drop is kept inside them): the
        // view scrolls up to the pages' edges and not into the room beyond them, so a drop near the
        // view's edge never moves what is drawn for nothing.
        const QPointF topLeft = m_viewport->mapToScene(QPoint(0, 0));
        const QPointF bottomRight = m_viewport->mapToScene(QPoint(r.width(), r.height()));
        const double scale = m_viewport->mGetZoomPercent() / 100.0;
        // Cuts a scroll step, in pixels, to the room left on the pages, given in layout units. At
        // 50 percent zoom a room of 30 units is 15 pixels, so a step of 40 becomes 15 and one of
        // -40 becomes -15. Negative room counts as zero and stops that direction.
        auto limit = [scale](int d, double lowRoom, double highRoom) {
            // lowRoom: layout units of the pages beyond the view's low edge (negative when the view
            // shows beyond them); highRoom likewise at the high edge.
            if (d < 0)
                return std::max(d, -static_cast<int>(std::floor(std::max(0.0, lowRoom) * scale)));
            return std::min(d, static_cast<int>(std::floor(std::max(0.0, highRoom) * scale)));
        };
        dx = limit(dx, topLeft.x(), m_model->GetWidth() - bottomRight.x());
        dy = limit(dy, topLeft.y(), m_model->GetHeight() - bottomRight.y());
    }
    if (dx == 0 && dy == 0)
        return;
    QScrollBar* h = m_viewport->horizontalScrollBar();
    QScrollBar* v = m_viewport->verticalScrollBar();
    // Kept to see whether the bars really moved; a bar at its end ignores the new value, and then
    // the gesture has nothing to update.
    const int hv = h->value(), vv = v->value();
    h->setValue(hv + dx);
    v->setValue(vv + dy);
    if (h->value() == hv && v->value() == vv)
        return;
    // The same place in the window now lies over another part of the layout.
    if (m_wiring)
        _mTrackWire(_mToLayout(pos));
    else if (m_dragging)
        mDragMove(pos);
    else
        _mUpdateDrag(pos);
}

// ---- hover tips ------------------------------------------------------------------------------------------

void CRWLayoutController::mCloseToolTip()
{
    CBaseTooltip::mDismiss(m_tip);
}

bool CRWLayoutController::_mShowTip()
{
    if (!m_model)
        return false;
    const std::vector<Component*> near = ZtComponentsAt(*m_model, _mToLayout(m_cursorPos), 1);
    // Only the first component found is considered; if it is not a module, no tip is shown.
    CZtBaseSymbol* s = near.empty() ? nullptr : AsModule(near.front());
    if (!s)
        return false;
    const QString text = QString::fromStdString(std::string(s->mGetDescription()) + "\n" + s->mGetInstanceName());
    // Placed 20 pixels below the mouse so that the pointer does not cover the text.
    const QPoint anchor = m_viewport->viewport()->mapToGlobal(m_cursorPos + QPoint(0, 20));
    m_tip = CBaseTooltip::mShowHoverTip(m_viewport, text, anchor);
    return m_tip != nullptr;
}

void CRWLayoutController::OnTimer(int id)
{
    if (id != kHoverTimer)
        return;
    CHoverMachine::TickInput in;
    QWidget* view = m_viewport->viewport();
    in.visible = m_viewport->isVisible();
    in.tipExpired = m_tip && m_tip->mIsExpired();
    m_hover.mSetCursor({m_cursorPos.x(), m_cursorPos.y()});
    // An open menu closes the tip.
    if (g_bMenuLoopActive && m_tip) {
        mCloseToolTip();
        // The machine must hear that the tip is gone, or it would go on treating it as shown.
        m_hover.mDrop();
    }
    // A tip may appear when the application is active, the mouse rests in the view with no button
    // down, and no menu, wire or drag is in progress.
    in.mayShow = m_model && !g_bMenuLoopActive && g_bAppActive && view->rect().contains(m_cursorPos) &&
                 m_overView && QGuiApplication::mouseButtons() == Qt::NoButton && !m_wiring &&
                 m_drag == Drag::none;
    switch (m_hover.mTick(in)) {
    case CHoverMachine::Action::Drop:
        mCloseToolTip();
        break;
    case CHoverMachine::Action::Show:
        // The attempt can fail, for instance over empty ground, so the machine is told whether a
        // tip is really on show.
        m_hover.mShowResult(_mShowTip());
        break;
    case CHoverMachine::Action::None:
        break;
    }
}
