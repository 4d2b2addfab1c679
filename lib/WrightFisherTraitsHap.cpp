#include "WrightFisherTraitsHap.hpp"

#include <cmath>
#include <stdexcept>

WrightFisherTraitsHap::WrightFisherTraitsHap(int N, int g, int L, double mu, double rho, double c,
                                             double w, double EstarBar, double v, double VarEstar,
                                             int EffectDist, int fit_type, unsigned long seed)
    : WrightFisherTraits(N, g, L, mu / (double)N, rho / (double)N, c / (double)N, w / (double)N,
                         EstarBar, v / (double)N, VarEstar, EffectDist, fit_type),
      haplotypes(),
      rng(),
      uniformGen(rng, boost::uniform_real<double>(0, 1)),
      // The fallback mean only keeps the distribution valid; it is never drawn from then.
      recombinationGen(
          rng, boost::random::poisson_distribution<int, double>(rho > 0 ? (g * L) * rho : 0.01)),
      normalGen(rng, boost::normal_distribution<double>(0, 1)) {
  rng.seed(static_cast<std::uint32_t>(seed & 0xffffffffUL));
  Haplotype founder;
  founder.phenotypes.assign(static_cast<std::size_t>(g), (double)L);
  founder.count = static_cast<std::uint32_t>(N);
  founder.fitness = fitnessFunc(founder.phenotypes);
  haplotypes.push_back(founder);
}

WrightFisherTraitsHap::~WrightFisherTraitsHap() = default;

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
  return optimumMode == 0 ? h.fitness : fitnessFunc(h.phenotypes);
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

void WrightFisherTraitsHap::setHaplotypes(const std::vector<Haplotype>& entries) {
  haplotypes.assign(entries.begin(), entries.end());
}
