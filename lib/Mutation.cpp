// Mutation: each hit individual leaves its entry and founds a new entry of one.
#include "WrightFisherTraitsHap.hpp"

void WrightFisherTraitsHap::applyMutations() {
  meanBeneficial = 0.0;
  sqBeneficial = 0.0;
  noBeneficial = 0;
  noDuplications = 0;
  // With one mutation record for all traits only the landscape differs from trait to trait.
  TraitContext context = contextOf(0);
  for (int i = 0; i < g; ++i) {
    if (!identicalMut)
      context = contextOf(i);
    else if (context.direct)
      context.landscape = landscapeAt(i);
    const double lambda = (double)(context.mutation.L * N) * (mu * 0.5);
    // A Poisson distribution holds nothing but its mean: one built for the same mean draws
    // exactly as a fresh one.
    if (lambda != mutationCountMean) {
      mutationCount = boost::random::poisson_distribution<int, double>(lambda);
      mutationCountMean = lambda;
    }
    const int k = mutationCount(rng);
    for (int m = 0; m < k; ++m) mutateWith(i, context);
  }
  if (noBeneficial != 0) {
    meanBeneficial /= noBeneficial;
    sqBeneficial /= noBeneficial;
  } else {
    meanBeneficial = 0.0;
    sqBeneficial = 0.0;
  }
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
  const int r = NRng();
  const std::size_t parent = findIndividual(r);
  if (parent >= haplotypes.size()) return;
  if (i < 0 || i >= g) throwTraitOutOfRange();

  const double x = valueOf(haplotypes[parent], i);
  double e = drawEffect(context.mutation);
  // Decay is proportional to the trait's value on its scale: a trait high on its scale is more
  // likely to lose than to gain.
  const double q = x / context.scale;
  const double u = uniformGen();
  if (q > u) e = -e;

  // The mutant is its parent's genome with the parent's changes and this one.
  const Lineage& p = haplotypes[parent];
  Lineage mutant{p.genome, 1, p.fitness, static_cast<std::int32_t>(changes.size())};
  changes.push_back(TraitChange{i, p.lastChange, x + e});
  takeOne(parent, r);
  double ds;
  if (context.direct && optimumMode == 0) {
    ds = context.landscape.fitness(x + e) - context.landscape.fitness(x);
    mutant.fitness += ds;
  } else {
    ds = updateFitnessAfterChange(mutant, x, e, i);
  }
  recordBeneficial(ds);
  if (x + e >= duplicationEdge) knownLost[static_cast<std::size_t>(i)] = 0;
  appendMutant(mutant);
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
  if (ds > 0) {
    meanBeneficial += ds;
    sqBeneficial += ds * ds;
    noBeneficial += 1;
  }
}

void WrightFisherTraitsHap::fitnessUpdateMutation(Haplotype* h, double x, double e, int i) {
  const double ds = fitnessChange(x, e, i);
  if (optimumMode == 0)
    h->fitness += ds;
  else
    h->fitness = fitnessFunc(h->phenotypes);
  recordBeneficial(ds);
}
