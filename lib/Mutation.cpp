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
  // Every draw first, trait by trait: what a mutation draws depends on its trait alone, never
  // on the population, so the draws come out exactly as if each mutation were made at once.
  pending.clear();
  const TraitMutation mutation = getTraitMutation(0);  // one record serves every trait
  const double lambda = (double)(mutation.L * N) * (mu * 0.5);
  // A Poisson distribution holds nothing but its mean: one built for the same mean draws
  // exactly as a fresh one.
  if (lambda != mutationCountMean) {
    mutationCount = boost::random::poisson_distribution<int, double>(lambda);
    mutationCountMean = lambda;
  }
  const std::uint64_t individuals = individualsInEntries();
  for (int i = 0; i < g; ++i) {
    const int k = mutationCount(rng);
    for (int m = 0; m < k; ++m) drawMutation(i, mutation, individuals);
  }
  applyPending();

  if (noBeneficial != 0) {
    meanBeneficial /= noBeneficial;
    sqBeneficial /= noBeneficial;
  } else {
    meanBeneficial = 0.0;
    sqBeneficial = 0.0;
  }
  checkStep();
}

void WrightFisherTraitsHap::mutate(int i) {
  if (i < 0 || i >= g) throwTraitOutOfRange();
  pending.clear();
  drawMutation(i, getTraitMutation(i), individualsInEntries());
  applyPending();
  checkStep();
}

std::uint64_t WrightFisherTraitsHap::individualsInEntries() const {
  // The index counts them as it is told of every change: no walk over the entries.
  return index.individualCount();
}

void WrightFisherTraitsHap::drawMutation(int i, const TraitMutation& mutation,
                                         std::uint64_t individuals) {
  // Written field by field in place: a copy from a record assembled on the stack would be read
  // back in wide loads that wait for its narrower stores.
  PendingMutation& p = pending.emplace_back();
  p.trait = i;
  p.individual = NRng();
  if (static_cast<std::uint64_t>(p.individual) >= individuals) {
    pending.pop_back();
    return;
  }
  p.effect = drawEffect(mutation);
  p.sign = rng.uniform01();
}

void WrightFisherTraitsHap::applyPending() {
  edited();
  // Each hit individual leaves its entry for a mutant entry, in order. Then each mutant reads
  // its parent's trait value and sets its own; knowing every parent ahead, the values are
  // fetched before they are needed. A parent whose chain of changes is as long as chains may
  // grow first takes its changes into a genome of its own: the mutations before it are
  // finished then, so that its values are known and nothing pending reads its old genome.
  const std::size_t n = pending.size();
  std::size_t finished = 0;
  for (std::size_t m = 0; m < n; ++m) {
    PendingMutation& p = pending[m];
    p.parent = static_cast<std::uint32_t>(index.moveToNewEntry(p.individual));
    Lineage& parent = entries[p.parent];
    std::int32_t depth = chainDepth[static_cast<std::size_t>(parent.lastChange)];
    if (depth >= kLongestChain) {
      finishPending(finished, m);
      finished = m;
      materialize(parent, genomes.users(parent.genome) == 1);
      depth = 0;
    }
    makeMutant(p, depth + 1);
  }
  finishPending(finished, n);
}

void WrightFisherTraitsHap::finishPending(std::size_t begin, std::size_t end) {
  constexpr std::size_t ahead = 8;  // mutations between fetching a value and using it
  for (std::size_t m = begin; m < std::min(end, begin + 2 * ahead); ++m) prefetchRoot(pending[m]);
  MutationContext context;
  context.scale = Lkappa1(0);
  context.direct = !scoringMayWarn();
  for (std::size_t m = begin; m < end; ++m) {
    if (m + 2 * ahead < end) prefetchRoot(pending[m + 2 * ahead]);
    if (m + ahead < end) prefetchValue(pending[m + ahead]);
    const PendingMutation& p = pending[m];
    // Looking the landscape up every time is cheaper than a branch on whether the trait
    // changed, which is a coin toss.
    if (context.direct) context.landscape = landscapeAt(p.trait);
    finishMutation(p, context);
  }
}

void WrightFisherTraitsHap::prefetchRoot(const PendingMutation& p) const {
  __builtin_prefetch(genomes.slotOf(p.genome, p.trait));
  __builtin_prefetch(&genomes.users(p.genome));
}

void WrightFisherTraitsHap::prefetchValue(const PendingMutation& p) const {
  __builtin_prefetch(genomes.address(p.genome, p.trait));
}

void WrightFisherTraitsHap::makeMutant(PendingMutation& started, std::int32_t depth) {
  // The mutant is its parent's genome with the parent's changes and this one, whose value is
  // set when the mutation finishes, and its fitness the parent's then (a parent made earlier
  // in this generation may not have its own yet).
  Lineage& p = entries[started.parent];
  // The change's trait bits and the genome's new user are counted when the mutation finishes,
  // with the parent's change record and the genome's root fetched ahead by then.
  const GenomeStore::Genome genome = p.genome;
  const double fitness = p.fitness;
  const std::int32_t change = static_cast<std::int32_t>(changes.size());
  changes.push_back(TraitChange{started.trait, p.lastChange, 0.0, 0});
  chainDepth.push_back(static_cast<std::uint8_t>(depth));
  started.genome = genome;
  p.count -= 1;
  started.parentLeft = p.count == 0;  // the individual's number is not needed again
  if (p.count == 0) {
    p.genome = nullptr;
    --liveEntries;
    stale = true;
  }
  started.entry = static_cast<std::uint32_t>(entries.size());
  // Written field by field in place, as in drawMutation().
  Lineage& mutant = entries.emplace_back();
  mutant.genome = genome;
  mutant.fitness = fitness;
  mutant.count = 1;
  mutant.lastChange = change;
  ++liveEntries;
}

void WrightFisherTraitsHap::finishMutation(const PendingMutation& started,
                                           const MutationContext& context) {
  const int i = started.trait;
  // The mutant as it was made (its entry may have been emptied since by a later mutation).
  Lineage mutant = entries[started.entry];
  mutant.genome = started.genome;
  mutant.fitness = entries[started.parent].fitness;
  TraitChange& change = changes[static_cast<std::size_t>(mutant.lastChange)];
  change.traits = changes[static_cast<std::size_t>(change.previous)].traits | traitBit(i);
  // The mutant uses the genome; when it took the parent's last individual, in its place.
  genomes.users(started.genome) += !started.parentLeft;
  // The parent's value: its genome with the changes it had.
  const double x = valueAfter(started.genome, change.previous, i);

  // Decay is proportional to the trait's value on its scale: a trait high on its scale is more
  // likely to lose than to gain.
  const double q = x / context.scale;
  const double e = negatedIf(q > started.sign, started.effect);
  change.value = x + e;
  valueWritten(i, x + e);

  double ds;
  if (context.direct && optimumMode == OptimumMode::kFixed) {
    ds = context.landscape.fitness(x + e) - context.landscape.fitness(x);
    mutant.fitness += ds;
  } else {
    ds = updateFitnessAfterChange(mutant, x, e, i);
  }
  entries[started.entry].fitness = mutant.fitness;
  recordBeneficial(ds);
}

double WrightFisherTraitsHap::drawEi(int i) {
  return drawEffect(getTraitMutation(i));
}

double WrightFisherTraitsHap::drawEffect(const TraitMutation& m) {
  if (EffectDist == EffectDistribution::kNormal) return returnNormRand(m.meanEffect, m.varEffect);
  if (EffectDist == EffectDistribution::kExponential) return returnExpRand(m.meanEffect);
  return m.meanEffect;
}

double WrightFisherTraitsHap::updateFitnessAfterChange(Lineage& h, double x, double e, int i) {
  const double ds = fitnessChange(x, e, i);
  if (optimumMode == OptimumMode::kFixed)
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
  if (optimumMode == OptimumMode::kFixed)
    h->fitness += ds;
  else
    h->fitness = fitnessFunc(h->phenotypes);
  recordBeneficial(ds);
}
