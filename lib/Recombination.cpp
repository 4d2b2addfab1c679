// Recombination: two individuals exchange the leading block of their traits.
//
// Each recombinant goes in just before its parent, in the parent's first individual's place:
// the individuals keep their numbers, and while a generation's events are made each
// individual's entry is looked up in an array (Crossing). The entries are put back into the
// vector in list order afterwards.
//
// A recombinant is its two parents' genomes joined at the crossover: it shares their blocks on
// either side and owns only the block where they meet. When both parents leave with the
// event's individuals (entries of one, once a population has crossed for a while) and no one
// else uses their genomes, the two genomes exchange their leading blocks in place instead.
//
// A recombinant's log-fitness is the sum of its traits' contributions in trait order from 0.0,
// as fitnessOf sums it. Nothing reads it before reproduction, and most recombinants are crossed
// again or lose their only individual within the same generation, so with fixed optima the sum
// is made once, at the end of the crossovers, for the recombinants still alive: at most one
// genome's sum per individual instead of one per recombinant.
#include <cstdint>
#include <vector>

#include "WrightFisherTraitsHap.hpp"

namespace {

constexpr std::uint32_t kNoEntry = ~std::uint32_t(0);
constexpr std::size_t kCrossingSlack = std::size_t(2) << 20;
// Genomes of this many blocks or more cross in place when they can: there copying the roots is
// what a crossover costs. Shorter genomes copy a root of a few pointers and keep the one path
// (and so the garbage collections it leads to in tiny populations stay exercised).
constexpr int kInPlaceBlocks = 4;

// The contribution of value x at trait j, as traitFitness computes it: under every trait's own
// landscape, or, when every landscape is quadratic, that case alone.
struct LandscapeTerm {
  const TraitLandscape* landscapes;
  double operator()(int j, double x) const { return landscapes[j].fitness(x); }
};
struct QuadraticTerm {
  const WrightFisherTraitsHap::Crossing::Quadratic* quadratics;
  double operator()(int j, double x) const {
    const double sigma = quadratics[j].sigma, Estar = quadratics[j].Estar;
    if (sigma == 0) return 0.0;  // a neutral trait, whatever its value
    return -sigma * ((x - Estar) * (x - Estar));
  }
};

// A genome's log-fitness: its traits' contributions added in trait order from 0.0.
template <class Value, class Term>
double sumAs(const GenomeStore& store, GenomeStore::Genome genome, Term term) {
  double F = 0.0;
  int j = 0;
  for (int b = 0; b < store.blockCount(); ++b) {
    const Value* x = static_cast<const Value*>(store.block(genome, b));
    const int n = store.blockLength(b);
    for (int v = 0; v < n; ++v, ++j) F += term(j, static_cast<double>(x[v]));
  }
  return F;
}

}  // namespace

void WrightFisherTraitsHap::applyRecombinations() {
  if (rho == -1.0)
    throw ModelError(
        "Error in WrightFisherTraitsHap::applyRecombinations(): rho = -1 has no recombination "
        "mode (assertion rho != -1.0 failed)\n");
  const int n = recombinationGen();
  if (n > 0) {
    startCrossovers();
    for (int event = 0; event < n; ++event) {
      const int k = GRng();
      crossOver(k);
      // A crossed genome's blocks are shared and so owned by none of the genomes that reach
      // them: when the last of those dies they are garbage. Crossovers of long genomes make it
      // by the hundred thousand in a generation, which is collected as it piles up; what a
      // generation makes of it in a few megabytes waits for the collection after reproduction,
      // when fewer genomes live.
      if (genomes.garbageHeavy(kCrossingSlack))
        genomes.collect(
            crossing.lineages, [](Lineage& h) -> GenomeStore::Genome& { return h.genome; }, true);
    }
    finishCrossovers();
  }
  checkStep();
}

void WrightFisherTraitsHap::recombine(int k) {
  startCrossovers();
  crossOver(k);
  finishCrossovers();
  checkStep();
}

void WrightFisherTraitsHap::startCrossovers() {
  Crossing& x = crossing;
  // Entries emptied by mutation are left out: they hold no individual.
  x.lineages.clear();
  x.first.clear();
  x.freeIds.clear();
  std::uint32_t individuals = 0;
  for (const Lineage& h : entries) {
    if (h.count == 0) continue;
    x.lineages.push_back(h);
    x.first.push_back(individuals);
    individuals += h.count;
  }
  x.holder.resize(individuals);
  for (std::uint32_t id = 0; id < x.lineages.size(); ++id)
    for (std::uint32_t v = 0; v < x.lineages[id].count; ++v) x.holder[x.first[id] + v] = id;
  x.unsummed.assign(x.lineages.size(), 0);
  x.summedLate = optimumMode == OptimumMode::kFixed && !scoringMayWarn();
  if (x.summedLate) {
    x.landscapes.resize(static_cast<std::size_t>(g));
    x.quadratics.resize(static_cast<std::size_t>(g));
    x.quadratic = true;
    for (int j = 0; j < g; ++j) {
      const TraitLandscape landscape = landscapeAt(identicalSel ? 0 : j);
      x.landscapes[j] = landscape;
      x.quadratics[j] = Crossing::Quadratic{landscape.sigma, landscape.Estar};
      x.quadratic = x.quadratic && landscape.type == LandscapeType::kQuadratic;
    }
  }
}

std::uint32_t WrightFisherTraitsHap::newCrossingId() {
  Crossing& x = crossing;
  if (!x.freeIds.empty()) {
    const std::uint32_t id = x.freeIds.back();
    x.freeIds.pop_back();
    return id;
  }
  x.lineages.emplace_back();
  x.first.push_back(0);
  x.unsummed.push_back(0);
  return static_cast<std::uint32_t>(x.lineages.size() - 1);
}

template <class Term>
double WrightFisherTraitsHap::sumBy(GenomeStore::Genome genome, Term term) const {
  return genomes.holdsBytes() ? sumAs<unsigned char>(genomes, genome, term)
                              : sumAs<double>(genomes, genome, term);
}

void WrightFisherTraitsHap::crossOver(int k) {
  edited();
  Crossing& x = crossing;
  const int r1 = NRng(), r2 = NRng();
  auto holderOf = [&](int r) {
    return r >= 0 && static_cast<std::size_t>(r) < x.holder.size() ? x.holder[r] : kNoEntry;
  };
  const std::uint32_t A = holderOf(r1), B = holderOf(r2);
  if (A == B) return;  // both individuals belong to one entry: nothing to exchange
  if (A == kNoEntry || B == kNoEntry)
    throw ModelBug(
        "Error in WrightFisherTraitsHap::recombine(): the counts add up to fewer "
        "than N individuals");
  materialize(x.lineages[A]);
  materialize(x.lineages[B]);
  Lineage& hA = x.lineages[A];
  Lineage& hB = x.lineages[B];
  if (genomes.blockCount() >= kInPlaceBlocks && hA.count == 1 && hB.count == 1 &&
      genomes.users(hA.genome) == 1 && genomes.users(hB.genome) == 1) {
    // Both parents leave with their only individual, and each recombinant takes its parent's
    // place: the two genomes become the recombinants where they are, and the entries stay.
    genomes.crossInPlace(hA.genome, hB.genome, k);
    if (optimumMode == OptimumMode::kFixed) {
      if (x.summedLate) {
        x.unsummed[A] = x.unsummed[B] = 1;
      } else {
        hA.fitness = fitnessOf(hA);
        hB.fitness = fitnessOf(hB);
      }
    }
    return;
  }
  const std::uint32_t a = newCrossingId(), b = newCrossingId();
  const Lineage& pA = x.lineages[A];
  const Lineage& pB = x.lineages[B];
  x.lineages[a] = Lineage{genomes.cross(pB.genome, pA.genome, k), pA.fitness, 1, kNoChange};
  x.lineages[b] = Lineage{genomes.cross(pA.genome, pB.genome, k), pB.fitness, 1, kNoChange};
  if (optimumMode == OptimumMode::kFixed) {
    if (x.summedLate) {
      x.unsummed[a] = x.unsummed[b] = 1;
    } else {
      x.lineages[a].fitness = fitnessOf(x.lineages[a]);
      x.lineages[b].fitness = fitnessOf(x.lineages[b]);
    }
  }
  leaveForRecombinant(A, a);
  leaveForRecombinant(B, b);
}

void WrightFisherTraitsHap::leaveForRecombinant(std::uint32_t parent, std::uint32_t child) {
  Crossing& x = crossing;
  const std::uint32_t place = x.first[parent];
  x.holder[place] = child;
  x.first[child] = place;
  x.first[parent] = place + 1;
  Lineage& h = x.lineages[parent];
  if (--h.count == 0) {
    if (--genomes.users(h.genome) == 0) genomes.release(h.genome);
    h.genome = nullptr;
    x.freeIds.push_back(parent);
  }
}

void WrightFisherTraitsHap::finishCrossovers() {
  Crossing& x = crossing;
  entries.clear();
  for (std::size_t r = 0; r < x.holder.size();) {
    const std::uint32_t id = x.holder[r];
    Lineage& h = x.lineages[id];
    // Only the recombinants still alive are scored: most of those an event makes are crossed
    // again or leave before the end.
    if (x.unsummed[id]) {
      h.fitness = x.quadratic ? sumBy(h.genome, QuadraticTerm{x.quadratics.data()})
                              : sumBy(h.genome, LandscapeTerm{x.landscapes.data()});
      x.unsummed[id] = 0;
    }
    entries.push_back(h);
    r += h.count;
  }
  stale = true;
  dropEmptied();
}
