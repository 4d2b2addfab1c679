/*
 * Combines the averaged sums of several populations of one point into a mean and a standard error
 * for each record column, and derives distinct seeds for such populations. The column tables drive
 * the work: each column is evaluated on every replicate first, and only those values are averaged.
 * The results use the layout of the error records, so the existing record writers can print them.
 */
#include "replicate_means.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "splitmix.hpp"

namespace {

// The mean of the values and the standard error of that mean (NaN for a single value).
void meanAndError(const std::vector<double>& x, double& mean, double& error) {
  // For the values 1 and 3 the mean is 2, the squares add up to 2 and the error is sqrt(2 / 1 / 2)
  // = 1.
  const double R = static_cast<double>(x.size());
  double sum = 0.0;
  for (double v : x) sum += v;
  mean = sum / R;
  if (x.size() < 2) {
    error = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  double squares = 0.0;
  for (double v : x) squares += (v - mean) * (v - mean);
  error = std::sqrt(squares / (R - 1.0) / R);
}

}  // namespace

ReplicateMeans replicateMeans(const std::vector<const PointSums*>& replicates) {
  ReplicateMeans m;
  // The list must not be empty, and all replicates need as many traits as the first, whose count
  // sets the loops below.
  const PointSums& first = *replicates.front();
  const std::vector<DataColumn>& dataCols = dataColumns();
  const std::vector<StatColumn>& statCols = statColumns();
  const std::size_t G = first.Gamma.size();
  m.means.batches = m.errors.batches = replicates.size();
  std::vector<double> values(replicates.size());
  m.means.data.resize(dataCols.size());
  m.errors.data.resize(dataCols.size());
  for (std::size_t c = 0; c < dataCols.size(); ++c) {
    // A variance column is thus the mean of the variances within the replicates, not a variance of
    // the pooled measurements. A NaN in one replicate, such as MeanSb without beneficial
    // mutations, makes the column's mean and error NaN.
    for (std::size_t r = 0; r < replicates.size(); ++r)
      values[r] = dataCols[c].value(*replicates[r]);
    if (std::strcmp(dataCols[c].name, "CPUTimeSec") == 0) {
      m.means.data[c] = 0.0;  // the sum: what the point cost
      for (double v : values) m.means.data[c] += v;
      m.errors.data[c] = 0.0;
      continue;
    }
    meanAndError(values, m.means.data[c], m.errors.data[c]);
  }
  m.means.stat.assign(G, std::vector<double>(statCols.size()));
  m.errors.stat.assign(G, std::vector<double>(statCols.size()));
  for (std::size_t t = 0; t < G; ++t)
    for (std::size_t c = 0; c < statCols.size(); ++c) {
      // Copied rather than averaged, so that its error is 0 even for a single replicate, where
      // meanAndError would give NaN.
      if (std::strcmp(statCols[c].name, "c_i") == 0) {
        m.means.stat[t][c] = first.c_i[t];
        m.errors.stat[t][c] = 0.0;
        continue;
      }
      for (std::size_t r = 0; r < replicates.size(); ++r)
        values[r] = statCols[c].value(*replicates[r], t);
      meanAndError(values, m.means.stat[t][c], m.errors.stat[t][c]);
    }
  return m;
}

std::vector<std::uint64_t> replicateSeeds(std::uint64_t seed, int R) {
  const std::uint64_t low = 0xffffffffULL;
  // The given seed is kept in full, but only its low half is marked as used, since later seeds are
  // compared by that half.
  std::vector<std::uint64_t> seeds{seed};
  std::set<std::uint64_t> used{seed & low};
  // Hashing before r is added keeps neighbouring seeds apart: with plain sums, seed 7 at r = 2 and
  // seed 8 at r = 1 would both give 9.
  const std::uint64_t x = splitmix64(seed);
  for (int r = 1; r < R; ++r) {
    // Each value depends only on the ones before it, so asking for more replicates leaves the
    // earlier seeds unchanged.
    std::uint64_t next = splitmix64(x + static_cast<std::uint64_t>(r)) & low;
    while (!used.insert(next).second) next = splitmix64(next) & low;
    seeds.push_back(next);
  }
  return seeds;
}

// The error records have the layout of the data record and the stat block, value for value:
// their writers serve the means too.
std::string meanDataRecord(double param1, double param2, int g_ess, const ReplicateMeans& m) {
  return dataErrorRecord(param1, param2, g_ess, m.means);
}

std::string meanStatBlock(double param1, double param2, int g_ess, const PointSums& first,
                          const ReplicateMeans& m) {
  return statErrorBlock(param1, param2, g_ess, first, m.means);
}
