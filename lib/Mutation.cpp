// Mutation: each hit individual leaves its entry and founds a new entry of one.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "WrightFisherTraitsHap.hpp"

namespace {

// -x when `negate`, else x, without a branch: the sign of an effect is a coin toss that no
// branch predictor can learn. Flipping the sign bit is exactly what negation does.
double negatedIf(bool negate, double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits ^= static_cast<std::uint64_t>(negate) << 63;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

}  // namespace

void WrightFisherTraitsHap::applyMutations() {
  meanBeneficial = 0.0;
  sqBeneficial = 0.0;
  noBeneficial = 0;
  noDuplications = 0;
  // Three passes over the generation's mutations, each in their order. The first makes every
  // draw: what a mutation draws depends on its trait alone, never on the population, so the
  // draws come out exactly as in one pass. The second takes each hit individual out of its
  // entry into a new mutant entry. The third reads each parent's trait value and sets the
  // mutant's; knowing every parent ahead, it fetches the values before they are needed.
  pending.clear();
  drawMutations();
  for (PendingMutation& p : pending) {
    p.parent = static_cast<std::uint32_t>(findIndividual(p.individual));
    makeMutant(p);
  }

  constexpr std::size_t ahead = 8;  // mutations between fetching a value and using it
  const std::size_t n = pending.size();
  for (std::size_t m = 0; m < std::min(n, 2 * ahead); ++m) prefetchRoot(pending[m]);
  // A trait's context depends on nothing but the trait: traits without mutations are skipped.
  int trait = -1;
  TraitContext context = contextOf(0);
  for (std::size_t m = 0; m < n; ++m) {
    if (m + 2 * ahead < n) prefetchRoot(pending[m + 2 * ahead]);
    if (m + ahead < n) prefetchValue(pending[m + ahead]);
    const PendingMutation& p = pending[m];
    // With one mutation record the landscape is all that changes: looking it up every time is
    // cheaper than a branch on whether the trait changed, which is a coin toss.
    if (identicalMut && context.direct)
      context.landscape = landscapeAt(p.trait);
    else if (p.trait != trait)
      nextContext(context, trait = p.trait);
    finishMutation(p, context);
  }

  if (noBeneficial != 0) {
    meanBeneficial /= noBeneficial;
    sqBeneficial /= noBeneficial;
  } else {
    meanBeneficial = 0.0;
    sqBeneficial = 0.0;
  }
}

void WrightFisherTraitsHap::drawMutations() {
  // An individual beyond the population's last finds no entry and makes no further draws.
  std::uint64_t individuals = 0;
  for (const Lineage& h : haplotypes) individuals += h.count;
  TraitMutation mutation = getTraitMutation(0);
  for (int i = 0; i < g; ++i) {
    if (!identicalMut) mutation = getTraitMutation(i);
    const double lambda = (double)(mutation.L * N) * (mu * 0.5);
    // A Poisson distribution holds nothing but its mean: one built for the same mean draws
    // exactly as a fresh one.
    if (lambda != mutationCountMean) {
      mutationCount = boost::random::poisson_distribution<int, double>(lambda);
      mutationCountMean = lambda;
    }
    const int k = mutationCount(rng);
    for (int m = 0; m < k; ++m) {
      PendingMutation p;
      p.trait = i;
      p.individual = NRng();
      if (static_cast<std::uint64_t>(p.individual) >= individuals) continue;
      p.effect = drawEffect(mutation);
      p.sign = uniformGen();
      pending.push_back(p);
    }
  }
}

void WrightFisherTraitsHap::nextContext(TraitContext& context, int i) const {
  // With one mutation record for all traits only the landscape differs from trait to trait.
  if (!identicalMut)
    context = contextOf(i);
  else if (context.direct)
    context.landscape = landscapeAt(i);
}

void WrightFisherTraitsHap::prefetchRoot(const PendingMutation& p) const {
  __builtin_prefetch(genomes.slotOf(p.genome, p.trait));
}

void WrightFisherTraitsHap::prefetchValue(const PendingMutation& p) const {
  __builtin_prefetch(genomes.address(p.genome, p.trait));
}

WrightFisherTraitsHap::TraitContext WrightFisherTraitsHap::contextOf(int i) const {
  TraitContext context;
  context.mutation = getTraitMutation(i);
  context.scale = Lkappa1(i);
  context.direct = !essentialGenesOutOfRange();
  if (context.direct && i >= 0 && i < g) context.landscape = landscapeOf(i);
  return context;
}

TraitLandscape WrightFisherTraitsHap::landscapeAt(int i) const {
  const TraitSelection& record = traitSelections[identicalSel ? 0 : static_cast<std::size_t>(i)];
  int type = fit_type;
  if (fit_type == 13) type = i == 0 ? 0 : (i > no_ess ? 1 : 3);
  if (fit_type == 15) type = 5;
  return TraitLandscape{record.selection, record.Estar, type};
}

void WrightFisherTraitsHap::mutate(int i) {
  mutateWith(i, contextOf(i));
}

void WrightFisherTraitsHap::mutateWith(int i, const TraitContext& context) {
  PendingMutation started;
  if (startMutation(i, context, started)) finishMutation(started, context);
}

bool WrightFisherTraitsHap::startMutation(int i, const TraitContext& context,
                                          PendingMutation& started) {
  started.individual = NRng();
  const std::size_t parent = findIndividual(started.individual);
  if (parent >= haplotypes.size()) return false;
  if (i < 0 || i >= g) throwTraitOutOfRange();
  started.trait = i;
  started.effect = drawEffect(context.mutation);
  started.sign = uniformGen();
  started.parent = static_cast<std::uint32_t>(parent);
  makeMutant(started);
  return true;
}

void WrightFisherTraitsHap::makeMutant(PendingMutation& started) {
  // The mutant is its parent's genome with the parent's changes and this one, whose value is
  // set when the mutation finishes, and its fitness the parent's then (a parent made earlier
  // in this generation may not have its own yet).
  index.remove(started.parent, started.individual);
  index.appendSingle();
  Lineage& p = haplotypes[started.parent];
  const Lineage mutant{p.genome, 1, p.fitness, static_cast<std::int32_t>(changes.size())};
  const std::uint64_t before = changes[p.lastChange].traits;
  changes.push_back(
      TraitChange{started.trait, p.lastChange, 0.0, before | traitBit(started.trait)});
  started.genome = p.genome;
  p.count -= 1;
  if (p.count == 0) {
    p.genome = nullptr;
    --liveEntries;
    stale = true;
  }
  started.entry = static_cast<std::uint32_t>(haplotypes.size());
  haplotypes.push_back(mutant);
  ++liveEntries;
}

void WrightFisherTraitsHap::finishMutation(const PendingMutation& started,
                                           const TraitContext& context) {
  const int i = started.trait;
  // The mutant as it was made (its entry may have been emptied since by a later mutation).
  Lineage mutant = haplotypes[started.entry];
  mutant.genome = started.genome;
  mutant.fitness = haplotypes[started.parent].fitness;
  TraitChange& change = changes[static_cast<std::size_t>(mutant.lastChange)];
  // The parent's value: its genome with the changes it had.
  const double x = valueAfter(started.genome, change.previous, i);

  // Decay is proportional to the trait's value on its scale: a trait high on its scale is more
  // likely to lose than to gain.
  const double q = x / context.scale;
  const double e = negatedIf(q > started.sign, started.effect);
  change.value = x + e;

  double ds;
  if (context.direct && optimumMode == 0) {
    ds = context.landscape.fitness(x + e) - context.landscape.fitness(x);
    mutant.fitness += ds;
  } else {
    ds = updateFitnessAfterChange(mutant, x, e, i);
  }
  haplotypes[started.entry].fitness = mutant.fitness;
  recordBeneficial(ds);
  if (x + e >= duplicationEdge) knownLost[static_cast<std::size_t>(i)] = 0;
}

double WrightFisherTraitsHap::drawEi(int i) {
  return drawEffect(getTraitMutation(i));
}

double WrightFisherTraitsHap::drawEffect(const TraitMutation& m) {
  if (EffectDist == 1) return returnNormRand(m.meanEffect, m.varEffect);
  if (EffectDist == 2) return returnExpRand(m.meanEffect);
  return m.meanEffect;
}

double WrightFisherTraitsHap::updateFitnessAfterChange(Lineage& h, double x, double e, int i) {
  const double ds = fitnessChange(x, e, i);
  if (optimumMode == 0)
    h.fitness += ds;
  else
    h.fitness = fitnessOf(h);  // stored fitness is stale while optima move
  return ds;
}

void WrightFisherTraitsHap::recordBeneficial(double ds) {
  // Adding 0.0 for a change that is not beneficial leaves the sums as they are (they start at
  // +0.0 and grow by positive terms): no branch on a sign that no predictor can learn.
  const bool beneficial = ds > 0;
  const double gain = beneficial ? ds : 0.0;
  meanBeneficial += gain;
  sqBeneficial += gain * gain;
  noBeneficial += beneficial;
}

void WrightFisherTraitsHap::fitnessUpdateMutation(Haplotype* h, double x, double e, int i) {
  const double ds = fitnessChange(x, e, i);
  if (optimumMode == 0)
    h->fitness += ds;
  else
    h->fitness = fitnessFunc(h->phenotypes);
  recordBeneficial(ds);
}
