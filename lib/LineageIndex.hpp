// LineageIndex: running sums of the counts of the population's entries, so that the entry
// holding individual r, with the individuals numbered in list order, is found without walking
// the list.
//
// Entries are grouped in runs of 16 whose sums sit in a Fenwick tree; the search descends the
// tree to the run and then scans the run's counts, which share one cache line.
#ifndef LINEAGEINDEX_HPP
#define LINEAGEINDEX_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

class LineageIndex {
 public:
  // Rebuilds the sums for entries with the given counts, in order.
  template <class Entries>
  void rebuild(const Entries& entries) {
    counts.resize(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k)
      counts[k] = static_cast<std::int32_t>(entries[k].count);
    const std::size_t runs = (counts.size() + kRun - 1) / kRun;
    tree.assign(runs + 1, 0);
    for (std::size_t k = 0; k < counts.size(); ++k) tree[k / kRun + 1] += counts[k];
    for (std::size_t k = 1; k < tree.size(); ++k) {
      const std::size_t parent = k + lowbit(k);
      if (parent < tree.size()) tree[parent] += tree[k];
    }
  }

  // Appends an entry with the given count at the end.
  void append(std::int32_t count) {
    if (counts.size() % kRun == 0) appendRun();
    counts.push_back(count);
    addToRun((counts.size() - 1) / kRun, count);
  }

  void add(std::size_t entry, std::int32_t delta) {
    counts[entry] += delta;
    addToRun(entry / kRun, delta);
  }

  // The first entry whose running sum of counts exceeds r (the entry holding individual r);
  // the number of entries when r is not below the total.
  std::size_t find(std::int32_t r) const {
    std::size_t position = 0;  // runs wholly below r
    std::int32_t below = 0;
    std::size_t step = 1;
    while (step * 2 < tree.size()) step *= 2;
    for (; step > 0; step /= 2) {
      const std::size_t next = position + step;
      if (next < tree.size() && below + tree[next] <= r) {
        position = next;
        below += tree[next];
      }
    }
    std::size_t entry = position * kRun;
    const std::size_t end = counts.size() < entry + kRun ? counts.size() : entry + kRun;
    for (; entry < end; ++entry) {
      below += counts[entry];
      if (r < below) return entry;
    }
    return counts.size();
  }

 private:
  static constexpr std::size_t kRun = 16;
  static std::size_t lowbit(std::size_t k) { return k & (0 - k); }

  void appendRun() {
    // The node of the new run covers the runs k - lowbit(k) + 1 .. k.
    const std::size_t k = tree.size();
    std::int32_t sum = 0;
    for (std::size_t child = k - 1, low = k - lowbit(k); child > low; child -= lowbit(child))
      sum += tree[child];
    tree.push_back(sum);
  }

  void addToRun(std::size_t run, std::int32_t delta) {
    for (std::size_t k = run + 1; k < tree.size(); k += lowbit(k)) tree[k] += delta;
  }

  std::vector<std::int32_t> counts;      // count per entry
  std::vector<std::int32_t> tree = {0};  // 1-based Fenwick sums over runs; tree[0] unused
};

#endif
