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
  long s1, s2;
  const auto A = findIndividual(NRng(), &s1);
  const auto B = findIndividual(NRng(), &s2);
  if (s1 == s2) return;  // both individuals belong to one entry: nothing to exchange

  Haplotype a = *A;
  a.count = 1;
  Haplotype b = *B;
  b.count = 1;
  for (int i = 0; i < g && i <= k; ++i) {
    const std::size_t t = static_cast<std::size_t>(i);
    a.phenotypes.at(t) = B->phenotypes.at(t);
    b.phenotypes.at(t) = A->phenotypes.at(t);
  }
  if (optimumMode == 0) {
    a.fitness = fitnessFunc(a.phenotypes);
    b.fitness = fitnessFunc(b.phenotypes);
  }

  // Each recombinant takes its parent's place in the list.
  A->count -= 1;
  haplotypes.insert(A, std::move(a));
  if (A->count == 0) haplotypes.erase(A);
  B->count -= 1;
  haplotypes.insert(B, std::move(b));
  if (B->count == 0) haplotypes.erase(B);
}
