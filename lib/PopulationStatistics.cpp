// Population statistics: every entry weighs as many individuals as its count; means divide by
// N, variances are sample variances with N - 1. Sums run over the entries in list order.
#include <string>
#include <vector>

#include "WrightFisherTraitsHap.hpp"

namespace {

// S1 = sum count*q and S2 = sum count*q*q, in list order.
struct WeightedSums {
  double S1 = 0.0;
  double S2 = 0.0;
  void add(std::uint32_t count, double q) {
    S1 = S1 + (double)count * q;
    S2 = S2 + (double)count * q * q;
  }
  double mean(int N) const { return S1 / N; }
  double variance(int N) const { return (S2 - S1 * S1 / N) / (double)(N - 1); }
};

std::vector<double> meansOf(const std::vector<double>& S1, int N) {
  std::vector<double> result(S1.size());
  for (std::size_t j = 0; j < S1.size(); ++j) result[j] = WeightedSums{S1[j], 0.0}.mean(N);
  return result;
}

std::vector<double> variancesOf(const std::vector<double>& S1, const std::vector<double>& S2,
                                int N) {
  std::vector<double> result(S1.size());
  for (std::size_t j = 0; j < S1.size(); ++j) result[j] = WeightedSums{S1[j], S2[j]}.variance(N);
  return result;
}

}  // namespace

double WrightFisherTraitsHap::getMeanPhenotype(int i) {
  WeightedSums sums;
  forEachLive([&](const Lineage& h) { sums.add(h.count, valueOf(h, i)); });
  return sums.mean(N);
}

double WrightFisherTraitsHap::getVarPhenotype(int i) {
  WeightedSums sums;
  forEachLive([&](const Lineage& h) { sums.add(h.count, valueOf(h, i)); });
  return sums.variance(N);
}

double WrightFisherTraitsHap::getMinPhenotype(int i) {
  double m = Lkappa1(i);
  forEachLive([&](const Lineage& h) {
    const double x = valueOf(h, i);
    if (x < m) m = x;
  });
  return m;
}

double WrightFisherTraitsHap::getMaxPhenotype(int i) {
  double m = 0.0;
  forEachLive([&](const Lineage& h) {
    const double x = valueOf(h, i);
    if (x > m) m = x;
  });
  return m;
}

// The per-trait families walk the population once, each trait's sums still accumulating in
// list order. `quantity(value, trait)` is the summed quantity.
template <class Quantity>
void WrightFisherTraitsHap::perTraitSums(std::vector<double>& S1, std::vector<double>& S2,
                                         Quantity quantity) {
  S1.assign(static_cast<std::size_t>(g), 0.0);
  S2.assign(static_cast<std::size_t>(g), 0.0);
  materializeAll();
  forEachLive([&](const Lineage& h) {
    const double c = (double)h.count;
    genomes.forEachValue(h.genome, [&](int j, double x) {
      const double q = quantity(x, j);
      S1[j] = S1[j] + c * q;
      S2[j] = S2[j] + c * q * q;
    });
  });
}

std::vector<double> WrightFisherTraitsHap::getMeanPhenotypes() {
  std::vector<double> S1, S2;
  perTraitSums(S1, S2, [](double x, int) { return x; });
  return meansOf(S1, N);
}

std::vector<double> WrightFisherTraitsHap::getVarPhenotypes() {
  std::vector<double> S1, S2;
  perTraitSums(S1, S2, [](double x, int) { return x; });
  return variancesOf(S1, S2, N);
}

std::vector<double> WrightFisherTraitsHap::getMeanFitnessPhenotypes() {
  std::vector<double> S1, S2;
  perTraitSums(S1, S2, [this](double x, int j) { return fitnessFuncTrait(x, j); });
  return meansOf(S1, N);
}

std::vector<double> WrightFisherTraitsHap::getVarFitnessPhenotypes() {
  std::vector<double> S1, S2;
  perTraitSums(S1, S2, [this](double x, int j) { return fitnessFuncTrait(x, j); });
  return variancesOf(S1, S2, N);
}

double WrightFisherTraitsHap::getMeanFitness() {
  WeightedSums sums;
  forEachLive([&](const Lineage& h) { sums.add(h.count, currentFitness(h)); });
  return sums.mean(N);
}

double WrightFisherTraitsHap::getVarFitness() {
  WeightedSums sums;
  forEachLive([&](const Lineage& h) { sums.add(h.count, currentFitness(h)); });
  return sums.variance(N);
}

std::vector<double> WrightFisherTraitsHap::getEstars() {
  std::vector<double> result;
  for (int i = 0; i < g; ++i) result.push_back(get_Estar(i));
  return result;
}

bool WrightFisherTraitsHap::lostAt(double x, int i) const {
  // Lost in a haplotype: the contribution has fallen below half the gene's strength.
  const double f = fitnessFuncTrait(x, i);
  const double s = getSelection(i);
  return f < -s / 2;
}

bool WrightFisherTraitsHap::checkIfLost(Haplotype h, int i) {
  return lostAt(h.phenotypes.at(static_cast<std::size_t>(i)), i);
}

int WrightFisherTraitsHap::getNoPerfectlyAdaptedPhenotypes() {
  int total = 0;
  forEachLive([&](const Lineage& h) {
    bool anyLost = false;
    for (int i = 0; i < g && !anyLost; ++i) anyLost = lostAt(valueOf(h, i), i);
    if (!anyLost) total += h.count;
  });
  return total;
}

std::vector<int> WrightFisherTraitsHap::getNoFittestPhenotypes() {
  int total = 0;
  int fewest = g;
  std::vector<int> lostCounts;
  std::string marks;  // "lost" for every lost gene of every entry
  forEachLive([&](const Lineage& h) {
    int n = 0;
    for (int i = 0; i < g; ++i) {
      if (lostAt(valueOf(h, i), i)) {
        marks += "lost";
        ++n;
      }
    }
    lostCounts.push_back(n);
    if (n < fewest) fewest = n;
  });
  if (!marks.empty()) writeWarning(marks);
  std::size_t k = 0;
  forEachLive([&](const Lineage& h) {
    if (lostCounts[k++] == fewest) total += h.count;
  });
  return {total, fewest};
}
