// Wright-Fisher resampling: the next generation is a multinomial draw over the entries,
// weighted by frequency times relative fitness.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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
  // every weight is finite. Entries of one lineage often share a fitness (neutral traits, the
  // same trait value): the exponential of an exponent met before is the one computed then,
  // kept in a small table keyed on the exponent's bits. Every exponent goes through the table:
  // whether it repeats the one before is a coin toss under selection, a branch on it costs
  // more than the lookup.
  constexpr int kExpSlots = 16;
  double expOf[kExpSlots], expAt[kExpSlots];
  std::fill(expAt, expAt + kExpSlots, std::nan(""));  // equal to no exponent
  auto cachedExp = [&](double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const std::size_t slot = (bits * 0x9e3779b97f4a7c15u) >> 60;
    if (!(expAt[slot] == x)) {
      expAt[slot] = x;
      expOf[slot] = std::exp(x);
    }
    return expOf[slot];
  };
  double S = 0.0;
  auto weighRelativeTo = [&](double reference) {
    bool finite = true;
    S = 0.0;
    for (std::size_t k = 0; k < K; ++k) {
      const double relative = cachedExp(entryFitness[k] - reference);
      const double w = ((double)entries[k].count / (double)N) * relative;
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
