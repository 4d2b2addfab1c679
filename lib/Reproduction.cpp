// Wright-Fisher resampling: the next generation is a multinomial draw over the entries,
// weighted by frequency times relative fitness.
#include <algorithm>
#include <cmath>

#include "WrightFisherTraitsHap.hpp"

void WrightFisherTraitsHap::reproduce() {
  edited();
  // Entries emptied by mutation leave first: walks over the living entries alone have no
  // branch on which are empty, which is a coin toss. The index is rebuilt once, after the draw.
  compactEntries();
  const std::size_t K = entries.size();
  weights.resize(K);
  entryFitness.resize(K);
  // The mean fitness as getMeanFitness() sums it, in the same walk.
  double S1 = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    entryFitness[k] = currentFitness(entries[k]);
    S1 = S1 + (double)entries[k].count * entryFitness[k];
  }
  const double Fbar = S1 / N;
  // Frequency times fitness relative to `reference`; whether every weight is finite.
  // Entries of one lineage often share a fitness (neutral traits, the same trait value): the
  // exponential of a repeated exponent is the one just computed.
  auto weighRelativeTo = [&](double reference) {
    bool finite = true;
    double exponent = 0.0, relative = 1.0;  // exp(0) = 1
    for (std::size_t k = 0; k < K; ++k) {
      const double x = entryFitness[k] - reference;
      if (!(x == exponent)) {
        exponent = x;
        relative = std::exp(x);
      }
      weights[k] = ((double)entries[k].count / (double)N) * relative;
      finite = finite && std::isfinite(weights[k]);
    }
    return finite;
  };
  // Far from the mean some exp(F - Fbar) overflows; the fittest entry as the reference keeps
  // every weight finite and leaves the probabilities unchanged.
  if (!weighRelativeTo(Fbar))
    weighRelativeTo(*std::max_element(entryFitness.begin(), entryFitness.end()));

  multinomialDevInto(rng, N, weights, offspring);

  // Entries without offspring leave; the others keep their order.
  for (std::size_t k = 0; k < K; ++k) {
    entries[k].count = static_cast<std::uint32_t>(offspring[k]);
    if (offspring[k] <= 0) {
      --genomes.users(entries[k].genome);
      entries[k].genome = nullptr;
    }
  }
  stale = true;  // counts changed everywhere: compact and rebuild the index
  settle();
  checkStep();
}
