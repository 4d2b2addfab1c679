// Gene loss and duplication: essential genes are pushed back under the step landscape, and
// genes decayed in the whole population are replaced by copies of essential genes.
#include "WrightFisherTraitsHap.hpp"

void WrightFisherTraitsHap::pushBackEssentialGenes() {
  if (!getFitTypeRow().pushesBackEssentialGenes)
    throw ModelError(
        "Error in WrightFihserTraitsHap::pushBackEssentialGenes: Pushing back makes only sense "
        "for genes with step function (inf. strong)");
  if (essentialGenes.empty() || no_ess != static_cast<int>(essentialGenes.size()))
    throw ModelError(
        "Error in WrightFihserTraitsHap::pushBackEssentialGenes: No essential genes defined "
        "though needed for step function at fit_type==15 (or parameter no_ess wrong).");
  // Infinitely strong selection keeps every essential gene at or above the edge.
  materializeAll();
  for (Lineage& h : entries) {
    if (h.count == 0) continue;
    for (const unsigned long e : essentialGenes) {
      const int i = static_cast<int>(e);
      const double x = valueOf(h, i);
      if (x < duplicationEdge) {
        setValue(h, i, duplicationEdge);
        updateFitnessAfterChange(h, x, duplicationEdge - x, i);
      }
    }
  }
  checkStep();
}

bool WrightFisherTraitsHap::isLost(int i) {
  // Equivalent to getMaxPhenotype(i) < duplicationEdge, whose maximum starts at 0: no entry
  // may reach the edge. A gene found lost stays lost until a value at or above the edge is
  // written into it, so it is not searched again until then.
  if (!(0.0 < duplicationEdge)) return false;
  if (knownLostEdge != duplicationEdge) {
    forgetLostGenes();
    knownLostEdge = duplicationEdge;
  }
  const std::size_t t = static_cast<std::size_t>(i);
  if (knownLost[t]) return true;
  const std::size_t K = entries.size();
  std::size_t start = lostWitness[t] < K ? lostWitness[t] : 0;
  for (std::size_t n = 0, k = start; n < K; ++n, k = (k + 1 == K ? 0 : k + 1)) {
    const Lineage& h = entries[k];
    if (h.count > 0 && valueOf(h, i) >= duplicationEdge) {
      lostWitness[t] = k;
      return false;
    }
  }
  knownLost[t] = 1;
  return true;
}

void WrightFisherTraitsHap::applyDuplications() {
  if (!(dupRate == -1.0 && g >= 3)) {
    if (dupRate > 0) warnOnce(ModelWarning::kFiniteDuplicationRate);
    return;
  }
  std::vector<int> lost;
  std::vector<int> sources;
  for (int i = no_ess + 1; i < g; ++i) {
    if (isLost(i)) {
      lost.push_back(i);
      if (no_ess > 0) sources.push_back(GEssRng() + 1);
    }
  }
  if (lost.empty()) return;
  if (no_ess <= 0) {
    // Without essential genes there is nothing to copy from: the lost genes stay lost.
    warnOnce(ModelWarning::kNoEssentialGenes);
    return;
  }

  // Under the step landscape an essential gene far below the edge has escaped the push-back:
  // refused before anything changes.
  if (getFitTypeRow().pushesBackEssentialGenes) {
    const double stabilityThreshold = duplicationEdge - 3.5;
    forEachLive([&](const Lineage& h) {
      for (int source : sources)
        if (valueOf(h, source) < stabilityThreshold)
          throw ModelError(
              "Error in WrightFisherTraitsHap::applyDuplication(): Duplication from essential "
              "gene went wrong: The essential genes was instable.");
    });
  }

  noDuplications += static_cast<int>(lost.size()) * N;
  materializeAll();
  for (Lineage& h : entries) {
    if (h.count == 0) continue;
    for (std::size_t p = 0; p < lost.size(); ++p) {
      const double oldValue = valueOf(h, lost[p]);
      const double newValue = valueOf(h, sources[p]);
      setValue(h, lost[p], newValue);
      updateFitnessAfterChange(h, oldValue, newValue - oldValue, lost[p]);
    }
  }
  checkStep();
}
