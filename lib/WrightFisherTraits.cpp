#include "WrightFisherTraits.hpp"

#include <utility>

WrightFisherTraits::WrightFisherTraits(int N, int g, int L, double mu, double rho, double c,
                                       double w, double EstarBar, double v, double VarEstar,
                                       int EffectDist, int fit_type)
    : fit_type(fit_type),
      EffectDist(EffectDist),
      duplicationEdge(0.0),
      identicalSel(true),
      identicalMut(false),
      dupRate(0.0),
      N(N),
      meanExpC(0.0),
      g(g),
      mu(mu),
      rho(rho),
      optimumMode(0),
      fluxTotal(0.0),
      fluxSel(0.0),
      fluxMut(0.0),
      noBeneficial(0),
      meanBeneficial(0.0),
      sqBeneficial(0.0),
      noDuplications(0),
      no_ess(0) {
  TraitMutation mutation;
  if (EffectDist == 1) {
    mutation.meanEffect = 1.7;
    mutation.varEffect = 1.0;
  } else if (EffectDist == 2) {
    // One unit in the last place below the double nearest to 1/sqrt(2), as the model has it.
    mutation.meanEffect = 0.7071067811865475;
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
  selection.Estar = EstarMean;
  selection.EstarMean = EstarMean;
  selection.diffusion = v;
  selection.restoring = w;
  selection.jumpVar = VarEstar > 0 ? VarEstar : -1.0;

  optimumMode = VarEstar > 0 ? 2 : 1;
  if (v == 0) optimumMode = 0;

  identicalSel = true;
  traitSelections.push_back(selection);
}

WrightFisherTraits::~WrightFisherTraits() = default;

const TraitSelection& WrightFisherTraits::selectionRecord(int i) const {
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
  essentialGenes = std::move(genes);
  no_ess = static_cast<int>(essentialGenes.size());
}
