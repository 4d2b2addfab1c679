#include "GenomeStore.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

GenomeStore::GenomeStore(int g, double changesPerGenome) : g(g) {
  // A surviving mutant copies its root (g / b pointers for blocks of b values) and one block per
  // change it carries, m of them: b = sqrt(g / m) balances the two. Rounding down to a power of
  // two (at least 8) measured best from g = 64 to 4096.
  const double valuesPerBlockSquared = g / std::max(1.0, changesPerGenome);
  shift = 3;
  while (shift < 15 && std::ldexp(1.0, 2 * (shift + 1)) <= valuesPerBlockSquared) ++shift;
  mask = (1 << shift) - 1;
  nb = std::max(1, (g + mask) >> shift);
  words = (nb + 63) / 64;
  rootBytes = sizeof(double*) * nb + sizeof(std::uint64_t) * (words + 1);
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
      chunks.emplace(chunks.begin() + static_cast<std::ptrdiff_t>(current),
                     new char[std::max(chunkBytes, bytes)]);
    }
    next = chunks[current].get();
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
  return static_cast<Genome>(into.allocate(rootBytes));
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
    genome[b] = newBlock(arena);
    std::memcpy(genome[b], values + (b << shift), sizeof(double) * blockLength(b));
  }
  std::uint64_t* own = ownBits(genome);
  for (int w = 0; w < words; ++w) own[w] = ~std::uint64_t(0);
  return genome;
}

GenomeStore::Genome GenomeStore::copy(Genome parent) {
  Genome genome = newRoot(arena);
  std::memcpy(genome, parent, sizeof(double*) * nb);
  std::uint64_t* own = ownBits(genome);
  std::uint64_t* parentOwn = ownBits(parent);
  for (int w = 0; w < words; ++w) own[w] = parentOwn[w] = 0;
  return genome;
}

double* GenomeStore::writableBlock(Genome genome, int b) {
  std::uint64_t& word = ownBits(genome)[b >> 6];
  const std::uint64_t bit = std::uint64_t(1) << (b & 63);
  if (!(word & bit)) {
    double* fresh = newBlock(arena);
    std::memcpy(fresh, genome[b], sizeof(double) * blockLength(b));
    genome[b] = fresh;
    word |= bit;
  }
  return genome[b];
}
