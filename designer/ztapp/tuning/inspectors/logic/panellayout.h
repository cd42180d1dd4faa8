// The look every inspector panel and tuning control shares (colours and layout values the application
// reads from its settings at start-up), and the layout rules of the panels: the row of controls, the
// content size, the sizing of an inspector panel against the work area with its horizontal scroll bar,
// and the decoder panel's column.
#pragma once

#include "platform/services/frameservices.h"
#include "platform/services/wintypes.h"

struct ZtInspectorLook {
    COLORREF face = 0xE6E6E6;            // InspectorFace: panels, statics, buttons, idle edits
    COLORREF tileEdge = 0xB4B4B4;        // TileEdge: frame lines, slider track sides
    COLORREF cantEdit = 0xE6E6E6;        // CantEdit
    COLORREF arrayTileEdge = 0x808080;   // ArrayTileEdge: slider track centre
    int drawSides = 1;
    int verticalSpace = 0;
    int horizontalSpace = 0;
    int arrayHorizontalOffset = 0;
    int intFloatHorizontalOffset = 0;
    int menuHeightOffset = 8;
    int inspectorWidthPadding = 0;
    int inspectorHeightPadding = 0;
    int scrollBarWidth = 16;
};

// The look in use (the defaults until the application sets what it read).
const ZtInspectorLook& ZtGetInspectorLook();
void ZtSetInspectorLook(const ZtInspectorLook& look);

// Controls laid out left to right: each placed at the cursor (plus its kind's offset), the running right
// and bottom edges grown to each control's edge plus the padding, the cursor advanced by the control's
// width + HorizontalSpace - 1 (neighbours share their border line by default).
class ZtRowLayout {
public:
    ZtRowLayout(int cursorX, int right, int bottom, const ZtInspectorLook& look)
        : m_x(cursorX), m_right(right), m_bottom(bottom), m_look(look)
    {
    }
    // The inspector panel's row: to the right of the Properties button P.
    static ZtRowLayout ForInspector(const ZtRect& properties, const ZtInspectorLook& look);

    // Where the next control goes (array controls take ArrayHorizontalOffset, others IntFloatHorizontalOffset;
    // with noOffset neither).
    int mNextX(bool arrayControl, bool noOffset = false) const;
    int mNextY() const { return 0; }
    // A control now occupies r (panel coordinates).
    void mAdd(const ZtRect& r);

    int mRight() const { return m_right; }
    int mBottom() const { return m_bottom; }

private:
    int m_x, m_right, m_bottom;
    ZtInspectorLook m_look;
};

struct ZtInspectorContent {
    int width = 0, height = 0;
    bool wide = false;   // more than 250 pixels: resizable, with a horizontal scroll bar when needed
};
ZtInspectorContent ZtInspectorContentSize(const ZtRowLayout& row, const ZtRect& properties);

// The window rectangle and scroll bar of an inspector panel after a build. frameW/frameH: window size
// less client size (the scroll bar not counted); sb: the scroll bar's height.
struct ZtPanelSizing {
    ZtRect window;
    bool scrollBar = false;
    int scrollMax = 0;   // the largest scroll position
    int scrollPos = 0;
};
ZtPanelSizing ZtSizeInspectorPanel(const ZtInspectorContent& content, int frameW, int frameH, bool placed,
                                   const ZtRect& current, const ZtRect& workArea, int sb, int scrollPos);
// A panel the program places at `at` (its top-left corner counts; its size is ignored): moved left, and
// up, as far as needed for its whole content to show inside the work area, then sized as a placed
// panel. Only content wider than the work area gets the scroll bar.
ZtPanelSizing ZtPlaceInspectorPanel(const ZtInspectorContent& content, int frameW, int frameH, const ZtRect& at,
                                    const ZtRect& workArea, int sb, int scrollPos);
// The user drags the frame of a wide panel to `dragged` (a narrow panel is held at its content size).
ZtPanelSizing ZtSizingInspectorPanel(const ZtInspectorContent& content, int frameW, int frameH,
                                     const ZtRect& dragged, const ZtRect& workArea, int sb, int scrollPos);
// Line and page steps of the horizontal scroll bar: the range is the content width less 100.
int ZtScrollLineStep(int contentWidth);
int ZtScrollPageStep(int contentWidth);

// The decoder panel stacks its controls from y 46 down, 4 pixels apart; its window is 536 pixels wide.
constexpr int kZtDecoderFirstY = 46;
constexpr int kZtDecoderGap = 4;
constexpr int kZtDecoderWidth = 536;
