// Population statistics: every entry weighs as many individuals as its count; means divide by
// N, variances are sample variances with N - 1. Sums run over the entries in list order.
#include <cstring>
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

// The per-trait families: a mean and a variance family share one walk over the population
// (the sums of both are kept until the population or a landscape changes), each trait's sums
// still accumulating in list order.
const WrightFisherTraitsHap::TraitSums& WrightFisherTraitsHap::valueSums() {
  if (traitValueSums.edits == populationEdits) return traitValueSums;
  materializeAll();
  std::vector<double>& S1 = traitValueSums.S1;
  std::vector<double>& S2 = traitValueSums.S2;
  S1.assign(static_cast<std::size_t>(g), 0.0);
  S2.assign(static_cast<std::size_t>(g), 0.0);
  forEachLive([&](const Lineage& h) {
    const double c = (double)h.count;
    forEachBlock(h.genome, [&](int j, const auto* values, int n) {
      double* s1 = S1.data() + j;
      double* s2 = S2.data() + j;
      for (int v = 0; v < n; ++v) {
        const double q = static_cast<double>(values[v]);
        s1[v] = s1[v] + c * q;
        s2[v] = s2[v] + c * q * q;
      }
    });
  });
  traitValueSums.edits = populationEdits;
  return traitValueSums;
}

namespace {

bool sameLandscape(const TraitLandscape& a, const TraitLandscape& b) {
  return std::memcmp(&a.sigma, &b.sigma, sizeof a.sigma) == 0 &&
         std::memcmp(&a.Estar, &b.Estar, sizeof a.Estar) == 0 && a.type == b.type;
}

}  // namespace

const WrightFisherTraitsHap::TraitSums& WrightFisherTraitsHap::fitnessSums() {
  if (traitFitnessSums.edits == populationEdits &&
      traitFitnessSums.landscapeEdits == landscapeEdits)
    return traitFitnessSums;
  // Scoring each trait once warns as scoring it for every entry would.
  if (scoringMayWarn())
    for (int j = 0; j < g; ++j) landscapeOf(j);
  materializeAll();
  std::vector<double>& S1 = traitFitnessSums.S1;
  std::vector<double>& S2 = traitFitnessSums.S2;
  S1.assign(static_cast<std::size_t>(g), 0.0);
  S2.assign(static_cast<std::size_t>(g), 0.0);

  // A byte takes one of 256 values: where few landscapes serve all traits (runs of traits with
  // one landscape), a table of each one's contributions replaces evaluating it again and again.
  constexpr std::size_t kMaxTables = 16;
  std::size_t runs = g > 0 ? 1 : 0;
  for (int j = 1; j < g; ++j) runs += !sameLandscape(landscapeAt(j), landscapeAt(j - 1));
  if (genomes.holdsBytes() && runs <= kMaxTables) {
    fitnessTables.resize(runs * 256);
    tableOf.resize(static_cast<std::size_t>(g));
    std::size_t t = 0;
    for (int j = 0; j < g; ++j) {
      const bool newRun = j == 0 || !sameLandscape(landscapeAt(j), landscapeAt(j - 1));
      if (j > 0 && newRun) ++t;
      if (newRun)
        for (int x = 0; x < 256; ++x)
          fitnessTables[t * 256 + x] = landscapeAt(j).fitness((double)x);
      tableOf[j] = static_cast<std::uint8_t>(t);
    }
    const double* tables = fitnessTables.data();
    forEachLive([&](const Lineage& h) {
      const double c = (double)h.count;
      int j = 0;
      for (int b = 0; b < genomes.blockCount(); ++b) {
        const unsigned char* values = genomes.byteBlock(h.genome, b);
        const int n = genomes.blockLength(b);
        for (int v = 0; v < n; ++v, ++j) {
          const double q = tables[tableOf[j] * 256 + values[v]];
          S1[j] = S1[j] + c * q;
          S2[j] = S2[j] + c * q * q;
        }
      }
    });
  } else {
    forEachLive([&](const Lineage& h) {
      const double c = (double)h.count;
      genomes.forEachValue(h.genome, [&](int j, double x) {
        const double q = landscapeAt(j).fitness(x);
        S1[j] = S1[j] + c * q;
        S2[j] = S2[j] + c * q * q;
      });
    });
  }
  traitFitnessSums.edits = populationEdits;
  traitFitnessSums.landscapeEdits = landscapeEdits;
  return traitFitnessSums;
}

std::vector<double> WrightFisherTraitsHap::getMeanPhenotypes() {
  return meansOf(valueSums().S1, N);
}

std::vector<double> WrightFisherTraitsHap::getVarPhenotypes() {
  const TraitSums& sums = valueSums();
  return variancesOf(sums.S1, sums.S2, N);
}

std::vector<double> WrightFisherTraitsHap::getMeanFitnessPhenotypes() {
  return meansOf(fitnessSums().S1, N);
}

std::vector<double> WrightFisherTraitsHap::getVarFitnessPhenotypes() {
  const TraitSums& sums = fitnessSums();
  return variancesOf(sums.S1, sums.S2, N);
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
