// The fitness landscapes: which landscape scores a trait, and the sum over all traits.
#include <cmath>
#include <iostream>

#include "WrightFisherTraits.hpp"

[[gnu::cold]] void warnUndefinedLandscape() {
  std::cerr << "Warning in WrightFisherTrais.hpp::fitnessFuncTrait: specified fitness type not "
               "defined.\n";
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
