// CBaseDialog: the dialog from which every inspector panel, tuning control and the module properties
// dialog derive. On top of QDialog it adds the hover tips (a control may supply its own text through
// message 32767), context-help mode (a control may supply its help id through 32766), common face,
// list and static-text colours for its controls, an optional frame line along three edges, the private
// messages 32743-32767 by which controls, panels and their parents query colours and state and hide
// each other's tips, an optional caption bar made of a bitmap button, and menu items with images.
//
// Private messages arrive as ZtMessageEvent (ztmessage.h) and go through WindowProc; a derived class
// handles its own numbers in DefWindowProc. Commands arrive as message 0x0111 (ZTM_COMMAND) with the
// command id in the low word of wParam.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPoint>
#include <QPointer>

#include <cstdint>
#include <vector>

#include "platform/services/wintypes.h"
#include "ztapp/uikit/hovermachine.h"
#include "ztapp/uikit/pretranslate.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztticker.h"

class CBaseTooltip;
class CBmpButton;
class QMenu;
class QAction;

// Between QDialog and the dialog base: the two constructors of a dialog (default; template id and
// parent) and the one-time initialisation a dialog runs before it first shows (OnInitDialog).
class CBDialog : public QDialog {
    Q_OBJECT
public:
    CBDialog() : QDialog(nullptr) {}
    CBDialog(unsigned templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId) {}
    ~CBDialog() override = default;

    unsigned mGetTemplateId() const { return m_templateId; }
    // Runs OnInitDialog once, without showing the window (a modeless dialog created hidden).
    bool Create();
    bool mIsInitialized() const { return m_initialized; }
    void setVisible(bool visible) override;

protected:
    virtual bool OnInitDialog() { return true; }

private:
    unsigned m_templateId = 0;
    bool m_initialized = false;
};

// Command id of an action in a menu (0 when none).
int ZtGetCommandId(const QAction* action);
void ZtSetCommandId(QAction* action, int id);

class CBaseDialog : public CBDialog, public IZtPreTranslate {
    Q_OBJECT
public:
    static constexpr int kHoverTimerId = 27802;
    static constexpr int kCaptionButtonId = 65534;
    static constexpr unsigned kSysCommand = 0x0112;
    static constexpr unsigned kScContextHelp = 0xF180;

    CBaseDialog();
    CBaseDialog(unsigned templateId, QWidget* parent);
    ~CBaseDialog() override;

    // ---- virtual operations, in the dialog base's order
    virtual void mOnActiveChanged(BOOL active) { (void)active; }
    virtual int mGetMenuItemImage(unsigned commandId, unsigned position, QMenu* menu);
    virtual std::intptr_t mOnIdle(std::uintptr_t w, std::intptr_t l) { return OnKickIdle(w, l); }
    virtual std::intptr_t OnKickIdle(std::uintptr_t, std::intptr_t) { return 0; }
    virtual void OnHelp() {}
    virtual std::intptr_t OnForwardToParent(std::uintptr_t w, std::intptr_t l);
    // Last source of a tip text: null means no tip.
    virtual const char* mGetToolTipText(unsigned controlId);
    virtual BOOL mCanEnterHelpMode();
    virtual void OnHelpID(unsigned long helpId);
    virtual void OnInitMenuPopup(QMenu* popup, unsigned index, BOOL systemMenu);
    virtual std::intptr_t OnEnterMenuLoop(std::uintptr_t w, std::intptr_t l);
    virtual std::intptr_t OnExitMenuLoop(std::uintptr_t w, std::intptr_t l);

    // ---- messages
    // Answers the dialog base's own messages, then DefWindowProc.
    virtual std::intptr_t WindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l);
    // A derived class's own private messages and commands; 0 unless handled.
    virtual std::intptr_t DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l);
    bool PreTranslateMessage(QWidget* target, QEvent* e) override;

    // ---- hover tips
    // The hover step (timer 27802, every 100 ms); derived controls with timers of their own call it for
    // every tick; other ids are ignored.
    virtual void OnTimer(int id);
    BOOL _mShowToolTip(unsigned controlId, QWidget* control);
    std::intptr_t mHideToolTip(std::uintptr_t = 0, std::intptr_t = 0);
    void mDropToolTip();
    // The control id the hover and help logic use for a window under the cursor (0 for none).
    unsigned MapClientArea(QWidget* window) const;

    // ---- context help
    void OnContextHelpCommand();
    void OnHelpKey();
    void OnSysCommand(unsigned id, std::intptr_t l);
    // Runs help mode until a click or Esc ends it; the chosen help id, or 0.
    unsigned long mRunHelpMode();

    // ---- owner-drawn menus
    void mMakeMenuOwnerDrawn(QMenu* menu, BOOL on);
    // Opens a popup menu at a screen position inside the menu loop hooks; the chosen action or null.
    QAction* mTrackPopupMenu(QMenu* menu, const QPoint& screenPos);

    // ---- caption bar (nothing in the program shows one)
    void mShowCaption(unsigned char height, const char* text, COLORREF captionColor, COLORREF inactiveColor,
                      unsigned closeGlyph, unsigned helpGlyph, BOOL textMode);
    void mSetCaptionText(const char* text);
    void mSetCaptionLabel(const char* text);
    void mShowCaptionClose(BOOL show);
    void mShowCaptionHelp(BOOL show);
    void mSetCaptionTextOffset(unsigned char pixels);
    void mSetCaptionFont(int tenthsOfPoint, const char* face, int weight);
    void mSetCaptionButton(unsigned commandId, unsigned width, const char* text, COLORREF color, COLORREF inactiveColor);
    void mShowCaptionButton(BOOL show);
    CBmpButton* mGetCaptionButton() const { return m_pCaptionButton; }

    // ---- colours and look
    void mSetFaceColor(COLORREF c);
    COLORREF mGetFaceColor() const { return m_faceColor; }
    void mSetAltFaceColor(COLORREF c) { m_altFaceColor = c; }
    void mSetStaticTextColor(COLORREF c);
    void mSetListColor(COLORREF c);
    void mSetFrame(BOOL sides, COLORREF color);
    // Gives the controls the dialog's colours (buttons, statics, scroll bars face; list boxes the list
    // colour; edits keep their own). Nested dialog-base windows colour themselves.
    void mApplyColors();

    // ---- state
    CBaseTooltip* mGetToolTip() const { return m_pToolTip; }
    CHoverMachine& mGetHover() { return m_hover; }
    int mGetActive() const { return m_active; }
    bool mIsHelpMode() const { return m_helpMode != 0; }
    QPoint mGetCursorPos() const { return m_cursorPos; }
    QPoint mGetDragStart() const { return m_dragStart; }
    void mSetTopLevel(BOOL topLevel) { m_topLevel = topLevel; }
    void mSetUserValue(int v) { m_userValue = v; }
    void mSetTipStyle(COLORREF background, unsigned short tenthsOfPoint)
    {
        m_tipBackground = background;
        m_tipFontSize = tenthsOfPoint;
    }

protected:
    bool OnInitDialog() override;
    virtual void OnCancel() { QDialog::reject(); }
    virtual void OnOK() { QDialog::accept(); }
    void reject() override { OnCancel(); }
    void accept() override { OnOK(); }
    // Stores the click position (screen) as the drag start.
    virtual void OnLButtonDown(const QPoint& clientPos);

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

    // Fields, in the order of the dialog base.
    CBaseTooltip* m_pToolTip = nullptr;
    int m_frameSides = 0;
    COLORREF m_menuSelectedTextColor;
    COLORREF m_menuGreyTextColor;
    COLORREF m_menuTextColor;
    COLORREF m_menuSelectedColor;
    COLORREF m_menuBackgroundColor;
    COLORREF m_frameColor = 0;
    COLORREF m_staticTextColor = 0;
    QPoint m_cursorPos;
    QPoint m_dragStart;
    int m_mouseButtons = 0;
    int m_dragging = 0;
    CHoverMachine m_hover;
    unsigned short m_hoverTimerId = 0;
    COLORREF m_tipBackground = 0;
    unsigned short m_tipFontSize = 80;
    unsigned char m_captionHeight = 0;
    int m_helpMode = 0;
    int m_active = 0;
    bool m_helpCursorLoaded = false;
    COLORREF m_captionColor = ZtRGB(9, 35, 128);
    COLORREF m_inactiveCaptionColor = 0x808080;
    COLORREF m_faceColor;
    COLORREF m_altFaceColor;
    int m_userValue = 0;
    COLORREF m_editColor = ZtRGB(224, 231, 244);
    COLORREF m_listColor = ZtRGB(240, 240, 255);
    CBmpButton* m_pCaptionButton = nullptr;
    QFont m_captionFont;
    int m_topLevel = 0;

private:
    void _mInit();
    void _mRepaintCaption();
    void _mHideTipAndPause();
    void _mApplyColorsTo(QWidget* w);
    // Help mode: one event while the mode runs; true when it was consumed.
    bool _mHelpEvent(QObject* watched, QEvent* e);

    CZtTicker m_hoverTimer;
    class HelpFilter;
    HelpFilter* m_helpFilter = nullptr;
    unsigned long m_helpId = 0;
};

// Menus whose items were given the program's own records (program-wide, in the order first seen).
std::vector<QMenu*>& ZtOwnerDrawnMenus();
