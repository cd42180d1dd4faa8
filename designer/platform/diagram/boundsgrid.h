// A spatial index of rectangles: a uniform grid of square cells, each listing the rectangles that
// reach into it, so that the rectangles meeting a small query rectangle (the square under the mouse)
// are found from the few cells the query covers, however many rectangles there are. A model keeps one
// of its direct children's bounds (Model::ComponentsIn).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zt::diagram {

struct Rect;

class BoundsGrid {
 public:
  // Cells are kCellSize layout units square (a module box spans one or two). A rectangle that would
  // reach into more than kMaxCells cells, or that has no area, is kept in a list of its own that every
  // query reads: a wire across a whole layout does not fill hundreds of cells.
  static constexpr int kCellSize = 128;
  static constexpr std::int64_t kMaxCells = 64;

  // Adds a rectangle under a key (a key is added once; its rectangle is given again to remove it).
  void Insert(std::uint32_t key, const Rect& r);
  // Removes the key added with exactly this rectangle; false when it is not there.
  bool Remove(std::uint32_t key, const Rect& r);
  void Clear();
  std::size_t Size() const { return m_size; }

  // Appends the key of every rectangle that meets r (Rect::Intersects), each once, in no particular
  // order. r must have an area; the caller walks everything for one that has none.
  void Query(const Rect& r, std::vector<std::uint32_t>& out) const;
  // How many cells a query of r reads (a caller may walk its list instead when that is more).
  static std::int64_t CellsCovered(const Rect& r);

 private:
  struct Entry {
    std::int32_t left, top, right, bottom;
    std::uint32_t key;
  };
  static std::uint64_t CellKey(std::int64_t column, std::int64_t row);

  std::unordered_map<std::uint64_t, std::vector<Entry>> m_cells;
  std::vector<Entry> m_wide;   // rectangles too large for the cells, and those without area
  std::size_t m_size = 0;
};

}  // namespace zt::diagram
