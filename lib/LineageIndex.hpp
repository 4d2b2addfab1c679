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
#include <string>
#include <vector>

#include "ModelMessages.hpp"

class LineageIndex {
 public:
  // Rebuilds the index for entries with the given counts, in order.
  template <class Entries>
  void rebuild(const Entries& entries) {
    counts.resize(entries.size());
    std::size_t total = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      counts[k] = entries[k].count;
      total += counts[k];
    }
    individuals = total;
    entryCount = entries.size();
    laidOut = false;
    walks = 0;
  }

  // Appends an entry holding one individual.
  void appendSingle() {
    if (laidOut) {
      pushPosition(static_cast<std::uint32_t>(entryCount));
    } else {
      counts.push_back(1);
      individuals += 1;
    }
    ++entryCount;
  }

  // Individual r, of entry `entry`, leaves it.
  void remove(std::size_t entry, std::int32_t r) {
    if (laidOut) {
      erasePosition(r);
    } else {
      counts[entry] -= 1;
      individuals -= 1;
    }
  }

  // The individuals in the entries, as the index was told about them.
  std::size_t individualCount() const { return individuals; }

  // The entry holding individual r; the number of entries when there is no individual r.
  std::size_t find(std::int32_t r) {
    if (!laidOut && ++walks > kWalks) layOut();
    if (laidOut) {
      if (r < 0 || static_cast<std::size_t>(r) >= individuals) return entryCount;
      const std::size_t c = chunkOf(r);
      return slots[c * chunk + static_cast<std::size_t>(r)];
    }
    return walkTo(r);
  }

  // Individual r leaves its entry for a new entry of one appended at the end, as find(r),
  // remove() and appendSingle() would do it, in one pass; returns the entry it left. A mutation
  // does all three in turn, and in one pass the place found stays in registers.
  std::size_t moveToNewEntry(std::int32_t r) {
    if (!laidOut && ++walks > kWalks) layOut();
    std::size_t entry;
    if (laidOut) {
      if (r < 0 || static_cast<std::size_t>(r) >= individuals) failNoIndividual(r);
      const std::size_t c = chunkOf(r);
      entry = slots[c * chunk + static_cast<std::size_t>(r)];
      eraseAt(c, r);
      pushPosition(static_cast<std::uint32_t>(entryCount));
    } else {
      entry = walkTo(r);
      if (entry == counts.size()) failNoIndividual(r);
      counts[entry] -= 1;
      counts.push_back(1);  // the individual moves: as many individuals as before
    }
    ++entryCount;
    return entry;
  }

  // How often the individuals were laid out, and packed again, since the index was made.
  std::uint64_t layouts() const { return layoutCount; }
  std::uint64_t packs() const { return packCount; }

  // Throws ModelBug unless the index describes `entries` (the entries it was rebuilt from and
  // told about since, with their present counts) as a rebuild from them would: the same number
  // of entries, and for every individual the same entry.
  template <class Entries>
  void verify(const Entries& entries) const {
    if (entryCount != entries.size())
      fail("it knows " + std::to_string(entryCount) + " entries, the population has " +
           std::to_string(entries.size()));
    if (!laidOut) {
      if (counts.size() != entries.size()) fail("its counts are not one per entry");
      std::size_t total = 0;
      for (std::size_t k = 0; k < entries.size(); ++k) {
        if (counts[k] != entries[k].count)
          fail("entry " + std::to_string(k) + " has another count");
        total += counts[k];
      }
      if (total != individuals) fail("its counts do not add up to its individuals");
      return;
    }
    if (sizes.size() > maxChunks || slots.size() < maxChunks * chunk) fail("too many chunks");
    std::size_t total = 0;
    for (std::uint32_t n : sizes) {
      if (n > chunk) fail("a chunk is overfull");
      total += n;
    }
    if (total != individuals) fail("its chunk sizes do not add up to its individuals");
    // The entries of the individuals in order, as the chunks hold them and as the counts say.
    std::size_t c = 0, v = 0, seen = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      for (std::uint32_t n = 0; n < entries[k].count; ++n, ++seen) {
        while (c < sizes.size() && v == sizes[c]) ++c, v = 0;
        if (c == sizes.size()) fail("it holds fewer individuals than the entries");
        if (slots[c * chunk + v++] != k)
          fail("individual " + std::to_string(seen) + " is not found in entry " +
               std::to_string(k));
      }
    }
    if (seen != individuals) fail("it holds more individuals than the entries");
  }

 private:
  static constexpr int kWalks = 8;  // finds by walking before the layout pays

  [[noreturn]] static void fail(const std::string& what) {
    throw ModelBug("Error in LineageIndex::verify(): " + what);
  }
  [[noreturn]] static void failNoIndividual(std::int32_t r) {
    throw ModelBug("Error in LineageIndex::moveToNewEntry(): there is no individual " +
                   std::to_string(r));
  }

  // The entry of individual r by walking the counts; the number of entries when there is none.
  std::size_t walkTo(std::int32_t r) const {
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < counts.size(); ++k)
      if (r < (sum += counts[k])) return k;
    return counts.size();
  }

  void layOut() {
    ++layoutCount;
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
  }

  // The chunk holding individual r; r becomes its place within that chunk.
  std::size_t chunkOf(std::int32_t& r) const {
    std::size_t c = 0;
    while (static_cast<std::uint32_t>(r) >= sizes[c]) r -= static_cast<std::int32_t>(sizes[c++]);
    return c;
  }

  void erasePosition(std::int32_t r) {
    if (r < 0 || static_cast<std::size_t>(r) >= individuals) return;
    const std::size_t c = chunkOf(r);
    eraseAt(c, r);
  }

  // Closes the gap of the individual at place r of chunk c.
  void eraseAt(std::size_t c, std::int32_t r) {
    std::uint32_t* start = slots.data() + c * chunk;
    std::memmove(start + r, start + r + 1, sizeof(std::uint32_t) * (sizes[c] - r - 1));
    sizes[c] -= 1;
    individuals -= 1;
  }

  void pushPosition(std::uint32_t entry) {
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
    ++packCount;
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

  std::size_t entryCount = 0;         // entries, including those emptied since the rebuild
  std::vector<std::uint32_t> counts;  // count per entry; kept up to date until the layout
  // When laid out: chunk c holds the entries of sizes[c] consecutive individuals in
  // slots[c * chunk ...].
  std::vector<std::uint32_t> slots;
  std::vector<std::uint32_t> sizes;
  std::size_t chunk = 16;
  std::size_t maxChunks = 0;
  std::size_t individuals = 0;  // in the counts, or laid out
  bool laidOut = false;
  int walks = 0;  // finds since the rebuild
  std::uint64_t layoutCount = 0;
  std::uint64_t packCount = 0;
};

#endif
