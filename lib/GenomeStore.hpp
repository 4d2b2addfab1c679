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
//
// Values are held in one of two widths. With constant mutational steps every value is a whole
// number of steps between 0 and L (founders at L, steps of one, copies of other values), so a
// store made for bytes holds each value in one byte: an eighth of the memory to copy, collect
// and read. Any other value (effects of drawn size, values set from outside) needs the double
// store: widen() turns a byte store into one, exactly, for good.
#ifndef GENOMESTORE_HPP
#define GENOMESTORE_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

class GenomeStore {
 public:
  // One slot of a root: the first slots point to the blocks, the ownership words follow, and
  // the last slot is the users counter.
  union RootSlot {
    unsigned char* block;  // the block's values (bytes or doubles)
    std::uint64_t word;
  };
  using Genome = RootSlot*;

  // Genomes of g values that gain about `changesPerGenome` changed values between two copies;
  // `bytes`: the values are held as bytes (every value written must then fit one, see widen()).
  GenomeStore(int traitCount, double changesPerGenome, bool bytes = false);

  int traits() const { return g; }
  int blockCount() const { return nb; }
  int blockSize() const { return 1 << shift; }
  int blockOf(int i) const { return i >> shift; }  // the block that holds trait i
  bool holdsBytes() const { return bytes; }
  // Whether x is held exactly by one byte: a whole number from 0 to 255, not -0.
  static bool fitsByte(double x) {
    return x >= 0.0 && x <= 255.0 && static_cast<double>(static_cast<int>(x)) == x &&
           !std::signbit(x);
  }
  // Whether this store holds x exactly as it is.
  bool canHold(double x) const { return !bytes || fitsByte(x); }

  // A new genome with the given values; each must be one canHold() accepts.
  Genome create(const double* values);
  // A new genome with the same values; afterwards no block of either is written in place.
  Genome copy(Genome parent);
  // A crossover after trait k: a new genome with the values of `head` at traits 0 .. k and of
  // `tail` after them. It shares every block that lies wholly on one side of the crossover and
  // owns only the block that holds both; afterwards no block of either parent is written in
  // place.
  Genome cross(Genome head, Genome tail, int k);
  // The same crossover for two genomes that no one else uses and that are not needed as they
  // are: afterwards `a` holds b's values at traits 0 .. k and its own after them, and `b` the
  // other way round. The roots exchange their leading blocks, with their ownership, and only the
  // block that holds both sides is written (copied first when not owned): nothing is left
  // behind as garbage.
  void crossInPlace(Genome a, Genome b, int k);

  double get(Genome genome, int i) const {
    const unsigned char* values = genome[i >> shift].block;
    return bytes ? static_cast<double>(values[i & mask])
                 : reinterpret_cast<const double*>(values)[i & mask];
  }
  // Where the root keeps the block of trait i, and where the block keeps its value (for
  // prefetching: the first needs nothing loaded, the second the root's entry).
  const void* slotOf(Genome genome, int i) const { return genome + (i >> shift); }
  const void* address(Genome genome, int i) const {
    return genome[i >> shift].block + ((i & mask) << widthShift);
  }
  // Writes x, which must be a value canHold() accepts (a ModelBug otherwise).
  void set(Genome genome, int i, double x) {
    unsigned char* values = writableBlock(genome, i >> shift);
    if (bytes) {
      if (!fitsByte(x)) throwNoByte(x);
      values[i & mask] = static_cast<unsigned char>(x);
    } else {
      reinterpret_cast<double*>(values)[i & mask] = x;
    }
  }
  // The values of block b, for a store of the matching width.
  const unsigned char* byteBlock(Genome genome, int b) const { return genome[b].block; }
  const double* doubleBlock(Genome genome, int b) const {
    return reinterpret_cast<const double*>(genome[b].block);
  }
  const void* block(Genome genome, int b) const { return genome[b].block; }
  // Length of block b (the last block may be shorter).
  int blockLength(int b) const { return b + 1 < nb ? (1 << shift) : g - (b << shift); }
  // Whether block b is this genome's alone, so that a write goes in place.
  bool ownsBlock(Genome genome, int b) const {
    return (genome[nb + (b >> 6)].word >> (b & 63)) & 1;
  }
  // Calls f(j, value) for the values of the genome, in trait order.
  template <class F>
  void forEachValue(Genome genome, F f) const {
    if (bytes)
      forEachValueAs<unsigned char>(genome, f);
    else
      forEachValueAs<double>(genome, f);
  }

  // Gives back a genome that nothing uses any more: its root and the blocks it owns (which no
  // other genome reaches) make new genomes until the next collection, so that lineages that
  // live and die within one step (recombinants of recombinants) leave no garbage behind.
  void release(Genome genome);

  // A counter kept in the root for the owner's bookkeeping (how many entries use it); 1 for a
  // new genome, kept by collect() and widen().
  std::uint64_t& users(Genome genome) const { return genome[nb + words].word; }

  // Bytes handed out since the last collection, and what survived it.
  std::size_t bytesSinceCollect() const { return allocatedSinceCollect; }
  std::size_t bytesAfterCollect() const { return liveAfterCollect; }
  std::uint64_t collections() const { return collectCount; }  // collect() calls so far
  // Moves the genomes rootOf(e) of the entries (null roots are skipped; no two entries may share
  // one unless `shared`, and those that do share its copy) into a fresh arena and rewrites them
  // in place; every other genome of this store becomes invalid.
  template <class Entries, class RootOf>
  void collect(Entries& entries, RootOf rootOf, bool shared = false);
  // Whether the memory handed out since the last collection, garbage mostly, weighs twice what
  // survived it and `slack` bytes more.
  bool garbageHeavy(std::size_t slack = std::size_t(1) << 18) const {
    return allocatedSinceCollect > 2 * liveAfterCollect + slack;
  }
  // Makes a byte store a double store with the same values, sharing and ownership: the genomes
  // rootOf(e) of the entries (null roots skipped; entries may share one) move into a fresh arena
  // and are rewritten in place; every other genome of this store becomes invalid.
  template <class Entries, class RootOf>
  void widen(Entries& entries, RootOf rootOf);

  // Throws ModelBug unless every genome of `roots` (distinct, all in use) lies in this store's
  // live memory with blocks that lie there too, and no block that a genome owns is reached
  // from another genome.
  void verify(const std::vector<Genome>& roots) const;

 private:
  // Bump allocation in chunks that are kept for reuse, so that memory stays warm.
  class Arena {
   public:
    void* allocate(std::size_t bytes) {
      bytes = (bytes + 7) & ~std::size_t(7);
      if (bytes > left) startChunk(bytes);
      void* result = next;
      next += bytes;
      left -= bytes;
      usedBytes += bytes;
      return result;
    }
    void release();
    // Hands the chunks beyond those that hold `bytes` to `other`, for its growth: after
    // release() those beyond `bytes`, in use those not reached yet (bytes ignored).
    void giveChunksBeyond(std::size_t bytes, Arena& other);
    void setChunkBytes(std::size_t bytes) { chunkBytes = bytes; }
    std::size_t used() const { return usedBytes; }
    // Whether [p, p + bytes) lies in memory handed out since the last release.
    bool holds(const void* p, std::size_t bytes) const;

   private:
    void startChunk(std::size_t bytes);  // moves on to a chunk with room for `bytes`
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

  // Sizes that follow from the block size and the width of a value.
  void setLayout();
  void forgetReleased() {
    freeRoots.clear();
    freeBlocks.clear();
  }
  Genome newRoot(Arena& arena);
  unsigned char* newBlock(Arena& arena);
  unsigned char* writableBlock(Genome genome, int b);
  // Copies the values of a whole block (as allocated: 2^shift values).
  void copyValues(unsigned char* target, const unsigned char* source) const;
  // The block header holds the block's new address while a collection moves it.
  static unsigned char* forwardOf(const unsigned char* block);
  static void setForward(unsigned char* block, unsigned char* target);
  [[noreturn]] static void throwNoByte(double x);

  template <class Value, class F>
  void forEachValueAs(Genome genome, F& f) const {
    int j = 0;
    for (int b = 0; b < nb; ++b) {
      const Value* values = reinterpret_cast<const Value*>(genome[b].block);
      const int n = blockLength(b);
      for (int v = 0; v < n; ++v, ++j) f(j, static_cast<double>(values[v]));
    }
  }

  static constexpr std::size_t kHeader = sizeof(unsigned char*);  // forward pointer of a block

  int g;
  int shift;  // blocks hold 2^shift values
  int mask;
  int nb;     // blocks per genome
  int words;  // ownership words per root
  bool bytes;
  int widthShift;                                 // log2 of the bytes of one value
  std::size_t rootBytes, blockBytes, valueBytes;  // valueBytes: the values of a whole block
  Arena arena, spare;             // the live memory, and the memory a collection moves into
  std::vector<Genome> freeRoots;  // released, in the live arena; emptied by collections
  std::vector<unsigned char*> freeBlocks;  // ... and their owned blocks
  std::size_t allocatedSinceCollect = 0;
  std::size_t liveAfterCollect = 0;
  // Moves every entry's genome into the spare arena, each block once (copied by `copyBlock`),
  // and makes the spare arena the live one; with `keepShared`, entries that shared a root share
  // its copy. The step both a collection and a widening take.
  template <class Entries, class RootOf, class CopyBlock>
  void moveInto(Entries& entries, RootOf rootOf, CopyBlock copyBlock, bool keepShared);
  std::uint64_t collectCount = 0;
};

template <class Entries, class RootOf, class CopyBlock>
void GenomeStore::moveInto(Entries& entries, RootOf rootOf, CopyBlock copyBlock, bool keepShared) {
  forgetReleased();
  spare.release();
  arena.giveChunksBeyond(0, spare);  // memory the live arena has not reached yet
  std::unordered_map<Genome, Genome> movedRoots;
  for (auto& e : entries) {
    Genome& root = rootOf(e);
    if (root == nullptr) continue;
    Genome fresh = nullptr;
    Genome& moved = keepShared ? movedRoots[root] : fresh;
    if (moved == nullptr) {
      moved = newRoot(spare);
      for (int b = 0; b < nb; ++b) {
        unsigned char* old = root[b].block;
        unsigned char* target = forwardOf(old);
        if (target == nullptr) {
          target = newBlock(spare);
          copyBlock(target, old);
          setForward(old, target);
        }
        moved[b].block = target;
      }
      for (int w = 0; w <= words; ++w) moved[nb + w].word = root[nb + w].word;
    }
    root = moved;
  }
  std::swap(arena, spare);
  spare.release();
  // The spare keeps room for about what lives now, which the next collection moves into it; the
  // rest of the old arena's chunks are where the live arena grows. The two together then hold
  // about the store's largest span, not twice it, and no chunk is given back to be mapped anew.
  spare.giveChunksBeyond(arena.used() + arena.used() / 2, arena);
  allocatedSinceCollect = 0;
  liveAfterCollect = arena.used();
}

template <class Entries, class RootOf>
void GenomeStore::collect(Entries& entries, RootOf rootOf, bool shared) {
  ++collectCount;
  moveInto(
      entries, rootOf,
      [this](unsigned char* target, const unsigned char* old) { copyValues(target, old); }, shared);
}

template <class Entries, class RootOf>
void GenomeStore::widen(Entries& entries, RootOf rootOf) {
  if (!bytes) return;
  bytes = false;
  setLayout();
  // Entries that shared a root share its wide copy.
  moveInto(
      entries, rootOf,
      [this](unsigned char* target, const unsigned char* old) {
        double* values = reinterpret_cast<double*>(target);
        for (int v = 0; v < blockSize(); ++v) values[v] = static_cast<double>(old[v]);
      },
      true);
}

#endif
