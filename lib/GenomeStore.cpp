#include "GenomeStore.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "ModelMessages.hpp"

GenomeStore::GenomeStore(int traitCount, double changesPerGenome) : g(traitCount) {
  // A surviving mutant copies its root (g / b pointers for blocks of b values) and one block per
  // change it carries, m of them: b = sqrt(g / m) balances the two. Rounding down to a power of
  // two (at least 8) measured best from g = 64 to 4096.
  const double valuesPerBlockSquared = g / std::max(1.0, changesPerGenome);
  shift = 3;
  while (shift < 15 && std::ldexp(1.0, 2 * (shift + 1)) <= valuesPerBlockSquared) ++shift;
  mask = (1 << shift) - 1;
  nb = std::max(1, (g + mask) >> shift);
  words = (nb + 63) / 64;
  rootBytes = sizeof(RootSlot) * (nb + words + 1);
  blockBytes = sizeof(double) * ((std::size_t(1) << shift) + 1);  // header + values
  // Chunks hold a few hundred genomes: small populations of short genomes stay small.
  const std::size_t chunk =
      std::max<std::size_t>(std::size_t(1) << 16, 256 * (rootBytes + blockBytes));
  arena.setChunkBytes(std::min<std::size_t>(chunk, std::size_t(1) << 20));
  spare.setChunkBytes(std::min<std::size_t>(chunk, std::size_t(1) << 20));
}

void* GenomeStore::Arena::allocate(std::size_t bytes) {
  bytes = (bytes + 7) & ~std::size_t(7);
  if (bytes > left) {
    if (next != nullptr) ++current;
    if (current >= chunks.size() || bytes > chunkBytes) {
      const std::size_t size = std::max(chunkBytes, bytes);
      chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(current),
                    Chunk{std::unique_ptr<char[]>(new char[size]), size});
    }
    next = chunks[current].memory.get();
    left = std::max(chunkBytes, bytes);
  }
  void* result = next;
  next += bytes;
  left -= bytes;
  usedBytes += bytes;
  return result;
}

void GenomeStore::Arena::release() {
  // The chunks stay for the next round: memory that is already mapped and warm.
  current = 0;
  next = nullptr;
  left = 0;
  usedBytes = 0;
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

double* GenomeStore::forwardOf(const double* block) {
  double* target;
  std::memcpy(&target, block - 1, sizeof target);
  return target;
}

void GenomeStore::setForward(double* block, double* target) {
  std::memcpy(block - 1, &target, sizeof target);
}

GenomeStore::Genome GenomeStore::newRoot(Arena& into) {
  allocatedSinceCollect += rootBytes;
  Genome root = static_cast<Genome>(into.allocate(rootBytes));
  users(root) = 1;
  return root;
}

double* GenomeStore::newBlock(Arena& into) {
  allocatedSinceCollect += blockBytes;
  double* block = static_cast<double*>(into.allocate(blockBytes)) + 1;
  setForward(block, nullptr);
  return block;
}

GenomeStore::Genome GenomeStore::create(const double* values) {
  Genome genome = newRoot(arena);
  for (int b = 0; b < nb; ++b) {
    genome[b].block = newBlock(arena);
    std::memcpy(genome[b].block, values + (b << shift), sizeof(double) * blockLength(b));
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

double* GenomeStore::writableBlock(Genome genome, int b) {
  std::uint64_t& word = genome[nb + (b >> 6)].word;
  const std::uint64_t bit = std::uint64_t(1) << (b & 63);
  if (!(word & bit)) {
    double* fresh = newBlock(arena);
    std::memcpy(fresh, genome[b].block, sizeof(double) * blockLength(b));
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
  std::unordered_map<const double*, Reach> reached;
  for (std::size_t r = 0; r < roots.size(); ++r) {
    const Genome root = roots[r];
    if (root == nullptr || !arena.holds(root, rootBytes))
      fail("genome " + std::to_string(r) + " lies outside the store's live memory");
    for (int b = 0; b < nb; ++b) {
      const double* values = root[b].block;
      if (values == nullptr || !arena.holds(values - 1, blockBytes))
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
