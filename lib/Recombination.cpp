// Recombination: two individuals exchange the leading block of their traits.
//
// Each recombinant goes in just before its parent, in the parent's first individual's place:
// the individuals keep their numbers, and while a generation's events are made each
// individual's entry is looked up in an array (Crossing). The entries are put back into the
// vector in list order afterwards.
//
// A recombinant is its two parents' genomes joined at the crossover: it shares their blocks on
// either side and owns only the block where they meet. Its log-fitness is the sum of its traits'
// contributions in trait order from 0.0, as fitnessOf sums it, so every partial sum up to the
// block of the crossover is one its head parent already had: the sums of every entry at the
// starts of its blocks are kept, and a recombinant's sum continues from its head parent's
// there. Both recombinants of an event are summed in one pass, two independent sums side by
// side.
#include <cstdint>
#include <vector>

#include "WrightFisherTraitsHap.hpp"

namespace {

constexpr std::uint32_t kNoEntry = ~std::uint32_t(0);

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

// The block sums of a genome: the log-fitness of the traits before each block, in trait order
// from 0.0, then of all traits.
template <class Value, class Term>
void sumBlocksAs(const GenomeStore& store, GenomeStore::Genome genome, Term term, double* sums) {
  double F = 0.0;
  int j = 0;
  for (int b = 0; b < store.blockCount(); ++b) {
    sums[b] = F;
    const Value* x = static_cast<const Value*>(store.block(genome, b));
    const int n = store.blockLength(b);
    for (int v = 0; v < n; ++v, ++j) F += term(j, static_cast<double>(x[v]));
  }
  sums[store.blockCount()] = F;
}

// The block sums of the recombinants of a crossover after trait k between genomes A and B, from
// the parents' block sums: toA takes B's traits up to k and A's after them, toB the other way
// round. The two sums are independent chains of additions, made side by side.
template <class Value, class Term>
void sumCrossedAs(const GenomeStore& store, GenomeStore::Genome A, GenomeStore::Genome B, int k,
                  Term term, const double* sumsA, const double* sumsB, double* sumsToA,
                  double* sumsToB) {
  const int crossed = store.blockOf(k);
  for (int b = 0; b <= crossed; ++b) {
    sumsToA[b] = sumsB[b];
    sumsToB[b] = sumsA[b];
  }
  double Fa = sumsB[crossed], Fb = sumsA[crossed];
  int j = crossed * store.blockSize();
  for (int b = crossed; b < store.blockCount(); ++b) {
    const Value* xA = static_cast<const Value*>(store.block(A, b));
    const Value* xB = static_cast<const Value*>(store.block(B, b));
    const int n = store.blockLength(b);
    int v = 0;
    for (; v < n && j <= k; ++v, ++j) {
      Fa += term(j, static_cast<double>(xB[v]));
      Fb += term(j, static_cast<double>(xA[v]));
    }
    for (; v < n; ++v, ++j) {
      Fa += term(j, static_cast<double>(xA[v]));
      Fb += term(j, static_cast<double>(xB[v]));
    }
    sumsToA[b + 1] = Fa;
    sumsToB[b + 1] = Fb;
  }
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
  x.summed.assign(x.lineages.size(), 0);
  x.fromSums = optimumMode == OptimumMode::kFixed && !scoringMayWarn();
  if (x.fromSums) {
    x.blockSums.resize(x.lineages.size() * static_cast<std::size_t>(genomes.blockCount() + 1));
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
  x.summed.push_back(0);
  if (x.fromSums) x.blockSums.resize(x.lineages.size() * (genomes.blockCount() + 1));
  return static_cast<std::uint32_t>(x.lineages.size() - 1);
}

template <class Term>
void WrightFisherTraitsHap::sumBlocksBy(std::uint32_t id, Term term) {
  Crossing& x = crossing;
  double* sums = x.blockSums.data() + id * static_cast<std::size_t>(genomes.blockCount() + 1);
  if (genomes.holdsBytes())
    sumBlocksAs<unsigned char>(genomes, x.lineages[id].genome, term, sums);
  else
    sumBlocksAs<double>(genomes, x.lineages[id].genome, term, sums);
  x.summed[id] = 1;
}

template <class Term>
void WrightFisherTraitsHap::sumCrossedBy(std::uint32_t A, std::uint32_t B, std::uint32_t a,
                                         std::uint32_t b, int k, Term term) {
  Crossing& x = crossing;
  if (!x.summed[A]) sumBlocksBy(A, term);
  if (!x.summed[B]) sumBlocksBy(B, term);
  const std::size_t stride = static_cast<std::size_t>(genomes.blockCount() + 1);
  double* sums = x.blockSums.data();
  const GenomeStore::Genome gA = x.lineages[A].genome, gB = x.lineages[B].genome;
  if (genomes.holdsBytes())
    sumCrossedAs<unsigned char>(genomes, gA, gB, k, term, sums + A * stride, sums + B * stride,
                                sums + a * stride, sums + b * stride);
  else
    sumCrossedAs<double>(genomes, gA, gB, k, term, sums + A * stride, sums + B * stride,
                         sums + a * stride, sums + b * stride);
  x.summed[a] = x.summed[b] = 1;
  x.lineages[a].fitness = sums[a * stride + stride - 1];
  x.lineages[b].fitness = sums[b * stride + stride - 1];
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
  const std::uint32_t a = newCrossingId(), b = newCrossingId();
  const Lineage& pA = x.lineages[A];
  const Lineage& pB = x.lineages[B];
  x.lineages[a] = Lineage{genomes.cross(pB.genome, pA.genome, k), pA.fitness, 1, kNoChange};
  x.lineages[b] = Lineage{genomes.cross(pA.genome, pB.genome, k), pB.fitness, 1, kNoChange};
  if (optimumMode == OptimumMode::kFixed) {
    if (x.fromSums) {
      if (x.quadratic)
        sumCrossedBy(A, B, a, b, k, QuadraticTerm{x.quadratics.data()});
      else
        sumCrossedBy(A, B, a, b, k, LandscapeTerm{x.landscapes.data()});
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
    x.summed[parent] = 0;
    x.freeIds.push_back(parent);
  }
}

void WrightFisherTraitsHap::finishCrossovers() {
  const Crossing& x = crossing;
  entries.clear();
  for (std::size_t r = 0; r < x.holder.size();) {
    const Lineage& h = x.lineages[x.holder[r]];
    entries.push_back(h);
    r += h.count;
  }
  stale = true;
  dropEmptied();
}
