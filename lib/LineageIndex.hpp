// LineageIndex: which entry holds individual r, with the individuals numbered 0 .. N - 1 in
// list order, found without walking the list.
//
// Within a generation the list changes in two ways only: an individual leaves its entry, and a
// mutant of one individual is appended at the end. The index keeps every entry's count until
// a generation asks for more than a few individuals; then it lays out the entry of every
// individual in order, in chunks of about a hundred: a leaving individual closes its gap within
// its chunk, a mutant goes into the last chunk, and an individual is found by walking the chunk
// sizes. When appends have added half as many chunks again, the chunks are packed again. For
// the few mutations of a short genome a walk over the counts is cheaper than the layout.
#ifndef LINEAGEINDEX_HPP
#define LINEAGEINDEX_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class LineageIndex {
 public:
  // Rebuilds the index for entries with the given counts, in order.
  template <class Entries>
  void rebuild(const Entries& entries) {
    counts.resize(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) counts[k] = entries[k].count;
    this->entries = entries.size();
    laidOut = false;
    walks = 0;
  }

  // Appends an entry holding one individual.
  void appendSingle() {
    if (laidOut)
      pushPosition(static_cast<std::uint32_t>(entries));
    else
      counts.push_back(1);
    ++entries;
  }

  // Individual r, of entry `entry`, leaves it.
  void remove(std::size_t entry, std::int32_t r) {
    if (laidOut)
      erasePosition(r);
    else
      counts[entry] -= 1;
  }

  // The entry holding individual r; the number of entries when there is no individual r.
  std::size_t find(std::int32_t r) {
    if (!laidOut && ++walks > kWalks) layOut();
    if (laidOut) {
      if (r < 0 || static_cast<std::size_t>(r) >= individuals) return entries;
      const std::int32_t individual = r;
      const std::size_t c = chunkOf(r);
      found = Place{individual, r, c};
      return slots[c * chunk + static_cast<std::size_t>(r)];
    }
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < counts.size(); ++k)
      if (r < (sum += counts[k])) return k;
    return counts.size();
  }

 private:
  static constexpr int kWalks = 8;  // finds by walking before the layout pays

  void layOut() {
    individuals = 0;
    for (std::uint32_t n : counts) individuals += n;
    // Chunks of about 4 sqrt(n): a short walk over the sizes costs less than the shift within a
    // chunk that follows.
    chunk = 16;
    while (chunk * chunk < 16 * individuals) chunk *= 2;
    const std::size_t full = (individuals + chunk - 1) / chunk;
    maxChunks = full + full / 2 + 2;
    slots.resize(maxChunks * chunk);
    std::size_t filled = 0;
    for (std::size_t k = 0; k < counts.size(); ++k)
      for (std::uint32_t n = 0; n < counts[k]; ++n) slots[filled++] = static_cast<std::uint32_t>(k);
    sizePacked(filled);
    laidOut = true;
    found.individual = -1;
  }

  // The chunk holding individual r; r becomes its place within that chunk.
  std::size_t chunkOf(std::int32_t& r) const {
    std::size_t c = 0;
    while (static_cast<std::uint32_t>(r) >= sizes[c]) r -= static_cast<std::int32_t>(sizes[c++]);
    return c;
  }

  void erasePosition(std::int32_t r) {
    if (r < 0 || static_cast<std::size_t>(r) >= individuals) return;
    // A mutation removes the individual it has just found: its place is known.
    std::size_t c;
    if (r == found.individual) {
      c = found.chunk;
      r = found.offset;
    } else {
      c = chunkOf(r);
    }
    found.individual = -1;
    std::uint32_t* start = slots.data() + c * chunk;
    std::memmove(start + r, start + r + 1, sizeof(std::uint32_t) * (sizes[c] - r - 1));
    sizes[c] -= 1;
    individuals -= 1;
  }

  void pushPosition(std::uint32_t entry) {
    found.individual = -1;
    if (sizes.empty() || sizes.back() == chunk) {
      if (sizes.size() == maxChunks) pack();
      if (sizes.empty() || sizes.back() == chunk) {
        if (sizes.size() == maxChunks) slots.resize(++maxChunks * chunk);  // more than laid out
        sizes.push_back(0);
      }
    }
    slots[(sizes.size() - 1) * chunk + sizes.back()] = entry;
    sizes.back() += 1;
    individuals += 1;
  }

  // Moves every individual to the front, chunks filled in order; keeps the numbering.
  void pack() {
    std::size_t filled = 0;
    for (std::size_t c = 0; c < sizes.size(); ++c)
      for (std::uint32_t v = 0; v < sizes[c]; ++v) slots[filled++] = slots[c * chunk + v];
    sizePacked(filled);
  }

  // Chunk sizes of `filled` individuals packed at the front: every chunk full but the last.
  void sizePacked(std::size_t filled) {
    sizes.assign((filled + chunk - 1) / chunk, static_cast<std::uint32_t>(chunk));
    if (filled % chunk != 0) sizes.back() = static_cast<std::uint32_t>(filled % chunk);
  }

  std::size_t entries = 0;
  std::vector<std::uint32_t> counts;  // count per entry; kept up to date until the layout
  // When laid out: chunk c holds the entries of sizes[c] consecutive individuals in
  // slots[c * chunk ...].
  std::vector<std::uint32_t> slots;
  std::vector<std::uint32_t> sizes;
  std::size_t chunk = 16;
  std::size_t maxChunks = 0;
  std::size_t individuals = 0;
  // Where the last find met its individual, while the layout has not changed since.
  struct Place {
    std::int32_t individual;  // -1: no place known
    std::int32_t offset;
    std::size_t chunk;
  };
  Place found{-1, 0, 0};
  bool laidOut = false;
  int walks = 0;  // finds since the rebuild
};

#endif
