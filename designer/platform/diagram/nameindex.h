// The names in use among a model's direct children, kept as components join, leave and are renamed,
// so that a new unique name is found without a walk over the layout.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zt::diagram {

class NameIndex {
 public:
  // Numbers from 1 up to below this follow a stem in the names a model hands out; a name ending in a
  // larger one is counted as a name only (no layout holds that many components).
  static constexpr unsigned kNumberLimit = 1'000'000'000;

  void Add(std::string_view name);
  void Remove(std::string_view name);   // one of the names Add counted
  void Clear();
  // How many components carry the name.
  std::size_t Count(std::string_view name) const;
  // The smallest number from 1 such that stem followed by it is no name in use.
  unsigned LowestFreeNumber(std::string_view stem) const;

  // A name ending in a number as a unique name writes it ("Gain12": "Gain" and 12; not "Gain012",
  // "Gain0" or a number from kNumberLimit on): true with the stem and the number.
  static bool SplitNumber(std::string_view name, std::string_view& stem, unsigned& number);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  void Take(std::string_view stem, unsigned number);
  void Free(std::string_view stem, unsigned number);

  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> m_counts;
  // Per stem with some number taken, the numbers free as runs (first -> last), the last run open up to
  // kNumberLimit: the lowest free number is the first run's start however many are taken, and taking or
  // freeing one splits or joins runs in logarithmic time.
  std::unordered_map<std::string, std::map<unsigned, unsigned>, Hash, std::equal_to<>> m_free;
};

}  // namespace zt::diagram
