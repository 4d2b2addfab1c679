#include "WrightFisherTraitsHap.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

WrightFisherTraitsHap::WrightFisherTraitsHap(int populationSize, int traitCount, int L,
                                             double scaledMu, double scaledRho, double scaledC,
                                             double scaledW, double EstarBar, double scaledV,
                                             double VarEstar, int effectDistribution,
                                             int landscapeCode, unsigned long seed)
    : WrightFisherTraits(populationSize, traitCount, L, scaledMu / (double)populationSize,
                         scaledRho / (double)populationSize, scaledC / (double)populationSize,
                         scaledW / (double)populationSize, EstarBar,
                         scaledV / (double)populationSize, VarEstar, effectDistribution,
                         landscapeCode),
      entries(),
      // A surviving mutant carries the mutations of a generation: L * mu / 2 per trait. Steps
      // of constant size 1 keep every value a whole number from 0 to 255 when L is one: a
      // value x steps up from 0 (x / L = 0 is never above the uniform draw) and down from 255
      // (255 / L >= 1 always is), so only a value set from outside can leave the byte store.
      genomes(traitCount,
              populationSize > 0 ? traitCount * (double)L * scaledMu * 0.5 / populationSize : 0.0,
              effectDistribution != EffectDistribution::kNormal &&
                  effectDistribution != EffectDistribution::kExponential &&
                  GenomeStore::fitsByte((double)L)),
      knownLost(static_cast<std::size_t>(traitCount), 0),
      knownLostEdge(duplicationEdge),
      lostWitness(static_cast<std::size_t>(traitCount), 0),
      rng(),
      // The fallback mean only keeps the distribution valid; it is never drawn from then.
      recombinationGen(rng, boost::random::poisson_distribution<int, double>(
                                scaledRho > 0 ? (traitCount * L) * scaledRho : 0.01)),
      normalGen(rng, boost::normal_distribution<double>(0, 1)) {
  rng.seed(static_cast<std::uint32_t>(seed & 0xffffffffUL));
  forgetChanges();
  const std::vector<double> founders(static_cast<std::size_t>(g), (double)L);
  entries.push_back(Lineage{genomes.create(founders.data()), fitnessFunc(founders),
                            static_cast<std::uint32_t>(N), kNoChange});
  liveEntries = 1;
  index.rebuild(entries);
  checkStep();
}

WrightFisherTraitsHap::~WrightFisherTraitsHap() = default;

void WrightFisherTraitsHap::throwNoIntegerBelow(int n) {
  throw std::invalid_argument("IntRng: no uniform integer below " + std::to_string(n));
}

int WrightFisherTraitsHap::NRng() {
  return IntRng(N);
}

int WrightFisherTraitsHap::GRng() {
  return IntRng(g);
}

int WrightFisherTraitsHap::GEssRng() {
  return IntRng(no_ess);
}

double WrightFisherTraitsHap::drawNormRng() {
  return normalGen();
}

double WrightFisherTraitsHap::drawUniformRng() {
  return rng.uniform01();
}

void WrightFisherTraitsHap::throwTraitOutOfRange() {
  throw std::out_of_range("trait index outside the genome");
}

void WrightFisherTraitsHap::setValue(Lineage& h, int i, double x) {
  if (i < 0 || i >= g) throwTraitOutOfRange();
  edited();
  if (!genomes.canHold(x)) widenStore();
  materialize(h);
  genomes.set(h.genome, i, x);
  valueWritten(i, x);
}

void WrightFisherTraitsHap::materialize(Lineage& h, bool alone) {
  const std::int32_t last = h.lastChange;
  if (last == kNoChange) return;
  GenomeStore::Genome own = h.genome;
  if (!alone) {
    --genomes.users(h.genome);
    own = genomes.copy(h.genome);
  }
  // From the latest change back, each written as it is reached, so that the walk along the
  // chain and the writes overlap: a trait takes its latest value, and an earlier change of a
  // trait already written is skipped. Traits whose bits were not seen yet need no search.
  std::uint64_t written = 0;
  for (std::int32_t k = last; k != kNoChange; k = changes[k].previous) {
    const TraitChange& c = changes[k];
    const std::uint64_t bit = traitBit(c.trait);
    if ((written & bit) == 0 || !changedLater(last, k, c.trait)) genomes.set(own, c.trait, c.value);
    written |= bit;
  }
  h.genome = own;
  h.lastChange = kNoChange;
}

bool WrightFisherTraitsHap::changedLater(std::int32_t last, std::int32_t k, int i) const {
  for (std::int32_t later = last; later != k; later = changes[later].previous)
    if (changes[later].trait == i) return true;
  return false;
}

void WrightFisherTraitsHap::widenStore() {
  genomes.widen(entries, [](Lineage& h) -> GenomeStore::Genome& { return h.genome; });
}

void WrightFisherTraitsHap::materializeAll() {
  materializeFrom(0);
}

void WrightFisherTraitsHap::materializeFrom(std::size_t first) {
  // A mutant whose genome no other living entry uses (its parent left no one behind) takes its
  // changes in place; the others get genomes of their own, and the last of them then finds the
  // genome its own.
  for (std::size_t k = first; k < entries.size(); ++k) {
    Lineage& h = entries[k];
    if (h.count > 0 && h.lastChange != kNoChange) materialize(h, genomes.users(h.genome) == 1);
  }
  forgetChanges();
}

double WrightFisherTraitsHap::fitnessOf(const Lineage& h) const {
  // The same sum as fitnessFunc over the trait vector, term by term in trait order.
  double F = 0.0;
  if (h.lastChange != kNoChange) {
    for (int j = 0; j < g; ++j) F += fitnessFuncTrait(valueOf(h, j), identicalSel ? 0 : j);
    return F;
  }
  genomes.forEachValue(h.genome,
                       [&](int j, double x) { F += fitnessFuncTrait(x, identicalSel ? 0 : j); });
  return F;
}

void WrightFisherTraitsHap::compactEntries() {
  if (!stale) return;
  std::size_t kept = 0;
  // Every entry is copied and only the living advance: which entries were emptied is random.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    entries[kept] = entries[k];
    kept += entries[k].count > 0;
  }
  entries.resize(kept);
  liveEntries = kept;
}

void WrightFisherTraitsHap::dropEmptied() {
  if (!stale) return;
  compactEntries();
  stale = false;
  index.rebuild(entries);
}

void WrightFisherTraitsHap::settle(std::size_t firstChanged) {
  materializeFrom(firstChanged);
  // Garbage is collected once it weighs twice what lived after the last collection: the store
  // then spans about three times the living genomes, which stay in cache longer than with more
  // garbage between collections, at no more time.
  if (genomes.garbageHeavy())
    genomes.collect(entries, [](Lineage& h) -> GenomeStore::Genome& { return h.genome; });
}

void WrightFisherTraitsHap::setPhenotype(double x, int i) {
  if (i < 0 || i >= g) throw std::out_of_range("setPhenotype: trait index outside the genome");
  materializeAll();
  for (Lineage& h : entries)
    if (h.count > 0) setValue(h, i, x);
  forgetLostGenes();
  fitnessUpdateGlobal();
  checkStep();
}

void WrightFisherTraitsHap::fitnessUpdateGlobal() {
  for (Lineage& h : entries)
    if (h.count > 0) h.fitness = fitnessOf(h);
}

std::vector<Haplotype> WrightFisherTraitsHap::getHaplotypes() const {
  std::vector<Haplotype> records;
  forEachLive([&](const Lineage& h) {
    Haplotype copy;
    copy.phenotypes.resize(static_cast<std::size_t>(g));
    for (std::size_t i = 0; i < copy.phenotypes.size(); ++i)
      copy.phenotypes[i] = valueOf(h, static_cast<int>(i));
    copy.count = h.count;
    copy.fitness = h.fitness;
    records.push_back(std::move(copy));
  });
  return records;
}

void WrightFisherTraitsHap::setHaplotypes(const std::vector<Haplotype>& records) {
  for (const Haplotype& h : records)
    if (h.phenotypes.size() != static_cast<std::size_t>(g))
      throw std::invalid_argument("setHaplotypes: every entry needs one value per trait");
  edited();
  entries.clear();
  forgetChanges();
  for (const Haplotype& h : records)
    for (double x : h.phenotypes)
      if (!genomes.canHold(x)) widenStore();  // no genome is living: only the width changes
  for (const Haplotype& h : records)
    if (h.count > 0)
      entries.push_back(
          Lineage{genomes.create(h.phenotypes.data()), h.fitness, h.count, kNoChange});
  liveEntries = entries.size();
  stale = false;
  index.rebuild(entries);
  forgetLostGenes();
}
