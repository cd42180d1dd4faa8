// CBmpButton: the kit's self-drawn push button. It shows one of seven bitmaps chosen by its state
// (normal, pressed, focused, disabled, checked, checked-and-focused, checked-and-pressed), drawn with
// magenta as the transparent colour, or draws a face of its own: the application style's push button
// when visual styles are available and the button asks for them, else a flat or raised face in its face
// colour with an optional frame and focus rectangle. Its text is 8-point, embossed when disabled. It
// answers the dialog base's tip (32767) and help (32766) queries, hands right clicks to its parent and
// hides the parent's hover tip on a left click. In caption mode it is a caption bar with close, help
// and label boxes.
#pragma once

#include <QPushButton>
#include <QString>

#include <cstdint>

#include "platform/services/wintypes.h"
#include "ztapp/uikit/pretranslate.h"

class QPainter;

// Style bits of a bitmap button.
namespace ZtBmpStyle {
constexpr std::uint32_t Pushed = 0x1;
constexpr std::uint32_t Check = 0x2;
constexpr std::uint32_t Checked = 0x4;
constexpr std::uint32_t Focus = 0x8;
constexpr std::uint32_t Flat = 0x10;
constexpr std::uint32_t Caption = 0x20;
constexpr std::uint32_t OwnFaceColors = 0x40;
constexpr std::uint32_t CloseShown = 0x100;
constexpr std::uint32_t CloseDown = 0x200;
constexpr std::uint32_t ClosePressed = 0x400;
constexpr std::uint32_t CloseHot = 0x800;
constexpr std::uint32_t HelpShown = 0x1000;
constexpr std::uint32_t HelpDown = 0x2000;
constexpr std::uint32_t HelpPressed = 0x4000;
constexpr std::uint32_t HelpHot = 0x8000;
constexpr std::uint32_t LabelShown = 0x10000;
constexpr std::uint32_t LabelDown = 0x20000;
constexpr std::uint32_t LabelPressed = 0x40000;
constexpr std::uint32_t LabelHot = 0x80000;
constexpr std::uint32_t Inactive = 0x100000;
constexpr std::uint32_t CaptionAgain = 0x200000;
constexpr std::uint32_t NoText = 0x400000;
constexpr std::uint32_t NoBorder = 0x800000;
constexpr std::uint32_t NoFocusRect = 0x1000000;
constexpr std::uint32_t Themed = 0x2000000;
constexpr std::uint32_t Initial = 0xF2000000;
constexpr std::uint32_t BoxStates = CloseDown | ClosePressed | CloseHot | HelpDown | HelpPressed | HelpHot | LabelDown |
                                    LabelPressed | LabelHot;
}  // namespace ZtBmpStyle

// Horizontal text formats of the button's text.
constexpr int ZT_DT_LEFT = 0;
constexpr int ZT_DT_CENTER = 1;
constexpr int ZT_DT_RIGHT = 2;
constexpr int ZT_DT_BOTTOM = 8;

// The state one paint draws.
struct ZtDrawItem {
    bool selected = false;
    bool focus = false;
    bool disabled = false;
    bool hideFocus = false;
};

// Indexes of the seven bitmap ids.
enum ZtBmpIndex { kBmpNormal, kBmpPressed, kBmpFocused, kBmpDisabled, kBmpChecked, kBmpCheckedFocused, kBmpCheckedPressed };

class CBmpButton : public QPushButton, public IZtPreTranslate {
    Q_OBJECT
public:
    explicit CBmpButton(QWidget* parent = nullptr);
    ~CBmpButton() override;

    // ---- setters (each returns the button)
    CBmpButton& mSetFlat(BOOL on);
    CBmpButton& mSetCaptionMode(BOOL on);
    CBmpButton& mSetTextFormat(int format);
    CBmpButton& mSetFaceColors(COLORREF face, COLORREF alternate);
    CBmpButton& mSetThemed(BOOL on);
    CBmpButton& mSetNoBorder();
    CBmpButton& mSetNoFocusRect();
    CBmpButton& mSetTextOffsetY(unsigned char pixels);
    CBmpButton& mSetTextOffsetX(unsigned char pixels);
    CBmpButton& mShowCloseBox(BOOL on);
    CBmpButton& mShowHelpBox(BOOL on);
    CBmpButton& mSetLabel(unsigned commandId, unsigned width, const char* text, COLORREF color, COLORREF inactiveColor,
                          BOOL show);
    CBmpButton& mShowLabel(BOOL on);
    CBmpButton& mSetCaptionText(const char* text);
    CBmpButton& mSetCaptionRightInset(unsigned char pixels);
    CBmpButton& mSetOverlayOffset(signed char x, signed char y);

    int mSetBitmaps(unsigned normal, unsigned pressed = 0, unsigned focused = 0, unsigned disabled = 0,
                    unsigned checked = 0, unsigned checkedFocused = 0, unsigned checkedPressed = 0);
    // Sizes the button to its normal bitmap.
    void mSizeToBitmap();
    void mEnable(BOOL enable);

    void mSetToolTipText(const QString& text) { m_tipText = text; }
    const QString& mGetToolTipText() const { return m_tipText; }
    void mSetHelpId(int id) { m_helpId = id; }
    void mSetInactive(BOOL inactive);

    std::uint32_t mGetStyle() const { return m_style; }
    unsigned mGetBitmapId(ZtBmpIndex i) const { return m_bitmapIds[i]; }
    bool mIsHot() const { return m_hot; }
    bool mHasTheme() const { return m_hasTheme; }
    COLORREF mGetFaceColor() const { return m_faceColor; }
    int mGetTextFormat() const { return m_textFormat; }

    // The bitmap id a state shows (0: none).
    static unsigned mChooseBitmap(const unsigned short ids[7], std::uint32_t style, const ZtDrawItem& di);
    // Caption boxes: their rectangles in a button of that size, and the hit test, which sets the boxes'
    // bits for the cursor over them and, with the left button down, for being under the press.
    struct CaptionBoxes {
        QRect close, help, label;
    };
    static CaptionBoxes mCaptionBoxes(const QRect& item, std::uint32_t style, int labelWidth);
    static std::uint32_t mHitTestBoxes(const QRect& item, std::uint32_t style, int labelWidth, const QPoint& p,
                                       bool buttonDown);

    // Paints the state into a painter (paintEvent uses it; derived controls draw on top).
    virtual void DrawItem(QPainter& painter, const QRect& item, const ZtDrawItem& di);
    bool PreTranslateMessage(QWidget* target, QEvent* e) override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool _mParentThemed();
    void _mDrawText(QPainter& painter, const QRect& item, const ZtDrawItem& di, bool themed);
    void _mDrawCaption(QPainter& painter, const QRect& item);
    void _mDrawBitmap(QPainter& painter, unsigned id, int x, int y);

    bool m_hasTheme = false;   // the style's push button is in use (the theme handle is open)
    bool m_hot = false;
    QString m_tipText;
    QString m_captionText;
    QString m_labelText;
    int m_helpId = 0;
    int m_textFormat = ZT_DT_CENTER;
    std::uint32_t m_style = ZtBmpStyle::Initial;
    COLORREF m_faceColor;
    COLORREF m_altFaceColor;
    COLORREF m_labelInactiveColor;
    COLORREF m_labelColor;
    unsigned short m_bitmapIds[7] = {0, 0, 0, 0, 0, 0, 0};
    unsigned short m_labelWidth = 0;
    unsigned short m_labelCommandId = 0;
    unsigned char m_textOffsetY = 0;
    unsigned char m_textOffsetX = 0;
    unsigned char m_captionRightInset = 0;
    signed char m_overlayX = 0, m_overlayY = 0;
};

#include "platform/services/trace.h"   // the kit's windows trace through the program's one switch
