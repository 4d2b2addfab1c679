// Wright-Fisher resampling: the next generation is a multinomial draw over the entries,
// weighted by frequency times relative fitness.
#include <algorithm>
#include <cmath>

#include "WrightFisherTraitsHap.hpp"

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
