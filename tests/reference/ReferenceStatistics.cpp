// Statistics of the reference population: every entry weighs as many individuals as its count;
// means divide by N, variances are sample variances with N - 1. Per trait, one walk of the
// list.
#include <string>

#include "ReferenceModel.hpp"

namespace reference {

namespace {

// Accumulates S1 = sum count*q and S2 = sum count*q*q in list order.
struct WeightedSums {
  double S1 = 0.0;
  double S2 = 0.0;
  void add(std::uint32_t count, double q) {
    // Sums run in list order and count * q * q groups as (count * q) * q. The results are compared
    // bit for bit, so regrouping the product or reordering the walk could change the last digits.
    S1 = S1 + (double)count * q;
    S2 = S2 + (double)count * q * q;
  }
  double mean(int N) const { return S1 / N; }
  // Two individuals at 1 and two at 3 give S1 = 8, S2 = 20 and, with N = 4, (20 - 16) / 3 = 1.33.
  // N = 1 would divide by zero.
  double variance(int N) const { return (S2 - S1 * S1 / N) / (double)(N - 1); }
};

}  // namespace

double WrightFisherTraitsHap::getMeanPhenotype(int i) {
  WeightedSums sums;
  for (const Haplotype& h : haplotypes) sums.add(h.count, h.phenotypes.at(i));
  return sums.mean(N);
}

double WrightFisherTraitsHap::getVarPhenotype(int i) {
  WeightedSums sums;
  for (const Haplotype& h : haplotypes) sums.add(h.count, h.phenotypes.at(i));
  return sums.variance(N);
}

double WrightFisherTraitsHap::getMinPhenotype(int i) {
  // Lkappa1(i) caps the result: if every entry lies above it, the cap is returned instead of the
  // true minimum.
  double m = Lkappa1(i);
  for (const Haplotype& h : haplotypes)
    if (h.phenotypes.at(i) < m) m = h.phenotypes.at(i);
  return m;
}

double WrightFisherTraitsHap::getMaxPhenotype(int i) {
  // Starting at 0 means a trait that is negative in every entry reports 0. applyDuplications()
  // compares this maximum with the edge to decide whether a gene is lost.
  double m = 0.0;
  for (const Haplotype& h : haplotypes)
    if (h.phenotypes.at(i) > m) m = h.phenotypes.at(i);
  return m;
}

std::vector<double> WrightFisherTraitsHap::getMeanPhenotypes() {
  std::vector<double> result;
  for (int i = 0; i < g; ++i) result.push_back(getMeanPhenotype(i));
  return result;
}

std::vector<double> WrightFisherTraitsHap::getVarPhenotypes() {
  std::vector<double> result;
  for (int i = 0; i < g; ++i) result.push_back(getVarPhenotype(i));
  return result;
}

// Contributions are recomputed from the trait values, so the stored fitness plays no part, whether
// optima are fixed or moving.
std::vector<double> WrightFisherTraitsHap::getMeanFitnessPhenotypes() {
  std::vector<double> result;
  for (int i = 0; i < g; ++i) {
    WeightedSums sums;
    for (const Haplotype& h : haplotypes)
      sums.add(h.count, fitnessFuncTrait(h.phenotypes.at(i), i));
    result.push_back(sums.mean(N));
  }
  return result;
}

std::vector<double> WrightFisherTraitsHap::getVarFitnessPhenotypes() {
  std::vector<double> result;
  for (int i = 0; i < g; ++i) {
    WeightedSums sums;
    for (const Haplotype& h : haplotypes)
      sums.add(h.count, fitnessFuncTrait(h.phenotypes.at(i), i));
    result.push_back(sums.variance(N));
  }
  return result;
}

// reproduce() takes this as the reference point of its weights, and both read fitness through
// currentFitness(), so they agree while optima move.
double WrightFisherTraitsHap::getMeanFitness() {
  WeightedSums sums;
  for (const Haplotype& h : haplotypes) sums.add(h.count, currentFitness(h));
  return sums.mean(N);
}

double WrightFisherTraitsHap::getVarFitness() {
  WeightedSums sums;
  for (const Haplotype& h : haplotypes) sums.add(h.count, currentFitness(h));
  return sums.variance(N);
}

std::vector<double> WrightFisherTraitsHap::getEstars() {
  std::vector<double> result;
  for (int i = 0; i < g; ++i) result.push_back(get_Estar(i));
  return result;
}

namespace {

// Lost in a haplotype: the contribution has fallen below half the gene's strength.
bool lostIn(const WrightFisherTraits& model, const Haplotype& h, int i) {
  const double f = model.fitnessFuncTrait(h.phenotypes.at(i), i);
  const double s = model.getSelection(i);
  // The comparison is strict: with s = 4 a contribution of -2 still counts as kept, -2.1 as lost.
  return f < -s / 2;
}

}  // namespace

bool WrightFisherTraitsHap::checkIfLost(Haplotype h, int i) {
  return lostIn(*this, h, i);
}

int WrightFisherTraitsHap::getNoPerfectlyAdaptedPhenotypes() {
  int total = 0;
  for (const Haplotype& h : haplotypes) {
    bool anyLost = false;
    for (int i = 0; i < g && !anyLost; ++i) anyLost = lostIn(*this, h, i);
    // One lost trait rules out the whole entry; otherwise all its individuals count, not just the
    // entry.
    if (!anyLost) total += h.count;
  }
  return total;
}

// Returns the number of individuals with the fewest lost traits, then that fewest number. Entries
// of 5, 3 and 2 individuals with 0, 1 and 0 lost traits give {7, 0}.
std::vector<int> WrightFisherTraitsHap::getNoFittestPhenotypes() {
  int total = 0;
  int fewest = g;
  std::vector<int> lostCounts;
  std::string marks;
  for (const Haplotype& h : haplotypes) {
    int n = 0;
    for (int i = 0; i < g; ++i) {
      if (lostIn(*this, h, i)) {
        // One mark per lost trait and entry, whatever the entry's count; the marks go out as a
        // single string after the walk.
        marks += "lost";
        ++n;
      }
    }
    lostCounts.push_back(n);
    if (n < fewest) fewest = n;
  }
  if (!marks.empty()) writeWarning(marks);
  std::size_t k = 0;
  // The minimum is known only after the first walk, so a second one is needed; k keeps lostCounts
  // in step with the list.
  for (const Haplotype& h : haplotypes) {
    if (lostCounts[k] == fewest) total += h.count;
    ++k;
  }
  return {total, fewest};
}

}  // namespace reference
