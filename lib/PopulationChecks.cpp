// The check of the population's invariants: the entries, their chains of changes, the genome
// store, the lineage index and the cache of lost genes must tell one consistent story.
#include <string>
#include <unordered_map>

#include "WrightFisherTraitsHap.hpp"

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw ModelBug("Error in WrightFisherTraitsHap::verify(): " + what);
}

}  // namespace

void WrightFisherTraitsHap::verify() const {
  // Counts add up to N; only entries emptied since the last compaction have count 0, and they
  // alone have no genome.
  std::uint64_t individuals = 0;
  std::size_t live = 0;
  bool chained = false;  // some living entry holds changes
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Lineage& h = entries[k];
    if (h.count == 0) {
      if (!stale) fail("entry " + std::to_string(k) + " is empty though nothing was emptied");
      if (h.genome != nullptr) fail("emptied entry " + std::to_string(k) + " keeps a genome");
      continue;
    }
    ++live;
    individuals += h.count;
    if (h.genome == nullptr) fail("entry " + std::to_string(k) + " has no genome");
    if (h.lastChange < 0 || static_cast<std::size_t>(h.lastChange) >= changes.size())
      fail("entry " + std::to_string(k) + " points past the changes");
    chained = chained || h.lastChange != kNoChange;
  }
  if (individuals != static_cast<std::uint64_t>(N))
    fail("the counts add up to " + std::to_string(individuals) + ", not N = " + std::to_string(N));
  if (live != liveEntries)
    fail(std::to_string(live) + " living entries, " + std::to_string(liveEntries) + " counted");

  // Every change points to an earlier one, so that every chain ends at "no change", and carries
  // the trait bits of its own trait and of those before it, and its depth, at most the longest
  // a chain may be.
  if (changes.empty() || changes[0].previous != kNoChange || changes[0].traits != 0 ||
      chainDepth.size() != changes.size() || chainDepth[0] != 0)
    fail("the first change does not stand for no change");
  for (std::size_t k = 1; k < changes.size(); ++k) {
    const TraitChange& c = changes[k];
    if (c.previous < 0 || static_cast<std::size_t>(c.previous) >= k)
      fail("change " + std::to_string(k) + " does not point to an earlier change");
    if (c.trait < 0 || c.trait >= g) fail("change " + std::to_string(k) + " has no valid trait");
    if (c.traits != (changes[static_cast<std::size_t>(c.previous)].traits | traitBit(c.trait)))
      fail("change " + std::to_string(k) + " has the wrong trait bits");
    const int depth = chainDepth[k];
    if (depth != chainDepth[static_cast<std::size_t>(c.previous)] + 1 || depth > kLongestChain)
      fail("change " + std::to_string(k) + " has the wrong depth " + std::to_string(depth));
    if (!genomes.canHold(c.value))
      fail("change " + std::to_string(k) + " holds a value the genome store cannot hold");
  }

  // Entries that share a genome are a lineage and mutants of it: at most one of them reads the
  // genome as it is. Once no entry holds changes, each has a genome of its own, used once.
  struct Sharing {
    std::size_t entries = 0;
    std::size_t direct = 0;  // entries without changes
  };
  std::unordered_map<GenomeStore::Genome, Sharing> sharing;
  std::vector<GenomeStore::Genome> roots;
  forEachLive([&](const Lineage& h) {
    Sharing& s = sharing[h.genome];
    if (s.entries++ == 0) roots.push_back(h.genome);
    s.direct += h.lastChange == kNoChange;
  });
  for (const auto& [genome, s] : sharing) {
    if (s.direct > 1) fail(std::to_string(s.direct) + " entries read one genome as it is");
    if (genomes.users(genome) != s.entries)
      fail("a genome's users are miscounted: " + std::to_string(genomes.users(genome)) +
           " counted, " + std::to_string(s.entries) + " living entries use it");
    if (!chained && s.entries != 1) fail("a genome is shared though no entry holds changes");
  }
  genomes.verify(roots);

  index.verify(entries);

  // A gene marked lost has no living value at or above the edge the marks refer to.
  if (knownLost.size() != static_cast<std::size_t>(g) ||
      lostWitness.size() != static_cast<std::size_t>(g))
    fail("the lost-gene marks are not one per trait");
  if (knownLostEdge == duplicationEdge && 0.0 < duplicationEdge) {
    for (int i = 0; i < g; ++i) {
      if (!knownLost[static_cast<std::size_t>(i)]) continue;
      forEachLive([&](const Lineage& h) {
        if (valueOf(h, i) >= duplicationEdge)
          fail("trait " + std::to_string(i) + " is marked lost but carried at the edge");
      });
    }
  }
}
