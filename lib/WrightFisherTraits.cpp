/*
 * Sets up the trait model's parameters and its two record tables, then serves look-ups and setting
 * changes on them. Construction stores a single selection record and a single mutation record, and
 * the look-ups send every trait index to record 0 while the matching identical flag is set.
 * Changes to the essential genes mark results computed from the landscapes as stale, and a new
 * duplication edge makes the concrete population refresh its stored fitness.
 */
#include "WrightFisherTraits.hpp"

#include <utility>

WrightFisherTraits::WrightFisherTraits(int populationSize, int traitCount, int L,
                                       double mutationRate, double recombinationRate, double c,
                                       double w, double EstarBar, double v, double VarEstar,
                                       int effectDistribution, int landscapeCode)
    : fit_type(landscapeCode),
      EffectDist(effectDistribution),
      duplicationEdge(0.0),
      identicalSel(true),
      identicalMut(false),
      dupRate(0.0),
      N(populationSize),
      meanExpC(0.0),
      g(traitCount),
      mu(mutationRate),
      rho(recombinationRate),
      optimumMode(0),
      fluxTotal(0.0),
      fluxSel(0.0),
      fluxMut(0.0),
      noBeneficial(0),
      meanBeneficial(0.0),
      sqBeneficial(0.0),
      noDuplications(0),
      no_ess(0) {
  const FitTypeRecord* row = findFitType(fit_type);
  landscapeDefined = row != nullptr;
  landscapes = landscapeDefined ? *row : FitTypeRecord{fit_type, "",    fit_type, fit_type,
                                                       fit_type, false, false,    false};
  updateScoringWarns();

  TraitMutation mutation;
  if (EffectDist == EffectDistribution::kNormal) {
    mutation.meanEffect = 1.7;
    mutation.varEffect = 1.0;
  } else if (EffectDist == EffectDistribution::kExponential) {
    // One unit in the last place below the double nearest to 1/sqrt(2), as the model has it.
    mutation.meanEffect = 0.7071067811865475;
    // An exponential's variance is the square of its mean: 0.7071 squared is 0.5.
    mutation.varEffect = 0.5;
  } else {
    mutation.meanEffect = 1.0;
    mutation.varEffect = 0.0;
  }
  mutation.L = L;
  traitMutations.push_back(mutation);

  identicalMut = g > 1;

  // Larger mean effects shift the centre of the optima along with the trait's scale.
  const double EstarMean = (double)L * ((mutation.meanEffect - 1.0) / 2.0) + EstarBar;

  TraitSelection selection;
  selection.selection = c;
  // The optimum starts at its centre. With L = 10, normal effects and EstarBar = 5 that is 10 *
  // 0.35 + 5 = 8.5; constant effects give no shift.
  selection.Estar = EstarMean;
  selection.EstarMean = EstarMean;
  selection.diffusion = v;
  selection.restoring = w;
  selection.jumpVar = VarEstar > 0 ? VarEstar : -1.0;

  optimumMode = VarEstar > 0 ? OptimumMode::kJumps : OptimumMode::kRandomWalk;
  // Zero diffusion wins over jumps: VarEstar = 2 with v = 0 still gives fixed optima.
  if (v == 0) optimumMode = OptimumMode::kFixed;

  identicalSel = true;
  traitSelections.push_back(selection);
}

WrightFisherTraits::~WrightFisherTraits() = default;

const TraitSelection& WrightFisherTraits::selectionRecord(int i) const {
  // While the record is shared, i is ignored. After the split a negative i converts to a huge
  // index, so at() throws.
  return traitSelections.at(identicalSel ? 0 : static_cast<std::size_t>(i));
}

const TraitMutation& WrightFisherTraits::mutationRecord(int i) const {
  return traitMutations.at(identicalMut ? 0 : static_cast<std::size_t>(i));
}

double WrightFisherTraits::getSelection(int i) const {
  return selectionRecord(i).selection;
}

double WrightFisherTraits::get_Estar(int i) const {
  return selectionRecord(i).Estar;
}

TraitMutation WrightFisherTraits::getTraitMutation(int i) const {
  return mutationRecord(i);
}

void WrightFisherTraits::setDuplicationRate(double r) {
  dupRate = r;
}

void WrightFisherTraits::setduplicationEdge(double e) {
  duplicationEdge = e;
  fitnessUpdateGlobal();
}

void WrightFisherTraits::setEssentialGenes(std::vector<unsigned long> genes) {
  landscapesChanged();  // which traits are essential decides their landscapes
  essentialGenes = std::move(genes);
  no_ess = static_cast<int>(essentialGenes.size());
  // Must follow the update of no_ess, which the essential-range condition depends on.
  updateScoringWarns();
}

void WrightFisherTraits::warnOnce(ModelWarning warning) const {
  bool& written = warned[static_cast<int>(warning)];
  if (written) return;
  // Set before writing, so a warning is attempted once even if the write throws.
  written = true;
  writeWarning(warningText(warning));
}
