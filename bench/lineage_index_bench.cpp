// Cost of the lineage index within one generation's mutations, alone: the index is rebuilt from
// the entries' counts, then each of a generation's mutations takes a uniformly drawn individual
// out of its entry into a new entry of one at the end, as the mutation step does. The model's
// LineageIndex (a walk over chunk sizes, then a memmove that closes the gap in the chunk) runs
// beside a rank structure: a bit per slot, a Fenwick tree over the words' popcounts, no slot
// ever moved, and the same slots and bits under counts of groups of eight words. All must give
// every mutation the same entry. Built as the project builds (the x86-64 baseline), popcounts
// are library calls; CXXFLAGS="-mpopcnt -mbmi2" gives them and the bit select as instructions.
//   lineage_index_bench [--generations T] [--mutations M] [--seed S]
// The rows: N = 1000 with the numbers of entries of the g = 4096 rows without recombination
// (about 118 at c = 20 and 637 at c = 0.2) and M = 1.25 g mutations a generation.
#include <boost/random/mersenne_twister.hpp>
#include <chrono>
#ifdef __BMI2__
#include <immintrin.h>
#endif
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "LineageIndex.hpp"

namespace {

struct Entry {
  std::uint32_t count;
};

// The place of the r-th set bit of x (r below its popcount): one deposit where the processor
// has it (a build for BMI2), else by halving.
unsigned selectBit(std::uint64_t x, std::uint32_t r) {
#ifdef __BMI2__
  return static_cast<unsigned>(__builtin_ctzll(_pdep_u64(std::uint64_t(1) << r, x)));
#else
  unsigned base = 0;
  for (unsigned width = 32; width >= 1; width /= 2) {
    const std::uint64_t low = x & ((std::uint64_t(1) << width) - 1);
    const std::uint32_t n = static_cast<std::uint32_t>(__builtin_popcountll(low));
    const bool up = r >= n;
    r -= up ? n : 0;
    base += up ? width : 0;
    x = up ? x >> width : low;
  }
  return base;
#endif
}

// The individuals' entries as a set of slots in list order: slot s holds an entry while its bit
// is set, and individual r is the r-th set slot. Appends take the next slot; a removal clears a
// bit. Finding the r-th set bit descends a Fenwick tree over the words' popcounts.
class RankIndex {
 public:
  void rebuild(const std::vector<Entry>& entries, std::size_t appends) {
    std::size_t total = 0;
    for (const Entry& e : entries) total += e.count;
    const std::size_t capacity = total + appends + 64;
    words = (capacity + 63) / 64;
    slots.assign(words * 64, 0);
    bits.assign(words, 0);
    used = 0;
    for (std::size_t k = 0; k < entries.size(); ++k)
      for (std::uint32_t n = 0; n < entries[k].count; ++n) {
        slots[used] = static_cast<std::uint32_t>(k);
        bits[used >> 6] |= std::uint64_t(1) << (used & 63);
        ++used;
      }
    tree.assign(words + 1, 0);
    for (std::size_t w = 0; w < words; ++w) {
      tree[w + 1] += static_cast<std::uint32_t>(__builtin_popcountll(bits[w]));
      const std::size_t parent = (w + 1) + ((w + 1) & (~(w + 1) + 1));
      if (parent <= words) tree[parent] += tree[w + 1];
    }
    top = 1;
    while (top * 2 <= words) top *= 2;
    entryCount = entries.size();
  }

  std::size_t moveToNewEntry(std::uint32_t r) {
    // The word holding the r-th set bit, without a branch per level.
    std::size_t pos = 0;
    for (std::size_t step = top; step != 0; step >>= 1) {
      const std::size_t next = pos + step;
      const bool go = next <= words && tree[next] <= r;
      r -= go ? tree[next] : 0;
      pos = go ? next : pos;
    }
    const std::size_t slot = pos * 64 + selectBit(bits[pos], r);
    const std::size_t entry = slots[slot];
    bits[pos] &= ~(std::uint64_t(1) << (slot & 63));
    for (std::size_t i = pos + 1; i <= words; i += i & (~i + 1)) --tree[i];
    const std::size_t s = used++;
    slots[s] = static_cast<std::uint32_t>(entryCount++);
    bits[s >> 6] |= std::uint64_t(1) << (s & 63);
    for (std::size_t i = (s >> 6) + 1; i <= words; i += i & (~i + 1)) ++tree[i];
    return entry;
  }

 private:
  std::vector<std::uint32_t> slots;
  std::vector<std::uint64_t> bits;
  std::vector<std::uint32_t> tree;  // 1-based
  std::size_t words = 0, used = 0, top = 1, entryCount = 0;
};

// The same slots and bits with two levels instead of the tree: the set bits of every group of
// eight words counted, a walk over those counts, then over the group's words.
class GroupIndex {
 public:
  void rebuild(const std::vector<Entry>& entries, std::size_t appends) {
    std::size_t total = 0;
    for (const Entry& e : entries) total += e.count;
    const std::size_t words = (total + appends + 64 + 63) / 64;
    const std::size_t groups = (words + 7) / 8;
    slots.assign(groups * 512, 0);
    bits.assign(groups * 8, 0);
    counts.assign(groups, 0);
    used = 0;
    for (std::size_t k = 0; k < entries.size(); ++k)
      for (std::uint32_t n = 0; n < entries[k].count; ++n) {
        slots[used] = static_cast<std::uint32_t>(k);
        bits[used >> 6] |= std::uint64_t(1) << (used & 63);
        counts[used >> 9] += 1;
        ++used;
      }
    entryCount = entries.size();
  }

  std::size_t moveToNewEntry(std::uint32_t r) {
    std::size_t group = 0;
    while (r >= counts[group]) r -= counts[group++];
    std::size_t w = group * 8;
    for (;;) {
      const std::uint32_t n = static_cast<std::uint32_t>(__builtin_popcountll(bits[w]));
      if (r < n) break;
      r -= n;
      ++w;
    }
    const std::size_t slot = w * 64 + selectBit(bits[w], r);
    const std::size_t entry = slots[slot];
    bits[w] &= ~(std::uint64_t(1) << (slot & 63));
    counts[group] -= 1;
    const std::size_t s = used++;
    slots[s] = static_cast<std::uint32_t>(entryCount++);
    bits[s >> 6] |= std::uint64_t(1) << (s & 63);
    counts[s >> 9] += 1;
    return entry;
  }

 private:
  std::vector<std::uint32_t> slots;
  std::vector<std::uint64_t> bits;
  std::vector<std::uint32_t> counts;
  std::size_t used = 0, entryCount = 0;
};

// Counts of `entries` entries that add up to N, uneven as a population's are: one large entry
// and a tail of small ones.
std::vector<Entry> population(int N, int entries, boost::mt19937& engine) {
  std::vector<Entry> out(static_cast<std::size_t>(entries), Entry{1});
  for (int left = N - entries; left > 0; --left) {
    const std::size_t k = engine() % 3 == 0 ? 0 : engine() % out.size();
    out[k].count += 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long generations = 2000, seed = 12345;
  int mutations = 5120;
  for (int a = 1; a + 1 < argc; a += 2) {
    if (std::strcmp(argv[a], "--generations") == 0) generations = std::strtoul(argv[a + 1], 0, 10);
    if (std::strcmp(argv[a], "--mutations") == 0) mutations = std::atoi(argv[a + 1]);
    if (std::strcmp(argv[a], "--seed") == 0) seed = std::strtoul(argv[a + 1], 0, 10);
  }
  const int N = 1000;
  std::printf("N = %d, %d mutations a generation, %lu generations, seed %lu\n", N, mutations,
              generations, seed);
  std::printf("%8s %14s %14s %14s\n", "entries", "chunks us/gen", "Fenwick us/gen",
              "groups us/gen");
  for (int entries : {118, 637}) {
    boost::mt19937 engine(static_cast<std::uint32_t>(seed));
    const std::vector<Entry> start = population(N, entries, engine);
    // The individuals each generation's mutations hit, drawn once for every structure.
    std::vector<std::uint32_t> hits(static_cast<std::size_t>(mutations));
    std::vector<std::size_t> byChunks(hits.size());
    LineageIndex chunks;
    RankIndex rank;
    GroupIndex grouped;
    double chunkSeconds = 0.0, rankSeconds = 0.0, groupSeconds = 0.0;
    std::size_t differ = 0;
    auto timed = [](double& seconds, auto run) {
      const auto t0 = std::chrono::steady_clock::now();
      run();
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    for (unsigned long t = 0; t < generations; ++t) {
      for (std::uint32_t& r : hits) r = engine() % N;
      timed(chunkSeconds, [&] {
        chunks.rebuild(start);
        for (std::size_t m = 0; m < hits.size(); ++m)
          byChunks[m] = chunks.moveToNewEntry(static_cast<std::int32_t>(hits[m]));
      });
      timed(rankSeconds, [&] {
        rank.rebuild(start, hits.size());
        for (std::size_t m = 0; m < hits.size(); ++m)
          differ += rank.moveToNewEntry(hits[m]) != byChunks[m];
      });
      timed(groupSeconds, [&] {
        grouped.rebuild(start, hits.size());
        for (std::size_t m = 0; m < hits.size(); ++m)
          differ += grouped.moveToNewEntry(hits[m]) != byChunks[m];
      });
    }
    if (differ != 0) {
      std::printf("the structures disagree\n");
      return 1;
    }
    std::printf("%8d %14.2f %14.2f %14.2f\n", entries, 1e6 * chunkSeconds / generations,
                1e6 * rankSeconds / generations, 1e6 * groupSeconds / generations);
  }
  return 0;
}
