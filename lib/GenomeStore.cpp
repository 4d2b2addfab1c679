#include "GenomeStore.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "ModelMessages.hpp"

GenomeStore::GenomeStore(int traitCount, double changesPerGenome, bool byteValues)
    : g(traitCount), bytes(byteValues) {
  // A surviving mutant copies its root (g / b pointers of 8 bytes for blocks of b values) and
  // one block per change it carries, m of them, of b values of w bytes: b = sqrt(8 g / (w m))
  // balances the two. Rounding down to a power of two (at least 8) measured best from g = 64 to
  // 4096.
  const double valueWidth = bytes ? 1.0 : 8.0;
  const double valuesPerBlockSquared = 8.0 * g / (valueWidth * std::max(1.0, changesPerGenome));
  shift = 3;
  while (shift < 15 && std::ldexp(1.0, 2 * (shift + 1)) <= valuesPerBlockSquared) ++shift;
  mask = (1 << shift) - 1;
  nb = std::max(1, (g + mask) >> shift);
  words = (nb + 63) / 64;
  setLayout();
  // Chunks hold a few hundred genomes: small populations of short genomes stay small.
  const std::size_t chunk =
      std::max<std::size_t>(std::size_t(1) << 16, 256 * (rootBytes + blockBytes));
  arena.setChunkBytes(std::min<std::size_t>(chunk, std::size_t(1) << 20));
  spare.setChunkBytes(std::min<std::size_t>(chunk, std::size_t(1) << 20));
}

void GenomeStore::setLayout() {
  widthShift = bytes ? 0 : 3;
  rootBytes = sizeof(RootSlot) * (nb + words + 1);
  valueBytes = std::size_t(1) << (shift + widthShift);
  blockBytes = kHeader + ((valueBytes + 7) & ~std::size_t(7));  // header + values
}

void GenomeStore::Arena::startChunk(std::size_t bytes) {
  if (next != nullptr) ++current;
  // A kept chunk is reused when the request fits it.
  if (current >= chunks.size() || chunks[current].bytes < bytes) {
    const std::size_t size = std::max(chunkBytes, bytes);
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(current),
                  Chunk{std::unique_ptr<char[]>(new char[size]), size});
  }
  next = chunks[current].memory.get();
  left = chunks[current].bytes;
}

void GenomeStore::Arena::release() {
  // The chunks stay for the next round: memory that is already mapped and warm.
  current = 0;
  next = nullptr;
  left = 0;
  usedBytes = 0;
}

void GenomeStore::Arena::giveChunksBeyond(std::size_t bytes, Arena& other) {
  std::size_t kept = 0, held = 0;
  if (next != nullptr)
    kept = current + 1;
  else
    while (kept < chunks.size() && held < bytes) held += chunks[kept++].bytes;
  for (std::size_t c = kept; c < chunks.size(); ++c) other.chunks.push_back(std::move(chunks[c]));
  chunks.resize(kept);
}

bool GenomeStore::Arena::holds(const void* p, std::size_t bytes) const {
  if (next == nullptr) return false;
  const char* start = static_cast<const char*>(p);
  for (std::size_t c = 0; c <= current && c < chunks.size(); ++c) {
    const char* begin = chunks[c].memory.get();
    const char* end = c == current ? next : begin + chunks[c].bytes;
    if (start >= begin && start + bytes <= end) return true;
  }
  return false;
}

unsigned char* GenomeStore::forwardOf(const unsigned char* block) {
  unsigned char* target;
  std::memcpy(&target, block - kHeader, sizeof target);
  return target;
}

void GenomeStore::setForward(unsigned char* block, unsigned char* target) {
  std::memcpy(block - kHeader, &target, sizeof target);
}

void GenomeStore::throwNoByte(double x) {
  throw ModelBug("Error in GenomeStore::set(): the byte store cannot hold the value " +
                 std::to_string(x));
}

GenomeStore::Genome GenomeStore::newRoot(Arena& into) {
  Genome root;
  if (&into == &arena && !freeRoots.empty()) {
    root = freeRoots.back();
    freeRoots.pop_back();
  } else {
    allocatedSinceCollect += rootBytes;
    root = static_cast<Genome>(into.allocate(rootBytes));
  }
  users(root) = 1;
  return root;
}

unsigned char* GenomeStore::newBlock(Arena& into) {
  unsigned char* block;
  if (&into == &arena && !freeBlocks.empty()) {
    block = freeBlocks.back();
    freeBlocks.pop_back();
  } else {
    allocatedSinceCollect += blockBytes;
    block = static_cast<unsigned char*>(into.allocate(blockBytes)) + kHeader;
  }
  setForward(block, nullptr);
  return block;
}

void GenomeStore::release(Genome genome) {
  // The owned blocks by the set bits of the ownership words (a new genome's last word has bits
  // set beyond the last block too): after a crossover a genome owns one block or none.
  for (int w = 0; w < words; ++w) {
    std::uint64_t owned = genome[nb + w].word;
    const int beyond = nb - 64 * w;
    if (beyond < 64) owned &= (std::uint64_t(1) << beyond) - 1;
    for (; owned != 0; owned &= owned - 1)
      freeBlocks.push_back(genome[64 * w + __builtin_ctzll(owned)].block);
  }
  freeRoots.push_back(genome);
}

void GenomeStore::copyValues(unsigned char* target, const unsigned char* source) const {
  // Blocks are small powers of two: copies of a size known at compile time become a few moves.
  switch (valueBytes) {
    case 8:
      std::memcpy(target, source, 8);
      break;
    case 16:
      std::memcpy(target, source, 16);
      break;
    case 32:
      std::memcpy(target, source, 32);
      break;
    case 64:
      std::memcpy(target, source, 64);
      break;
    case 128:
      std::memcpy(target, source, 128);
      break;
    case 256:
      std::memcpy(target, source, 256);
      break;
    default:
      std::memcpy(target, source, valueBytes);
  }
}

GenomeStore::Genome GenomeStore::create(const double* values) {
  for (int i = 0; i < g; ++i)
    if (!canHold(values[i])) throwNoByte(values[i]);
  Genome genome = newRoot(arena);
  for (int b = 0; b < nb; ++b) {
    unsigned char* block = newBlock(arena);
    genome[b].block = block;
    // The whole block is defined (the tail of the last one with zeros): blocks are copied whole.
    std::memset(block, 0, valueBytes);
    const double* from = values + (b << shift);
    if (bytes) {
      for (int v = 0; v < blockLength(b); ++v) block[v] = static_cast<unsigned char>(from[v]);
    } else {
      std::memcpy(block, from, sizeof(double) * blockLength(b));
    }
  }
  for (int w = 0; w < words; ++w) genome[nb + w].word = ~std::uint64_t(0);
  return genome;
}

GenomeStore::Genome GenomeStore::copy(Genome parent) {
  Genome genome = newRoot(arena);
  std::memcpy(genome, parent, sizeof(RootSlot) * nb);
  for (int w = 0; w < words; ++w) genome[nb + w].word = parent[nb + w].word = 0;
  return genome;
}

GenomeStore::Genome GenomeStore::cross(Genome head, Genome tail, int k) {
  Genome genome = newRoot(arena);
  const int cut = std::max(0, std::min(k + 1, g));  // traits taken from the head
  const int whole = cut == g ? nb : cut >> shift;   // blocks wholly before the cut
  std::memcpy(genome, head, sizeof(RootSlot) * whole);
  if (whole < nb) std::memcpy(genome + whole, tail + whole, sizeof(RootSlot) * (nb - whole));
  for (int w = 0; w < words; ++w) genome[nb + w].word = head[nb + w].word = tail[nb + w].word = 0;
  const int within = cut & mask;  // head values at the front of the block that holds both
  if (within != 0 && whole < nb) {
    unsigned char* mixed = newBlock(arena);
    copyValues(mixed, tail[whole].block);
    std::memcpy(mixed, head[whole].block, static_cast<std::size_t>(within) << widthShift);
    genome[whole].block = mixed;
    genome[nb + (whole >> 6)].word |= std::uint64_t(1) << (whole & 63);
  }
  return genome;
}

void GenomeStore::crossInPlace(Genome a, Genome b, int k) {
  const int cut = std::max(0, std::min(k + 1, g));
  const int whole = cut == g ? nb : cut >> shift;
  for (int j = 0; j < whole; ++j) std::swap(a[j].block, b[j].block);
  // The ownership bits of the exchanged blocks go with them.
  for (int w = 0; w < words && 64 * w < whole; ++w) {
    const int n = whole - 64 * w;
    const std::uint64_t exchanged = n >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
    std::uint64_t& wa = a[nb + w].word;
    std::uint64_t& wb = b[nb + w].word;
    const std::uint64_t differ = (wa ^ wb) & exchanged;
    wa ^= differ;
    wb ^= differ;
  }
  const int within = cut & mask;
  if (within != 0 && whole < nb) {
    unsigned char* va = writableBlock(a, whole);
    unsigned char* vb = writableBlock(b, whole);
    std::swap_ranges(va, va + (static_cast<std::size_t>(within) << widthShift), vb);
  }
}

unsigned char* GenomeStore::writableBlock(Genome genome, int b) {
  std::uint64_t& word = genome[nb + (b >> 6)].word;
  const std::uint64_t bit = std::uint64_t(1) << (b & 63);
  if (!(word & bit)) {
    unsigned char* fresh = newBlock(arena);
    copyValues(fresh, genome[b].block);
    genome[b].block = fresh;
    word |= bit;
  }
  return genome[b].block;
}

void GenomeStore::verify(const std::vector<Genome>& roots) const {
  auto fail = [](const std::string& what) {
    throw ModelBug("Error in GenomeStore::verify(): " + what);
  };
  // For every block reached: the genomes that reach it, and whether one of them owns it.
  struct Reach {
    std::size_t genomes = 0;
    bool owned = false;
  };
  std::unordered_map<const unsigned char*, Reach> reached;
  for (std::size_t r = 0; r < roots.size(); ++r) {
    const Genome root = roots[r];
    if (root == nullptr || !arena.holds(root, rootBytes))
      fail("genome " + std::to_string(r) + " lies outside the store's live memory");
    for (int b = 0; b < nb; ++b) {
      const unsigned char* values = root[b].block;
      if (values == nullptr || !arena.holds(values - kHeader, blockBytes))
        fail("a block of genome " + std::to_string(r) + " lies outside the store's live memory");
      if (forwardOf(values) != nullptr)
        fail("a block of genome " + std::to_string(r) + " is marked as moved");
      Reach& reach = reached[values];
      reach.genomes += 1;
      reach.owned = reach.owned || ownsBlock(root, b);
    }
  }
  for (const auto& [values, reach] : reached)
    if (reach.owned && reach.genomes > 1)
      fail("a block owned by one genome is reached from " + std::to_string(reach.genomes) +
           " places");
}
