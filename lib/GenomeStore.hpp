// GenomeStore: the trait values of every lineage of a population, stored copy-on-write.
//
// A genome is a root of pointers to blocks of trait values. A mutant starts as a copy of its
// parent's root, so the two share every block, and only the block holding the mutated trait
// is copied before it is written. Each root keeps one bit per block saying that the block is
// its own alone and may be written in place; copying a root clears those bits on both sides.
// A root nobody else uses can take its owner's changes in place. Roots and blocks live in an
// arena. Dead lineages are never freed one by one: collect() copies the blocks still reachable
// from the living roots into a fresh arena and drops the old one, so the cost of memory
// management follows what survives, not what was made.
#ifndef GENOMESTORE_HPP
#define GENOMESTORE_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class GenomeStore {
 public:
  // One slot of a root: the first slots point to the blocks, the ownership words follow, and
  // the last slot is the users counter.
  union RootSlot {
    double* block;
    std::uint64_t word;
  };
  using Genome = RootSlot*;

  // Genomes of g values that gain about `changesPerGenome` changed values between two copies.
  GenomeStore(int traitCount, double changesPerGenome);

  int traits() const { return g; }
  int blockCount() const { return nb; }
  int blockSize() const { return 1 << shift; }

  Genome create(const double* values);
  // A new genome with the same values; afterwards no block of either is written in place.
  Genome copy(Genome parent);

  double get(Genome genome, int i) const { return genome[i >> shift].block[i & mask]; }
  // Where the root keeps the block of trait i, and where the block keeps its value (for
  // prefetching: the first needs nothing loaded, the second the root's entry).
  const void* slotOf(Genome genome, int i) const { return genome + (i >> shift); }
  const void* address(Genome genome, int i) const { return genome[i >> shift].block + (i & mask); }
  void set(Genome genome, int i, double x) { writableBlock(genome, i >> shift)[i & mask] = x; }
  const double* block(Genome genome, int b) const { return genome[b].block; }
  // Length of block b (the last block may be shorter).
  int blockLength(int b) const { return b + 1 < nb ? (1 << shift) : g - (b << shift); }
  // Whether block b is this genome's alone, so that a write goes in place.
  bool ownsBlock(Genome genome, int b) const {
    return (genome[nb + (b >> 6)].word >> (b & 63)) & 1;
  }

  // A counter kept in the root for the owner's bookkeeping (how many entries use it); 1 for a
  // new genome, kept by collect().
  std::uint64_t& users(Genome genome) const { return genome[nb + words].word; }

  // Bytes handed out since the last collection, and what survived it.
  std::size_t bytesSinceCollect() const { return allocatedSinceCollect; }
  std::size_t bytesAfterCollect() const { return liveAfterCollect; }
  std::uint64_t collections() const { return collectCount; }  // collect() calls so far
  // Moves the genomes rootOf(e) of the entries (null roots are skipped; no two entries may share
  // one) into a fresh arena and rewrites them in place; every other genome of this store becomes
  // invalid.
  template <class Entries, class RootOf>
  void collect(Entries& entries, RootOf rootOf);

  // Throws ModelBug unless every genome of `roots` (distinct, all in use) lies in this store's
  // live memory with blocks that lie there too, and no block that a genome owns is reached
  // from another genome.
  void verify(const std::vector<Genome>& roots) const;

 private:
  // Bump allocation in chunks that are kept for reuse, so that memory stays warm.
  class Arena {
   public:
    void* allocate(std::size_t bytes);
    void release();
    void setChunkBytes(std::size_t bytes) { chunkBytes = bytes; }
    std::size_t used() const { return usedBytes; }
    // Whether [p, p + bytes) lies in memory handed out since the last release.
    bool holds(const void* p, std::size_t bytes) const;

   private:
    struct Chunk {
      std::unique_ptr<char[]> memory;
      std::size_t bytes;
    };
    std::vector<Chunk> chunks;
    std::size_t chunkBytes = std::size_t(1) << 20;
    std::size_t current = 0;  // chunk being filled; those before it are in use
    char* next = nullptr;     // free memory of the current chunk; null: none handed out yet
    std::size_t left = 0;
    std::size_t usedBytes = 0;
  };

  Genome newRoot(Arena& arena);
  double* newBlock(Arena& arena);
  double* writableBlock(Genome genome, int b);
  // The block header holds the block's new address while a collection moves it.
  static double* forwardOf(const double* block);
  static void setForward(double* block, double* target);

  int g;
  int shift;  // blocks hold 2^shift values
  int mask;
  int nb;     // blocks per genome
  int words;  // ownership words per root
  std::size_t rootBytes, blockBytes;
  Arena arena, spare;  // the live memory, and the memory a collection moves into
  std::size_t allocatedSinceCollect = 0;
  std::size_t liveAfterCollect = 0;
  std::uint64_t collectCount = 0;
};

template <class Entries, class RootOf>
void GenomeStore::collect(Entries& entries, RootOf rootOf) {
  ++collectCount;
  spare.release();
  for (auto& e : entries) {
    Genome& root = rootOf(e);
    if (root == nullptr) continue;
    Genome moved = newRoot(spare);
    for (int b = 0; b < nb; ++b) {
      double* old = root[b].block;
      double* target = forwardOf(old);
      if (target == nullptr) {
        target = newBlock(spare);
        for (int v = 0; v < blockLength(b); ++v) target[v] = old[v];
        setForward(old, target);
      }
      moved[b].block = target;
    }
    for (int w = 0; w <= words; ++w) moved[nb + w].word = root[nb + w].word;
    root = moved;
  }
  std::swap(arena, spare);
  spare.release();
  allocatedSinceCollect = 0;
  liveAfterCollect = arena.used();
}

#endif
