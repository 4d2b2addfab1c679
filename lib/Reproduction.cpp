// Wright-Fisher resampling: the next generation is a multinomial draw over the entries,
// weighted by frequency times relative fitness.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "WrightFisherTraitsHap.hpp"

void WrightFisherTraitsHap::reproduce() {
  edited();
  // Entries emptied by mutation leave first: walks over the living entries alone have no
  // branch on which are empty, which is a coin toss. The index is rebuilt once, after the draw.
  compactEntries();
  const std::size_t K = entries.size();
  weights.resize(K);  // the multinomial's categories: exactly the entries
  // Scratch only grows: growing it again fills it with zeros first.
  if (entryFitness.size() < K) entryFitness.resize(K);
  if (leaving.size() < K) leaving.resize(K);
  // The mean fitness as getMeanFitness() sums it, in the same walk.
  double S1 = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    entryFitness[k] = currentFitness(entries[k]);
    S1 = S1 + (double)entries[k].count * entryFitness[k];
  }
  const double Fbar = S1 / N;
  // Frequency times fitness relative to `reference`, and their sum in entry order; whether
  // every weight is finite. Entries of one lineage often stand together with one fitness
  // (neutral traits, the same trait value): a run of equal exponents shares one exponential.
  // The runs are found first and their exponentials computed after, so that no branch waits
  // on whether an exponent repeats the one before, a coin toss under selection.
  if (runOfEntry.size() < K) runOfEntry.resize(K);
  if (shares.size() < K) shares.resize(K);
  double* runExp = shares.data();  // free until the multinomial
  double S = 0.0;
  auto weighRelativeTo = [&](double reference) {
    std::uint32_t runs = 0;
    double previous = std::nan("");  // equal to no exponent
    for (std::size_t k = 0; k < K; ++k) {
      const double x = entryFitness[k] - reference;
      runs += static_cast<std::uint32_t>(!(x == previous));
      runExp[runs - 1] = x;  // equal exponents have equal exponentials, 0 and -0 too
      runOfEntry[k] = runs - 1;
      previous = x;
    }
    for (std::uint32_t r = 0; r < runs; ++r) runExp[r] = std::exp(runExp[r]);
    bool finite = true;
    S = 0.0;
    for (std::size_t k = 0; k < K; ++k) {
      const double w = ((double)entries[k].count / (double)N) * runExp[runOfEntry[k]];
      weights[k] = w;
      S = S + w;
      finite &= std::isfinite(w);
    }
    return finite;
  };
  // Far from the mean some exp(F - Fbar) overflows; the fittest entry as the reference keeps
  // every weight finite and leaves the probabilities unchanged.
  if (!weighRelativeTo(Fbar))
    weighRelativeTo(*std::max_element(entryFitness.begin(), entryFitness.begin() + K));

  multinomialDevInto(rng, N, weights, S, shares, offspring);

  // Entries without offspring leave; the others keep their order. Which entries die is a coin
  // toss: every entry is written and only the survivors advance, and so do the genomes of the
  // dead in `leaving`, which lose them as users after the walk (a survivor's genome is not
  // touched). Only this generation's mutants carry changes: their genomes are made from the
  // first of them on.
  std::size_t kept = 0, dead = 0, firstChanged = K;
  for (std::size_t k = 0; k < K; ++k) {
    Lineage h = entries[k];
    const int n = offspring[k];
    h.count = static_cast<std::uint32_t>(n);
    if (h.lastChange != kNoChange && firstChanged == K) firstChanged = kept;
    entries[kept] = h;
    kept += static_cast<std::size_t>(n > 0);
    leaving[dead] = h.genome;
    dead += static_cast<std::size_t>(n <= 0);
  }
  for (std::size_t d = 0; d < dead; ++d) --genomes.users(leaving[d]);
  entries.resize(kept);
  liveEntries = kept;
  stale = false;
  index.rebuild(entries);
  settle(std::min(firstChanged, kept));
  checkStep();
}
