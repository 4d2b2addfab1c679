// Recombination: two individuals exchange the leading block of their traits.
//
// Each recombinant goes in just before its parent, so for the events of a generation the
// entries are held in a linked list, walked from the front as individuals are numbered in list
// order, and put back into the vector afterwards.
#include <iterator>
#include <list>
#include <vector>

#include "ProcessExit.hpp"
#include "WrightFisherTraitsHap.hpp"

namespace {

using LineageList = std::list<WrightFisherTraitsHap::Lineage>;

// The entries that hold individuals, in list order (mutation leaves emptied entries behind
// until reproduction; leaving them out shortens every walk).
LineageList livingEntries(const std::vector<WrightFisherTraitsHap::Lineage>& haplotypes) {
  LineageList entries;
  for (const WrightFisherTraitsHap::Lineage& h : haplotypes)
    if (h.count > 0) entries.push_back(h);
  return entries;
}

// The entry holding individual r.
LineageList::iterator holderOf(LineageList& entries, int r) {
  long sum = 0;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    sum += it->count;
    if (r < sum) return it;
  }
  return entries.end();
}

}  // namespace

void WrightFisherTraitsHap::applyRecombinations() {
  if (rho == -1.0)
    exitWithError(
        "Error in WrightFisherTraitsHap::applyRecombinations(): rho = -1 has no recombination "
        "mode (assertion rho != -1.0 failed)\n");
  const int n = recombinationGen();
  if (n == 0) return;
  LineageList entries = livingEntries(haplotypes);
  for (int event = 0; event < n; ++event) {
    const int k = GRng();
    recombineIn(entries, k);
  }
  haplotypes.assign(entries.begin(), entries.end());
  stale = true;
  dropEmptied();
}

void WrightFisherTraitsHap::recombine(int k) {
  LineageList entries = livingEntries(haplotypes);
  recombineIn(entries, k);
  haplotypes.assign(entries.begin(), entries.end());
  stale = true;
  dropEmptied();
}

void WrightFisherTraitsHap::recombineIn(LineageList& entries, int k) {
  const auto A = holderOf(entries, NRng());
  const auto B = holderOf(entries, NRng());
  if (A == B) return;  // both individuals belong to one entry: nothing to exchange
  materialize(*A);
  materialize(*B);

  Lineage a{genomes.copy(A->genome), 1, A->fitness, kNoChange};
  Lineage b{genomes.copy(B->genome), 1, B->fitness, kNoChange};
  for (int i = 0; i < g && i <= k; ++i) {
    genomes.set(a.genome, i, genomes.get(B->genome, i));
    genomes.set(b.genome, i, genomes.get(A->genome, i));
  }
  if (optimumMode == 0) {
    a.fitness = fitnessOf(a);
    b.fitness = fitnessOf(b);
  }

  // Each recombinant takes its parent's place in the list: just before it, or where it stood
  // if this was its last individual.
  A->count -= 1;
  entries.insert(A, a);
  if (A->count == 0) entries.erase(A);
  B->count -= 1;
  entries.insert(B, b);
  if (B->count == 0) entries.erase(B);
}
