/*
 * Builds models from a parameter record and lays out populations by hand: entries start with
 * fitness 0, and layOut scores them with the receiving model before handing them over.
 */
#include "test_support.hpp"

std::unique_ptr<WrightFisherTraitsHap> buildModel(const ModelParameters& s) {
  return std::make_unique<WrightFisherTraitsHap>(s.N, s.g, s.L, s.mu, s.rho, s.c, s.w, s.EstarBar,
                                                 s.v, s.VarEstar, s.EffectDist, s.fit_type, s.seed);
}

Haplotype entry(std::vector<double> phenotypes, std::uint32_t count) {
  Haplotype h;
  h.phenotypes = std::move(phenotypes);
  h.count = count;
  h.fitness = 0.0;
  return h;
}

// The entries are taken by value, so filling in fitness leaves the caller's vector unchanged.
void layOut(WrightFisherTraitsHap& model, std::vector<Haplotype> entries) {
  for (Haplotype& h : entries) h.fitness = model.fitnessFunc(h.phenotypes);
  model.setHaplotypes(entries);
}

std::vector<std::uint32_t> countsOf(const WrightFisherTraitsHap& model) {
  std::vector<std::uint32_t> counts;
  for (const Haplotype& h : model.getHaplotypes()) counts.push_back(h.count);
  return counts;
}
