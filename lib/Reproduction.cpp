// Wright-Fisher resampling: the next generation is a multinomial draw over the entries,
// weighted by frequency times relative fitness.
#include <algorithm>
#include <cmath>

#include "WrightFisherTraitsHap.hpp"

void WrightFisherTraitsHap::reproduce() {
  edited();
  // Entries emptied by mutation stay in place until the one compaction after the draw: with
  // weight 0 they take no draw and change no sum, exactly as if they had been dropped. The draw
  // ends at the last living entry, which takes what is left as the last category does.
  std::size_t K = entries.size();
  while (K > 0 && entries[K - 1].count == 0) --K;
  weights.resize(K);
  entryFitness.resize(K);
  // The mean fitness as getMeanFitness() sums it, in the same walk. The fittest as
  // std::max_element over the living entries finds it (the first of them to start with, so
  // that even a NaN there stays what it would be).
  double S1 = 0.0;
  double fittest = 0.0;
  bool first = true;
  for (std::size_t k = 0; k < K; ++k) {
    if (entries[k].count == 0) continue;
    entryFitness[k] = currentFitness(entries[k]);
    S1 = S1 + (double)entries[k].count * entryFitness[k];
    if (first || fittest < entryFitness[k]) fittest = entryFitness[k];
    first = false;
  }
  const double Fbar = S1 / N;
  // Frequency times fitness relative to `reference`; whether every weight is finite.
  // Entries of one lineage often share a fitness (neutral traits, the same trait value): the
  // exponential of a repeated exponent is the one just computed.
  auto weighRelativeTo = [&](double reference) {
    bool finite = true;
    double exponent = 0.0, relative = 1.0;  // exp(0) = 1
    for (std::size_t k = 0; k < K; ++k) {
      if (entries[k].count == 0) {
        weights[k] = 0.0;
        continue;
      }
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
  if (!weighRelativeTo(Fbar)) weighRelativeTo(fittest);

  multinomialDevInto(rng, N, weights, offspring);

  // Entries without offspring leave; the others keep their order.
  for (std::size_t k = 0; k < K; ++k) {
    entries[k].count = static_cast<std::uint32_t>(offspring[k]);
    if (offspring[k] <= 0 && entries[k].genome != nullptr) {
      --genomes.users(entries[k].genome);
      entries[k].genome = nullptr;
    }
  }
  stale = true;  // counts changed everywhere: compact and rebuild the index
  settle();
  checkStep();
}
