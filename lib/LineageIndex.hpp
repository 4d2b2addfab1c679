// LineageIndex: which entry holds individual r, with the individuals numbered 0 .. N - 1 in
// list order, found without walking the list.
//
// It is the entry of every individual in that order. Within a generation the list changes in
// two ways only: an individual leaves its entry, and a mutant of one individual is appended at
// the end; the first closes a gap by shifting the individuals after it down by one, the second
// appends. For populations of thousands that shift costs less than keeping running sums.
#ifndef LINEAGEINDEX_HPP
#define LINEAGEINDEX_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

class LineageIndex {
 public:
  // Rebuilds the index for entries with the given counts, in order.
  template <class Entries>
  void rebuild(const Entries& entries) {
    entryOf.clear();
    for (std::size_t k = 0; k < entries.size(); ++k)
      entryOf.insert(entryOf.end(), entries[k].count, static_cast<std::uint32_t>(k));
    entries_ = entries.size();
  }

  // Appends an entry holding one individual.
  void appendSingle() { entryOf.push_back(static_cast<std::uint32_t>(entries_++)); }

  // Individual r leaves its entry.
  void remove(std::int32_t r) { entryOf.erase(entryOf.begin() + r); }

  // The entry holding individual r; the number of entries when there is no individual r.
  std::size_t find(std::int32_t r) const {
    return r >= 0 && static_cast<std::size_t>(r) < entryOf.size() ? entryOf[r] : entries_;
  }

 private:
  std::vector<std::uint32_t> entryOf;  // entry of each individual, in list order
  std::size_t entries_ = 0;            // entries, emptied ones included
};

#endif
