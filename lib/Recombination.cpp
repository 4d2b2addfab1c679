// Recombination: two individuals exchange the leading block of their traits.
#include "ProcessExit.hpp"
#include "WrightFisherTraitsHap.hpp"

void WrightFisherTraitsHap::applyRecombinations() {
  if (rho == -1.0)
    exitWithError(
        "Error in WrightFisherTraitsHap::applyRecombinations(): rho = -1 has no recombination "
        "mode (assertion rho != -1.0 failed)\n");
  const int n = recombinationGen();
  for (int event = 0; event < n; ++event) {
    const int k = GRng();
    recombine(k);
  }
}

void WrightFisherTraitsHap::recombine(int k) {
  const std::size_t A = findIndividual(NRng());
  const std::size_t B = findIndividual(NRng());
  if (A == B) return;  // both individuals belong to one entry: nothing to exchange
  materialize(haplotypes[A]);
  materialize(haplotypes[B]);

  Lineage a{genomes.copy(haplotypes[A].genome), 1, haplotypes[A].fitness, 0, 0};
  Lineage b{genomes.copy(haplotypes[B].genome), 1, haplotypes[B].fitness, 0, 0};
  for (int i = 0; i < g && i <= k; ++i) {
    genomes.set(a.genome, i, genomes.get(haplotypes[B].genome, i));
    genomes.set(b.genome, i, genomes.get(haplotypes[A].genome, i));
  }
  if (optimumMode == 0) {
    a.fitness = fitnessOf(a);
    b.fitness = fitnessOf(b);
  }

  // Each recombinant takes its parent's place in the list: it goes in just before its parent,
  // which stays behind as a gap if this was its last individual.
  takeOne(A);
  takeOne(B);
  const std::size_t first = A < B ? A : B, second = A < B ? B : A;
  const Lineage& atFirst = A < B ? a : b;
  const Lineage& atSecond = A < B ? b : a;
  haplotypes.insert(haplotypes.begin() + second, atSecond);
  haplotypes.insert(haplotypes.begin() + first, atFirst);
  liveEntries += 2;
  index.rebuild(haplotypes);
}
