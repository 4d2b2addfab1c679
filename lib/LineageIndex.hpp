// LineageIndex: which entry holds individual r, with the individuals numbered 0 .. N - 1 in
// list order, found without walking the list.
//
// Within a generation the list changes in two ways only: an individual leaves its entry, and a
// mutant of one individual is appended at the end. The index keeps every entry's count, and
// once a generation asks for more than a few individuals it also lays out the entry of every
// individual in order: a leaving individual then closes its gap by shifting the ones after it
// down by one, a mutant is appended. For populations of thousands that shift costs less than
// keeping running sums; for the few mutations of a short genome a walk over the counts is
// cheaper than the layout.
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
    counts.resize(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) counts[k] = entries[k].count;
    laidOut = false;
    walks = 0;
  }

  // Appends an entry holding one individual.
  void appendSingle() {
    counts.push_back(1);
    if (laidOut) entryOf.push_back(static_cast<std::uint32_t>(counts.size() - 1));
  }

  // Individual r, of entry `entry`, leaves it.
  void remove(std::size_t entry, std::int32_t r) {
    counts[entry] -= 1;
    if (laidOut) entryOf.erase(entryOf.begin() + r);
  }

  // The entry holding individual r; the number of entries when there is no individual r.
  std::size_t find(std::int32_t r) {
    if (!laidOut && ++walks > kWalks) layOut();
    if (laidOut)
      return r >= 0 && static_cast<std::size_t>(r) < entryOf.size() ? entryOf[r] : counts.size();
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < counts.size(); ++k)
      if (r < (sum += counts[k])) return k;
    return counts.size();
  }

 private:
  static constexpr int kWalks = 8;  // finds by walking before the layout pays

  void layOut() {
    entryOf.clear();
    for (std::size_t k = 0; k < counts.size(); ++k)
      entryOf.insert(entryOf.end(), counts[k], static_cast<std::uint32_t>(k));
    laidOut = true;
  }

  std::vector<std::uint32_t> counts;   // count per entry
  std::vector<std::uint32_t> entryOf;  // entry of each individual, in list order, when laid out
  bool laidOut = false;
  int walks = 0;  // finds since the rebuild
};

#endif
