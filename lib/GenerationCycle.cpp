// The order of the steps of one generation, and the fitness flux between them.
#include "WrightFisherTraits.hpp"

void WrightFisherTraits::runGenerationsIntro(unsigned long t) {
  for (unsigned long s = 0; s < t; ++s) runOneGeneration(false);
}

void WrightFisherTraits::runGenerations(unsigned long t) {
  // The fluxes describe the last generation alone, and nothing else depends on the mean
  // fitness passes that measure them: the earlier generations run without them.
  for (unsigned long s = 0; s < t; ++s) runOneGeneration(s + 1 == t);
}

void WrightFisherTraits::runOneGeneration(bool measuring) {
  if (optimumMode != OptimumMode::kFixed) {
    for (TraitSelection& record : traitSelections) {
      if (optimumMode == OptimumMode::kJumps)
        jumpV(record);
      else
        applyRandomWalk(record);
    }
  }

  // The optima's own effect on mean fitness belongs to none of the fluxes: F0 comes after it.
  double F = 0.0;
  if (measuring) {
    F = getMeanFitness();
    fluxTotal = -F;
    fluxMut = -F;
  }

  if (mu > 0) {
    applyMutations();
    // The counter holds the copies of the last generation in which mutation ran.
    noDuplications = 0;
    if (dupRate != 0) {
      if (landscapes.pushesBackEssentialGenes) pushBackEssentialGenes();
      applyDuplications();
    }
  }

  if (measuring) {
    F = getMeanFitness();
    fluxMut += F;
    fluxSel = -F;
  }

  if ((rho > 0 || rho == -1.0) && g > 1) applyRecombinations();

  reproduce();

  if (measuring) {
    F = getMeanFitness();
    fluxSel += F;
    fluxTotal += F;
  }
}
