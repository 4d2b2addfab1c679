// The fitness landscapes: per-trait contributions to the log-fitness and their sum.
#include <cmath>
#include <iostream>

#include "WrightFisherTraits.hpp"

namespace {

// Out of the way of the landscapes, so that they stay small enough to inline.
[[gnu::cold, gnu::noinline]] void warnUndefinedLandscape() {
  std::cerr << "Warning in WrightFisherTrais.hpp::fitnessFuncTrait: specified fitness type not "
               "defined.\n";
}

}  // namespace

double traitFitness(double sigma, double x, double Estar, int type) {
  if (sigma == 0) return 0.0;  // a neutral trait, whatever the landscape
  const double d = (Estar - x) * 1.0;
  switch (type) {
    case 0:
      return -sigma * ((x - Estar) * (x - Estar));
    case 1: {
      // Folding landscape: -sigma at x far below the threshold, 0 far above it.
      const double e = std::exp(d);
      return sigma * (1.0 / (e + 1.0) - 1.0);
    }
    case 3:
      return -sigma * std::exp(d);
    case 5:
      return d > 0 ? -sigma : 0.0;
    default:
      warnUndefinedLandscape();
      return 0.0;
  }
}

TraitLandscape WrightFisherTraits::landscapeOf(int i) const {
  const TraitSelection& record = selectionRecord(i);
  int type = fit_type;
  if (fit_type == 13) {
    if (essentialGenesOutOfRange())
      std::cerr << "Warning in WrightFisherTraits::fitnessFuncTrait: # of essential genes out of "
                   "range [0,g]\n";
    // Trait 0 is quadratic, essential genes follow the exponential approximation, the others
    // the folding landscape.
    if (i == 0)
      type = 0;
    else if (i > no_ess)
      type = 1;
    else
      type = 3;
  }
  if (fit_type == 15) type = 5;
  return TraitLandscape{record.selection, record.Estar, type};
}

double WrightFisherTraits::fitnessFunc(const double* values, std::size_t length) const {
  double F = 0.0;
  for (std::size_t j = 0; j < length; ++j)
    F += fitnessFuncTrait(values[j], identicalSel ? 0 : static_cast<int>(j));
  return F;
}

double WrightFisherTraits::fitnessFunc(const std::vector<double>& values) const {
  return fitnessFunc(values.data(), values.size());
}

double WrightFisherTraits::Lkappa1(int i) const {
  const TraitMutation& record = mutationRecord(i);
  return record.meanEffect * (double)record.L;
}
