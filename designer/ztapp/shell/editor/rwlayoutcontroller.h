// CRWLayoutController: turns the mouse and keyboard input of the layout viewport into edits of the
// layout. Wires start only at output pins and every end is judged by the wire's own rules before a wire
// is made (a refusal names its reason in the output window and the status bar); a click selects (Ctrl
// toggles, Shift adds), a drag moves the selection or draws a rubber band; arrow keys nudge; context
// menus depend on what lies under the mouse; module instances get a status, an inspector, a properties
// dialog, an HTML help page and a hover tip. Every edit is a command on the document's undo stack. While
// the layout is read-only (every tool mode but design) nothing reaches it: no click, drag, drop, key,
// command or undo.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/diagram/diagram.h"
#include "ztapp/shell/editor/logic/rwedgescroll.h"
#include "ztapp/shell/editor/logic/rweditorrules.h"
#include "ztapp/shell/editor/logic/rwlayoutedit.h"
#include "ztapp/shell/editor/logic/rwlayoutselection.h"
#include "ztapp/shell/editor/logic/rwwiredrawing.h"
#include "ztapp/shell/editor/rwlayoutcommands.h"
#include "ztapp/uikit/hovermachine.h"

class QContextMenuEvent;
class QKeyEvent;
class QMimeData;
class QMouseEvent;
class CBaseTooltip;
class CModuleProperties;
class CRWLayoutViewport;
class CZtBaseSymbol;
class CZtModel;

class CRWLayoutController : public QObject, public zt::diagram::ModelObserver {
    Q_OBJECT
public:
    static constexpr int kPinTolerance = 16;
    static constexpr int kHoverTimer = 27802;
    // Scrolling while dragging at the viewport's edge: a step every 50 ms, as far as the edge scroll
    // says for the time passed.
    static constexpr int kScrollTimer = 1001, kScrollPeriod = 50;

    explicit CRWLayoutController(CRWLayoutViewport* viewport);
    ~CRWLayoutController() override;

    CZtModel* mGetModel() const;
    void mAttach(CZtModel* model);
    QUndoStack& mGetUndoStack() { return m_undo; }
    CLayoutSelection& mGetSelection() { return m_selection; }
    void mSetSelection(const std::vector<int>& ids);
    ZtEditorState mGetState() const;
    bool mIsEditable() const;

    // ---- commands (menus, accelerators, context menus); false when the command is not the editor's
    bool mOnCommand(int id);
    bool mIsEnabled(int id) const;
    bool mHandles(int id) const;

    // ---- input from the viewport (viewport coordinates); true when used
    bool mMousePress(QMouseEvent* e);
    bool mMouseMove(QMouseEvent* e);
    bool mMouseRelease(QMouseEvent* e);
    bool mMouseDoubleClick(QMouseEvent* e);
    bool mContextMenu(QContextMenuEvent* e);
    bool mKeyPress(QKeyEvent* e);
    void mWheel();
    // The mouse left the view (no tip may open until it comes back).
    void mLeave();
    // A module dragged from the palette.
    bool mCanDrop(const QMimeData* data) const;
    void mDragMove(const QPoint& viewportPos);
    void mDragLeave();
    bool mDrop(const QMimeData* data, const QPoint& viewportPos);
    // The scroll timer's step while a drag runs; a new run of steps starts afresh.
    void mScrollTick();
    void mScrollStart() { m_edgeScroll.mStart(); }
    // Milliseconds of a steady clock (tests give their own).
    std::function<std::int64_t()> m_clock;

    // ---- hover tips: the frame's 100 ms tick (other ids are ignored)
    void OnTimer(int id);
    CBaseTooltip* mGetToolTip() const { return m_tip; }
    CHoverMachine& mGetHover() { return m_hover; }
    void mCloseToolTip();

    // ---- what the viewport paints over the layout
    enum class Drag { none, pending, move, rubberBand };
    Drag mGetDrag() const { return m_drag; }
    zt::diagram::Rect mGetRubberBand() const { return m_band; }
    zt::diagram::Point mGetMoveOffset() const { return m_moveOffset; }
    const std::vector<int>& mGetMoveSet() const { return m_moveSet; }
    const CWireDrawing& mGetWire() const { return m_wire; }
    bool mIsWiring() const { return m_wiring; }
    // The pin the mouse is over (hover ring) and whether a wire may end there.
    // (Kept by id: a pin can go with a change of its module's pin count, which the layout does not announce.)
    CZtBasePort* mGetHotPin() const;
    CWireDrawing::Candidate mGetHotState() const { return m_hotState; }
    bool mHasDropMarker() const { return m_dropMarker; }
    zt::diagram::Rect mGetDropRect() const { return m_dropRect; }
    // Every repaint of what the controller draws goes through here: all of it, or (while something is
    // dragged) only where the moving part was and is now (layout units; band: a rubber band, whose inside
    // stays as it was).
    std::function<void()> m_onOverlayChanged;
    std::function<void(const zt::diagram::Rect& before, const zt::diagram::Rect& after, bool band)> m_onOverlayMoved;

    // ---- settings of the View menu
    bool m_snapToGrid = false;
    bool m_textTool = false;

    // Builds a module instance by name from the palette's definitions (set by the frame).
    std::function<std::unique_ptr<CZtBaseSymbol>(const std::string& moduleName)> m_createModule;

    // ---- ModelObserver
    void OnModelEvent(zt::diagram::ModelEvent event, zt::diagram::Component* component) override;

    // The menu the last right click opened (tests look at it); null once closed.
    QMenu* mGetOpenMenu() const { return m_openMenu; }

private:
    zt::diagram::Point _mToLayout(const QPoint& viewportPos) const;
    ZtCommandContext _mContext();
    void _mPush(QUndoCommand* command);
    void _mChanged();
    // Where the moving parts of the overlay lie (the wire being drawn, the outlines of a move, the rubber
    // band, the ring round the pin under the mouse, the drop marker).
    zt::diagram::Rect _mLiveBounds() const;
    void _mMoved(const zt::diagram::Rect& before);
    void _mRefused(const std::string& text);
    bool _mRefuseReadOnly();
    void _mCancelGestures();
    void _mSetCursor(int which);

    void _mStartWire(CZtBasePort* pin);
    void _mEndWire(CZtBasePort* pin, zt::diagram::Point at, bool doubleClick);
    void _mTrackWire(zt::diagram::Point at);
    void _mUpdateDrag(const QPoint& viewportPos);
    void _mFinishDrag(Qt::KeyboardModifiers mods);
    zt::diagram::Point _mMoveFor(zt::diagram::Point raw) const;

    // Commands.
    void _mCopy();
    void _mCut();
    void _mPaste(const zt::diagram::Point* at);
    void _mDelete();
    void _mSelectAll();
    void _mAlign(int command);
    void _mNudge(int dx, int dy);
    void _mSetStatus(int status);
    void _mShowInspector();
    void _mModuleProperties();
    void _mHelp();
    void _mRefreshModule();
    void _mLayoutSize();
    void _mWireProperties(int id);
    void _mTextProperties(int id);
    void _mPlaceText(zt::diagram::Point at);
    std::vector<CZtBaseSymbol*> _mSelectedModules() const;
    zt::archive::ArchiveBytes _mClipboardData() const;

    // A refused gesture is told in the status bar until the next gesture or edit (or, while a wire is
    // drawn, until the pointer leaves the pin that refuses it).
    void _mShowRefusal(const std::string& text);
    void _mClearRefusal();

    void _mContextMenuFor(zt::diagram::Component* c, const QPoint& globalPos, zt::diagram::Point at);
    bool _mShowTip();

    CRWLayoutViewport* m_viewport;
    CZtModel* m_model = nullptr;
    QUndoStack m_undo;
    CLayoutSelection m_selection;
    int m_inside = 0;

    // Wiring.
    CWireDrawing m_wire;
    bool m_wiring = false;
    QPoint m_wirePress;
    bool m_wirePressed = false;
    int m_hotPin = 0;   // component id of the pin
    CWireDrawing::Candidate m_hotState = CWireDrawing::Candidate::none;
    std::string m_refusalShown;   // the refusal this controller put in the status bar, while it is there

    // Dragging.
    Drag m_drag = Drag::none;
    QPoint m_pressPos;
    zt::diagram::Point m_pressLayout;
    QPoint m_lastPos;
    CZtEdgeScroll m_edgeScroll;
    Qt::KeyboardModifiers m_pressMods;
    std::vector<int> m_moveSet;
    zt::diagram::Point m_moveOffset;
    zt::diagram::Rect m_moveBounds;
    zt::diagram::Rect m_band;
    std::vector<int> m_bandBase;   // the selection before a Ctrl/Shift rubber band
    int m_anchorId = 0;            // the component a move snaps by
    bool m_dropMarker = false;
    zt::diagram::Rect m_dropRect;
    QPoint m_dragPos;
    bool m_dragging = false;

    // Paste: successive pastes step down and right.
    int m_pasteCount = 0;

    // Hover tip.
    CHoverMachine m_hover;
    CBaseTooltip* m_tip = nullptr;
    QPoint m_cursorPos;
    bool m_overView = false;
    QPointer<QMenu> m_openMenu;
    // The module properties dialog on show and its instance (a script may remove the instance meanwhile).
    QPointer<CModuleProperties> m_openProperties;
    int m_propertiesId = 0;
};

// The single view's controller (set by its constructor), the module whose context menu last offered
// "Help".
extern CRWLayoutController* g_pLayoutController;
extern CZtBaseSymbol* g_pHelpModule;
