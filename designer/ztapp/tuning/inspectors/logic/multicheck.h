// The cell records of the check-box list of the I/O-mode controls, and the pin-count rule of the pin
// group panel, without a window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/services/wintypes.h"

// One cell: the row's state lives in the record of its first column.
struct ZtCheckCell {
    int enabled = 1;          // first column: the row takes clicks
    int bold = 0;
    int image = -1;           // small image list index; -1 none
    COLORREF textColor = 0;
    COLORREF backColor = 0xFFFFFF;
    int check = -1;           // -1 no check box, 0 unticked, 1 ticked
    int userData = 0;         // first column: the row's data value
};

class CMultiCheckData {
public:
    // The list's default colours, taken for new rows.
    void mSetDefaultColors(COLORREF text, COLORREF back) { m_text = text, m_back = back; }
    void mSetColumnCount(int columns) { m_columns = columns > 0 ? columns : 0; }
    int mGetColumns() const { return m_columns; }
    int mGetRowCount() const { return static_cast<int>(m_rows.size()); }

    // Inserts a row of records at index (clamped to the end); its index.
    int mInsertRow(int index);
    bool mDeleteRow(int row);
    void mDeleteAllRows() { m_rows.clear(); }

    // Each returns 0 (or -1 where the list answers -1) for a row or column out of range.
    int mSetCheckbox(int row, int column, int state);   // a row beyond the last is taken as row 0
    int mGetCheckbox(int row, int column) const;        // -1 for a bad row or column
    int mSetEnabled(int row, bool enabled);
    int mGetEnabled(int row) const;
    int mSetBold(int row, int column, bool bold);
    int mGetBold(int row, int column) const;
    int mSetItemData(int row, int value);
    int mGetItemData(int row) const;
    int mSetImage(int row, int column, int image);
    // Colours: -1 keeps the list's default.
    int mSetColors(int row, int column, long text, long back);
    int mCountChecked(int column) const;
    const ZtCheckCell* mCell(int row, int column) const;

    // A click on a cell: false when the row is disabled (the click goes no further); *toggled set when
    // the cell's check box flipped.
    bool mClick(int row, int column, bool* toggled);

private:
    bool _mValid(int row, int column) const;
    ZtCheckCell* _mCell(int row, int column);

    int m_columns = 0;
    COLORREF m_text = 0, m_back = 0xFFFFFF;
    std::vector<std::vector<ZtCheckCell>> m_rows;
};

// The pin count an edit gives: a signed integer read from its text, clamped to [minimum, maximum].
int ZtPinCountFromText(const std::string& text, int minimum, int maximum);
