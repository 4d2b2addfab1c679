// The fitness landscapes: which landscape scores a trait, and the sum over all traits.
#include "WrightFisherTraits.hpp"

void WrightFisherTraits::updateScoringWarns() {
  // Only a landscape that tells essential genes apart depends on their number.
  const bool essentialOutOfRange =
      landscapes.essentialGene != landscapes.otherGene && (no_ess > g || no_ess < 0);
  scoringWarns = !landscapeDefined || essentialOutOfRange;
}

void WrightFisherTraits::warnWhileScoring(double sigma) const {
  if (landscapeDefined) {
    warnOnce(ModelWarning::kEssentialGenesOutOfRange);
  } else if (!(sigma == 0)) {  // a neutral trait scores 0 under any landscape, silently
    warnOnce(ModelWarning::kUndefinedLandscape);
  }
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
