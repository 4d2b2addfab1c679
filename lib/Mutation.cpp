// Mutation: each hit individual leaves its entry and founds a new entry of one.
#include "WrightFisherTraitsHap.hpp"

void WrightFisherTraitsHap::applyMutations() {
  meanBeneficial = 0.0;
  sqBeneficial = 0.0;
  noBeneficial = 0;
  noDuplications = 0;
  for (int i = 0; i < g; ++i) {
    const double lambda = (double)(getTraitMutation(i).L * N) * (mu * 0.5);
    boost::random::poisson_distribution<int, double> poisson(lambda);
    const int k = poisson(rng);
    for (int m = 0; m < k; ++m) mutate(i);
  }
  if (noBeneficial != 0) {
    meanBeneficial /= noBeneficial;
    sqBeneficial /= noBeneficial;
  } else {
    meanBeneficial = 0.0;
    sqBeneficial = 0.0;
  }
}

void WrightFisherTraitsHap::mutate(int i) {
  const int r = NRng();
  long runningSum;
  const auto parent = findIndividual(r, &runningSum);
  if (parent == haplotypes.end()) return;

  Haplotype mutant = *parent;
  mutant.count = 1;
  double& trait = mutant.phenotypes.at(static_cast<std::size_t>(i));
  const double x = trait;
  double e = drawEi(i);
  // Decay is proportional to the trait's value on its scale: a trait high on its scale is more
  // likely to lose than to gain.
  const double p = x / Lkappa1(i);
  const double u = uniformGen();
  if (p > u) e = -e;
  trait = x + e;
  fitnessUpdateMutation(&mutant, x, e, i);

  parent->count -= 1;
  if (parent->count == 0) haplotypes.erase(parent);
  haplotypes.push_back(std::move(mutant));
}

double WrightFisherTraitsHap::drawEi(int i) {
  const TraitMutation m = getTraitMutation(i);
  if (EffectDist == 1) return returnNormRand(m.meanEffect, m.varEffect);
  if (EffectDist == 2) return returnExpRand(m.meanEffect);
  return m.meanEffect;
}

double WrightFisherTraitsHap::updateFitnessAfterChange(Haplotype* h, double x, double e, int i) {
  const double ds = fitnessFuncTrait(x + e, i) - fitnessFuncTrait(x, i);
  if (optimumMode == 0)
    h->fitness += ds;
  else
    h->fitness = fitnessFunc(h->phenotypes);  // stored fitness is stale while optima move
  return ds;
}

void WrightFisherTraitsHap::fitnessUpdateMutation(Haplotype* h, double x, double e, int i) {
  const double ds = updateFitnessAfterChange(h, x, e, i);
  if (ds > 0) {
    meanBeneficial += ds;
    sqBeneficial += ds * ds;
    noBeneficial += 1;
  }
}
