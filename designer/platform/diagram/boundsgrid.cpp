/*
 * Finds the rectangles near a query rectangle through a hash map of square cells, with a plain
 * list for those that have no area or would fill too many cells. Insert and Remove choose between
 * the two by the same test, so a rectangle has to come back exactly as it was inserted. A cell
 * holds its own copy of the entry; Query reads the cells under its rectangle, then the wide list,
 * and compares real edges both times.
 */
#include "platform/diagram/boundsgrid.h"

#include <algorithm>

#include "platform/diagram/diagram.h"

namespace zt::diagram {

namespace {

// Rounds down on both sides of zero: -1 and -128 give cell -1, -129 gives -2. Plain division would
// round toward zero and make cell 0 twice as wide.
std::int64_t Cell(std::int64_t v) {
  return v >= 0 ? v / BoundsGrid::kCellSize : -((-v + BoundsGrid::kCellSize - 1) / BoundsGrid::kCellSize);
}

// The cells a rectangle with area reaches into (right and bottom exclusive).
struct Span {
  std::int64_t column0, column1, row0, row1;
  std::int64_t Count() const { return (column1 - column0 + 1) * (row1 - row0 + 1); }
};

// The last unit inside is right - 1, so a rectangle from 0 to 128 stays in column 0. The rectangle
// must have area.
Span SpanOf(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  return {Cell(left), Cell(right - 1), Cell(top), Cell(bottom - 1)};
}

}  // namespace

// The casts to 32 bits stop a negative row's sign bits from overwriting the column half.
std::uint64_t BoundsGrid::CellKey(std::int64_t column, std::int64_t row) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(column)) << 32) |
         static_cast<std::uint32_t>(row);
}

std::int64_t BoundsGrid::CellsCovered(const Rect& r) {
  if (r.IsEmpty()) return 0;
  return SpanOf(r.left, r.top, r.right, r.bottom).Count();
}

void BoundsGrid::Insert(std::uint32_t key, const Rect& r) {
  const Entry e{r.left, r.top, r.right, r.bottom, key};
  ++m_size;
  // Exactly kMaxCells cells still go into the grid.
  if (r.IsEmpty() || CellsCovered(r) > kMaxCells) {
    m_wide.push_back(e);
    return;
  }
  const Span s = SpanOf(r.left, r.top, r.right, r.bottom);
  for (std::int64_t row = s.row0; row <= s.row1; ++row)
    for (std::int64_t column = s.column0; column <= s.column1; ++column) m_cells[CellKey(column, row)].push_back(e);
}

bool BoundsGrid::Remove(std::uint32_t key, const Rect& r) {
  auto same = [&](const Entry& e) {
    return e.key == key && e.left == r.left && e.top == r.top && e.right == r.right && e.bottom == r.bottom;
  };
  // Swapped with the last entry out of the list: a cell's order means nothing.
  auto take = [&](std::vector<Entry>& list) {
    auto it = std::find_if(list.begin(), list.end(), same);
    if (it == list.end()) return false;
    *it = list.back();
    list.pop_back();
    return true;
  };
  if (r.IsEmpty() || CellsCovered(r) > kMaxCells) {
    if (!take(m_wide)) return false;
    --m_size;
    return true;
  }
  const Span s = SpanOf(r.left, r.top, r.right, r.bottom);
  bool found = false;
  for (std::int64_t row = s.row0; row <= s.row1; ++row)
    for (std::int64_t column = s.column0; column <= s.column1; ++column) {
      auto cell = m_cells.find(CellKey(column, row));
      if (cell == m_cells.end() || !take(cell->second)) continue;
      found = true;
      // Dropping emptied cells keeps the map from growing as rectangles move about.
      if (cell->second.empty()) m_cells.erase(cell);
    }
  // The size counts rectangles, not the cells they were in.
  if (found) --m_size;
  return found;
}

void BoundsGrid::Clear() {
  m_cells.clear();
  m_wide.clear();
  m_size = 0;
}

void BoundsGrid::Query(const Rect& r, std::vector<std::uint32_t>& out) const {
  if (r.IsEmpty()) return;
  // Strict comparisons: touching edges do not meet, but an entry without area strictly inside r
  // does.
  auto meets = [&](const Entry& e) { return e.left < r.right && r.left < e.right && e.top < r.bottom && r.top < e.bottom; };
  const Span s = SpanOf(r.left, r.top, r.right, r.bottom);
  for (std::int64_t row = s.row0; row <= s.row1; ++row)
    for (std::int64_t column = s.column0; column <= s.column1; ++column) {
      auto cell = m_cells.find(CellKey(column, row));
      if (cell == m_cells.end()) continue;
      for (const Entry& e : cell->second) {
        if (!meets(e)) continue;
        // A rectangle in several of the cells read is reported from one: the cell holding the
        // top-left corner of where it meets r.
        if (Cell(std::max(e.left, r.left)) == column && Cell(std::max(e.top, r.top)) == row) out.push_back(e.key);
      }
    }
  for (const Entry& e : m_wide)
    if (meets(e)) out.push_back(e.key);
}

}  // namespace zt::diagram
