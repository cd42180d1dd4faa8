// The names in use among a model's direct children.
#include "platform/diagram/nameindex.h"

#include <iterator>

namespace zt::diagram {

bool NameIndex::SplitNumber(std::string_view name, std::string_view& stem, unsigned& number) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  const std::string_view tail = name.substr(digits);
  // As std::to_string writes a number from 1 below the limit: no leading zero, at most nine digits.
  if (tail.empty() || tail.size() > 9 || tail.front() == '0') return false;
  unsigned n = 0;
  for (char c : tail) n = n * 10 + static_cast<unsigned>(c - '0');
  stem = name.substr(0, digits);
  number = n;
  return true;
}

void NameIndex::Add(std::string_view name) {
  auto it = m_counts.find(name);
  if (it != m_counts.end()) {
    ++it->second;
    return;
  }
  m_counts.emplace(std::string(name), 1);
  std::string_view stem;
  unsigned number = 0;
  if (SplitNumber(name, stem, number)) Take(stem, number);
}

void NameIndex::Remove(std::string_view name) {
  auto it = m_counts.find(name);
  if (it == m_counts.end()) return;
  if (--it->second > 0) return;
  m_counts.erase(it);
  std::string_view stem;
  unsigned number = 0;
  if (SplitNumber(name, stem, number)) Free(stem, number);
}

void NameIndex::Clear() {
  m_counts.clear();
  m_free.clear();
}

std::size_t NameIndex::Count(std::string_view name) const {
  auto it = m_counts.find(name);
  return it == m_counts.end() ? 0 : it->second;
}

unsigned NameIndex::LowestFreeNumber(std::string_view stem) const {
  auto it = m_free.find(stem);
  return it == m_free.end() ? 1 : it->second.begin()->first;
}

void NameIndex::Take(std::string_view stem, unsigned number) {
  auto at = m_free.find(stem);
  if (at == m_free.end()) at = m_free.emplace(std::string(stem), std::map<unsigned, unsigned>{{1, kNumberLimit}}).first;
  std::map<unsigned, unsigned>& runs = at->second;
  // The run holding the number: the last one starting at or before it (every taken number lies
  // between two runs).
  auto run = std::prev(runs.upper_bound(number));
  const unsigned first = run->first, last = run->second;
  runs.erase(run);
  if (first < number) runs.emplace(first, number - 1);
  if (number < last) runs.emplace(number + 1, last);
}

void NameIndex::Free(std::string_view stem, unsigned number) {
  auto at = m_free.find(stem);
  if (at == m_free.end()) return;
  std::map<unsigned, unsigned>& runs = at->second;
  unsigned first = number, last = number;
  auto next = runs.upper_bound(number);   // always there: the open run lies above every taken number
  if (next->first == number + 1) {
    last = next->second;
    next = runs.erase(next);
  }
  if (next != runs.begin()) {
    auto before = std::prev(next);
    if (before->second + 1 == number) {
      first = before->first;
      runs.erase(before);
    }
  }
  runs.emplace(first, last);
  // Every number free again: the stem needs no entry.
  if (first == 1 && last == kNumberLimit) m_free.erase(at);
}

}  // namespace zt::diagram
