// Set-up, random numbers, reproduction, mutation, recombination, gene loss and duplication of
// the reference population, each as the literal loop over the list.
#include "ReferenceModel.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace reference {

WrightFisherTraitsHap::WrightFisherTraitsHap(int populationSize, int traitCount, int L,
                                             double scaledMu, double scaledRho, double scaledC,
                                             double scaledW, double EstarBar, double scaledV,
                                             double VarEstar, int effectDistribution,
                                             int landscapeCode, unsigned long seed)
    : ::WrightFisherTraits(populationSize, traitCount, L, scaledMu / (double)populationSize,
                           scaledRho / (double)populationSize, scaledC / (double)populationSize,
                           scaledW / (double)populationSize, EstarBar,
                           scaledV / (double)populationSize, VarEstar, effectDistribution,
                           landscapeCode),
      haplotypes(),
      rng(),
      uniformGen(rng, boost::uniform_real<double>(0, 1)),
      // The fallback mean only keeps the distribution valid; it is never drawn from then.
      recombinationGen(rng, boost::random::poisson_distribution<int, double>(
                                scaledRho > 0 ? (traitCount * L) * scaledRho : 0.01)),
      normalGen(rng, boost::normal_distribution<double>(0, 1)) {
  rng.seed(static_cast<std::uint32_t>(seed & 0xffffffffUL));
  Haplotype founder;
  founder.phenotypes.assign(static_cast<std::size_t>(g), (double)L);
  founder.count = static_cast<std::uint32_t>(N);
  founder.fitness = fitnessFunc(founder.phenotypes);
  haplotypes.push_back(founder);
}

int WrightFisherTraitsHap::IntRng(int n) {
  if (n <= 0) throw std::invalid_argument("IntRng: no uniform integer below n <= 0");
  int r = n;
  // The uniform draw lies in [0, 1); the re-draw only guards against rounding up to n.
  while (r == n) r = static_cast<int>(std::floor(drawUniformRng() * n));
  return r;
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
  return uniformGen();
}

void WrightFisherTraitsHap::setPhenotype(double x, int i) {
  for (Haplotype& h : haplotypes) h.phenotypes.at(static_cast<std::size_t>(i)) = x;
  fitnessUpdateGlobal();
}

void WrightFisherTraitsHap::fitnessUpdateGlobal() {
  for (Haplotype& h : haplotypes) h.fitness = fitnessFunc(h.phenotypes);
}

double WrightFisherTraitsHap::currentFitness(const Haplotype& h) const {
  return optimumMode == OptimumMode::kFixed ? h.fitness : fitnessFunc(h.phenotypes);
}

WrightFisherTraitsHap::Population::iterator WrightFisherTraitsHap::findIndividual(
    int r, long* runningSum) {
  long sum = 0;
  for (auto it = haplotypes.begin(); it != haplotypes.end(); ++it) {
    sum += it->count;
    if (r < sum) {
      *runningSum = sum;
      return it;
    }
  }
  *runningSum = sum;
  return haplotypes.end();
}

std::vector<Haplotype> WrightFisherTraitsHap::getHaplotypes() const {
  return std::vector<Haplotype>(haplotypes.begin(), haplotypes.end());
}

void WrightFisherTraitsHap::setHaplotypes(const std::vector<Haplotype>& records) {
  haplotypes.assign(records.begin(), records.end());
}

// Reproduction: one multinomial draw over the entries, weighted by frequency times relative
// fitness.
void WrightFisherTraitsHap::reproduce() {
  const std::size_t K = haplotypes.size();
  std::vector<double> weight(K);
  std::vector<double> F(K);
  const double Fbar = getMeanFitness();
  bool finite = true;
  std::size_t k = 0;
  for (const Haplotype& h : haplotypes) {
    F[k] = currentFitness(h);
    weight[k] = ((double)h.count / (double)N) * std::exp(F[k] - Fbar);
    finite = finite && std::isfinite(weight[k]);
    ++k;
  }
  if (!finite) {
    // Far from the mean some exp(F - Fbar) overflows; the fittest entry as the reference keeps
    // every weight finite and leaves the probabilities unchanged.
    const double Fmax = *std::max_element(F.begin(), F.end());
    k = 0;
    for (const Haplotype& h : haplotypes) {
      weight[k] = ((double)h.count / (double)N) * std::exp(F[k] - Fmax);
      ++k;
    }
  }

  const std::vector<int> offspring = multinomialDev(rng, N, weight);

  k = 0;
  for (auto it = haplotypes.begin(); it != haplotypes.end(); ++k) {
    if (offspring[k] > 0) {
      it->count = static_cast<std::uint32_t>(offspring[k]);
      ++it;
    } else {
      it = haplotypes.erase(it);
    }
  }
}

// Mutation: each hit individual leaves its entry and founds a new entry of one at the end.
void WrightFisherTraitsHap::applyMutations() {
  meanBeneficial = 0.0;
  sqBeneficial = 0.0;
  noBeneficial = 0;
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
  // A trait high on its scale is more likely to lose than to gain.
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
  if (EffectDist == EffectDistribution::kNormal) return returnNormRand(m.meanEffect, m.varEffect);
  if (EffectDist == EffectDistribution::kExponential) return returnExpRand(m.meanEffect);
  return m.meanEffect;
}

double WrightFisherTraitsHap::updateFitnessAfterChange(Haplotype* h, double x, double e, int i) {
  const double ds = fitnessFuncTrait(x + e, i) - fitnessFuncTrait(x, i);
  if (optimumMode == OptimumMode::kFixed)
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

// Recombination: two individuals exchange the leading block of their traits.
void WrightFisherTraitsHap::applyRecombinations() {
  if (rho == -1.0)
    throw ModelError(
        "Error in WrightFisherTraitsHap::applyRecombinations(): rho = -1 has no recombination "
        "mode (assertion rho != -1.0 failed)\n");
  const int n = recombinationGen();
  for (int event = 0; event < n; ++event) {
    const int k = GRng();
    recombine(k);
  }
}

void WrightFisherTraitsHap::recombine(int k) {
  long s1, s2;
  const auto A = findIndividual(NRng(), &s1);
  const auto B = findIndividual(NRng(), &s2);
  if (s1 == s2) return;  // both individuals belong to one entry: nothing to exchange

  Haplotype a = *A;
  a.count = 1;
  Haplotype b = *B;
  b.count = 1;
  for (int i = 0; i < g && i <= k; ++i) {
    const std::size_t t = static_cast<std::size_t>(i);
    a.phenotypes.at(t) = B->phenotypes.at(t);
    b.phenotypes.at(t) = A->phenotypes.at(t);
  }
  if (optimumMode == OptimumMode::kFixed) {
    a.fitness = fitnessFunc(a.phenotypes);
    b.fitness = fitnessFunc(b.phenotypes);
  }

  // Each recombinant takes its parent's place in the list.
  A->count -= 1;
  haplotypes.insert(A, std::move(a));
  if (A->count == 0) haplotypes.erase(A);
  B->count -= 1;
  haplotypes.insert(B, std::move(b));
  if (B->count == 0) haplotypes.erase(B);
}

// Gene loss and duplication.
void WrightFisherTraitsHap::pushBackEssentialGenes() {
  if (fit_type != FitType::kStepPushBack)
    throw ModelError(
        "Error in WrightFihserTraitsHap::pushBackEssentialGenes: Pushing back makes only sense "
        "for genes with step function (inf. strong)");
  if (essentialGenes.empty() || no_ess != static_cast<int>(essentialGenes.size()))
    throw ModelError(
        "Error in WrightFihserTraitsHap::pushBackEssentialGenes: No essential genes defined "
        "though needed for step function at fit_type==15 (or parameter no_ess wrong).");
  // Infinitely strong selection keeps every essential gene at or above the edge.
  for (Haplotype& h : haplotypes) {
    for (const unsigned long e : essentialGenes) {
      double& value = h.phenotypes.at(e);
      const double x = value;
      if (x < duplicationEdge) {
        value = duplicationEdge;
        updateFitnessAfterChange(&h, x, duplicationEdge - x, static_cast<int>(e));
      }
    }
  }
}

void WrightFisherTraitsHap::applyDuplications() {
  if (!(dupRate == -1.0 && g >= 3)) {
    if (dupRate > 0) warnOnce(ModelWarning::kFiniteDuplicationRate);
    return;
  }
  const double stabilityThreshold = duplicationEdge - 3.5;

  // A gene is lost when no haplotype carries it at or above the edge.
  std::vector<int> lost;
  std::vector<int> sources;
  for (int i = no_ess + 1; i < g; ++i) {
    if (getMaxPhenotype(i) < duplicationEdge) {
      lost.push_back(i);
      if (no_ess > 0) sources.push_back(GEssRng() + 1);
    }
  }
  if (lost.empty()) return;
  if (no_ess <= 0) {
    // Without essential genes there is nothing to copy from: the lost genes stay lost.
    warnOnce(ModelWarning::kNoEssentialGenes);
    return;
  }

  noDuplications += static_cast<int>(lost.size()) * N;
  for (Haplotype& h : haplotypes) {
    for (std::size_t p = 0; p < lost.size(); ++p) {
      const std::size_t i = static_cast<std::size_t>(lost[p]);
      const std::size_t j = static_cast<std::size_t>(sources[p]);
      const double oldValue = h.phenotypes.at(i);
      const double newValue = h.phenotypes.at(j);
      if (newValue < stabilityThreshold && fit_type == FitType::kStepPushBack)
        throw ModelError(
            "Error in WrightFisherTraitsHap::applyDuplication(): Duplication from essential gene "
            "went wrong: The essential genes was instable.");
      h.phenotypes.at(i) = newValue;
      updateFitnessAfterChange(&h, oldValue, newValue - oldValue, lost[p]);
    }
  }
}

}  // namespace reference
