/*
 * Keeps a table of check-box cells behind one bounds test, so a bad row or column gives a fixed
 * answer instead of touching memory. Set the column count and default colours before inserting
 * rows, because a new row takes both at that moment. Enabled state and data value sit in column 0,
 * so they need at least one column. A separate function reads a pin count from text.
 */
#include "ztapp/tuning/inspectors/logic/multicheck.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

int CMultiCheckData::mInsertRow(int index)
{
    const int at = std::clamp(index, 0, mGetRowCount());
    std::vector<ZtCheckCell> row(static_cast<std::size_t>(m_columns));
    for (ZtCheckCell& c : row)
        c.textColor = m_text, c.backColor = m_back;
    m_rows.insert(m_rows.begin() + at, std::move(row));
    return at;
}

bool CMultiCheckData::mDeleteRow(int row)
{
    if (row < 0 || row >= mGetRowCount())
        return false;
    m_rows.erase(m_rows.begin() + row);
    return true;
}

// The row's own size is tested as well, because changing the column count does not resize existing
// rows: after going from 2 to 3 columns, older rows still hold 2 cells.
bool CMultiCheckData::_mValid(int row, int column) const
{
    return row >= 0 && row < mGetRowCount() && column >= 0 && column < m_columns &&
           column < static_cast<int>(m_rows[static_cast<std::size_t>(row)].size());
}

ZtCheckCell* CMultiCheckData::_mCell(int row, int column)
{
    return _mValid(row, column) ? &m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] : nullptr;
}

// The pointer leads into the row's storage, so it must not be used after the row is deleted.
const ZtCheckCell* CMultiCheckData::mCell(int row, int column) const
{
    return _mValid(row, column) ? &m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] : nullptr;
}

int CMultiCheckData::mSetCheckbox(int row, int column, int state)
{
    if (m_rows.empty())
        return 0;
    // Only a row past the end is redirected: with 3 rows, row 5 changes row 0, while row -1 is
    // refused.
    if (row >= mGetRowCount())
        row = 0;
    ZtCheckCell* c = _mCell(row, column);
    if (!c || state < -1 || state > 1)
        return 0;
    c->check = state;
    return 1;
}

int CMultiCheckData::mGetCheckbox(int row, int column) const
{
    const ZtCheckCell* c = mCell(row, column);
    return c ? c->check : -1;
}

int CMultiCheckData::mSetEnabled(int row, bool enabled)
{
    ZtCheckCell* c = _mCell(row, 0);
    if (!c)
        return 0;
    c->enabled = enabled ? 1 : 0;
    return 1;
}

// A missing row reads as disabled, and so does a row without columns, which makes clicks on it
// refused.
int CMultiCheckData::mGetEnabled(int row) const
{
    const ZtCheckCell* c = mCell(row, 0);
    return c ? c->enabled : 0;
}

int CMultiCheckData::mSetBold(int row, int column, bool bold)
{
    ZtCheckCell* c = _mCell(row, column);
    if (!c)
        return 0;
    c->bold = bold ? 1 : 0;
    return 1;
}

int CMultiCheckData::mGetBold(int row, int column) const
{
    const ZtCheckCell* c = mCell(row, column);
    return c ? c->bold : 0;
}

int CMultiCheckData::mSetItemData(int row, int value)
{
    ZtCheckCell* c = _mCell(row, 0);
    if (!c)
        return 0;
    c->userData = value;
    return 1;
}

int CMultiCheckData::mGetItemData(int row) const
{
    const ZtCheckCell* c = mCell(row, 0);
    return c ? c->userData : 0;
}

int CMultiCheckData::mSetImage(int row, int column, int image)
{
    ZtCheckCell* c = _mCell(row, column);
    if (!c)
        return 0;
    c->image = image;
    return 1;
}

int CMultiCheckData::mSetColors(int row, int column, long text, long back)
{
    ZtCheckCell* c = _mCell(row, column);
    if (!c)
        return 0;
    // Stores the default as it is now; changing the list's defaults later does not recolour this
    // cell.
    c->textColor = text == -1 ? m_text : static_cast<COLORREF>(text);
    c->backColor = back == -1 ? m_back : static_cast<COLORREF>(back);
    return 1;
}

int CMultiCheckData::mCountChecked(int column) const
{
    if (column < 0 || column >= m_columns)
        return 0;
    int n = 0;
    for (int r = 0; r < mGetRowCount(); ++r)
        if (const ZtCheckCell* c = mCell(r, column))
            n += c->check == 1 ? 1 : 0;
    return n;
}

// A click outside the rows returns true with nothing toggled. toggled may be null.
bool CMultiCheckData::mClick(int row, int column, bool* toggled)
{
    if (toggled)
        *toggled = false;
    if (row < 0 || row >= mGetRowCount())
        return true;
    if (!mGetEnabled(row))
        return false;
    ZtCheckCell* c = _mCell(row, column);
    // Cells at -1 are left out, since 1 - check would turn them into 2.
    if (c && (c->check == 0 || c->check == 1)) {
        c->check = 1 - c->check;
        if (toggled)
            *toggled = true;
    }
    return true;
}

// Empty text reads as 0 and is then clamped: with limits 1 and 8, "" gives 1 and "20" gives 8. The
// limits may come in either order, as clamp needs them sorted.
int ZtPinCountFromText(const std::string& text, int minimum, int maximum)
{
    const long v = std::strtol(text.c_str(), nullptr, 10);
    const long lo = std::min(minimum, maximum), hi = std::max(minimum, maximum);
    return static_cast<int>(std::clamp(v, lo, hi));
}
