// Gene loss and duplication: essential genes are pushed back under the step landscape, and
// genes decayed in the whole population are replaced by copies of essential genes.
#include <iostream>

#include "ProcessExit.hpp"
#include "WrightFisherTraitsHap.hpp"

void WrightFisherTraitsHap::pushBackEssentialGenes() {
  if (fit_type != 15)
    exitWithError(
        "Error in WrightFihserTraitsHap::pushBackEssentialGenes: Pushing back makes only sense "
        "for genes with step function (inf. strong)");
  if (essentialGenes.empty() || no_ess != static_cast<int>(essentialGenes.size()))
    exitWithError(
        "Error in WrightFihserTraitsHap::pushBackEssentialGenes: No essential genes defined "
        "though needed for step function at fit_type==15 (or parameter no_ess wrong).");
  // Infinitely strong selection keeps every essential gene at or above the edge.
  for (Haplotype& h : haplotypes) {
    for (const unsigned long e : essentialGenes) {
      double& value = h.phenotypes.at(e);
      const double x = value;
      if (x < duplicationEdge) {
        value = duplicationEdge;
        updateFitnessAfterChange(&h, x, duplicationEdge - x, static_cast<int>(e));
      }
    }
  }
}

void WrightFisherTraitsHap::applyDuplications() {
  if (!(dupRate == -1.0 && g >= 3)) {
    if (dupRate > 0)
      std::cerr << "\nWarning in WrightFisherTraitsHap::applyDuplications(): finite duplication "
                   "rate not yet implemented.";
    return;
  }
  const double stabilityThreshold = duplicationEdge - 3.5;

  // A gene is lost when no haplotype carries it at or above the edge.
  std::vector<int> lost;
  std::vector<int> sources;
  for (int i = no_ess + 1; i < g; ++i) {
    if (getMaxPhenotype(i) < duplicationEdge) {
      lost.push_back(i);
      if (no_ess > 0) sources.push_back(GEssRng() + 1);
    }
  }
  if (lost.empty()) return;
  if (no_ess <= 0) {
    // Without essential genes there is nothing to copy from: the lost genes stay lost.
    if (!warnedNoEssentialGenes) {
      std::cerr << "Warning in WrightFisherTraitsHap::applyDuplications(): no essential genes to "
                   "copy from; lost genes stay lost.\n";
      warnedNoEssentialGenes = true;
    }
    return;
  }

  noDuplications += static_cast<int>(lost.size()) * N;
  for (Haplotype& h : haplotypes) {
    for (std::size_t p = 0; p < lost.size(); ++p) {
      const std::size_t i = static_cast<std::size_t>(lost[p]);
      const std::size_t j = static_cast<std::size_t>(sources[p]);
      const double oldValue = h.phenotypes.at(i);
      const double newValue = h.phenotypes.at(j);
      if (newValue < stabilityThreshold && fit_type == 15)
        exitWithError(
            "Error in WrightFisherTraitsHap::applyDuplication(): Duplication from essential gene "
            "went wrong: The essential genes was instable.");
      h.phenotypes.at(i) = newValue;
      updateFitnessAfterChange(&h, oldValue, newValue - oldValue, lost[p]);
    }
  }
}
