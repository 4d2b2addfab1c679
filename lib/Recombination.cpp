// Recombination: two individuals exchange the leading block of their traits.
//
// Each recombinant goes in just before its parent, so for the events of a generation the
// entries are held in a linked list, walked from the front as individuals are numbered in list
// order, and put back into the vector afterwards.
#include <list>
#include <vector>

#include "WrightFisherTraitsHap.hpp"

namespace {

using LineageList = std::list<WrightFisherTraitsHap::Lineage>;

// The entries that hold individuals, in list order (mutation leaves emptied entries behind
// until reproduction; leaving them out shortens every walk).
LineageList livingEntries(const std::vector<WrightFisherTraitsHap::Lineage>& entries) {
  LineageList linked;
  for (const WrightFisherTraitsHap::Lineage& h : entries)
    if (h.count > 0) linked.push_back(h);
  return linked;
}

// The entry holding individual r.
LineageList::iterator holderOf(LineageList& linked, int r) {
  long sum = 0;
  for (auto it = linked.begin(); it != linked.end(); ++it) {
    sum += it->count;
    if (r < sum) return it;
  }
  return linked.end();
}

}  // namespace

void WrightFisherTraitsHap::applyRecombinations() {
  if (rho == -1.0)
    throw ModelError(
        "Error in WrightFisherTraitsHap::applyRecombinations(): rho = -1 has no recombination "
        "mode (assertion rho != -1.0 failed)\n");
  const int n = recombinationGen();
  if (n > 0) {
    LineageList linked = livingEntries(entries);
    for (int event = 0; event < n; ++event) {
      const int k = GRng();
      recombineIn(linked, k);
    }
    entries.assign(linked.begin(), linked.end());
    stale = true;
    dropEmptied();
  }
  checkStep();
}

void WrightFisherTraitsHap::recombine(int k) {
  LineageList linked = livingEntries(entries);
  recombineIn(linked, k);
  entries.assign(linked.begin(), linked.end());
  stale = true;
  dropEmptied();
  checkStep();
}

void WrightFisherTraitsHap::recombineIn(LineageList& linked, int k) {
  edited();
  const auto A = holderOf(linked, NRng());
  const auto B = holderOf(linked, NRng());
  if (A == B) return;  // both individuals belong to one entry: nothing to exchange
  materialize(*A);
  materialize(*B);

  Lineage a{genomes.copy(A->genome), A->fitness, 1, kNoChange};
  Lineage b{genomes.copy(B->genome), B->fitness, 1, kNoChange};
  for (int i = 0; i < g && i <= k; ++i) {
    genomes.set(a.genome, i, genomes.get(B->genome, i));
    genomes.set(b.genome, i, genomes.get(A->genome, i));
  }
  if (optimumMode == OptimumMode::kFixed) {
    a.fitness = fitnessOf(a);
    b.fitness = fitnessOf(b);
  }

  // Each recombinant takes its parent's place in the list: just before it, or where it stood
  // if this was its last individual.
  A->count -= 1;
  linked.insert(A, a);
  if (A->count == 0) {
    --genomes.users(A->genome);
    linked.erase(A);
  }
  B->count -= 1;
  linked.insert(B, b);
  if (B->count == 0) {
    --genomes.users(B->genome);
    linked.erase(B);
  }
}
