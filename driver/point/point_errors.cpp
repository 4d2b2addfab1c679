#include "point_errors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <sstream>

#include "series_analysis.hpp"

namespace {

// The blocks of a trait's terms (traitTerms) whose terms a column combines: the mean
// phenotype, the phenotype variance and the mean fitness each with its square, then the fitness
// variance with its square and the terms that follow the distance to the optimum, with the
// distance and its square.
constexpr std::array<std::size_t, 4> kTraitBlocks = {2, 2, 2, 6};
constexpr std::size_t termsIn(const std::array<std::size_t, 4>& blocks) {
  std::size_t terms = 0;
  for (std::size_t b : blocks) terms += b;
  return terms;
}
static_assert(termsIn(kTraitBlocks) == kTermsPerTrait, "the blocks hold every term of a trait");
// The slow series of a trait that a column's regression takes: its distance and squared distance
// to the optimum.
const std::vector<std::size_t> kTraitSlowTerms = {8, 9};

// The scalars' terms: scalarTerms, then F and Gamma of traits 1 and 2 (the covariances' means),
// then three slow series of the selected traits that no column averages: their mean distance to
// the optimum, its absolute value, and the mean of distance times phenotype (mutation's pull
// towards L / 2 weighs the distance so).
constexpr std::size_t kDataTerms = kScalarTerms + 4 + 3;
// The slow series of the scalars that a column's regression takes: the log-fitness (the third
// scalar term, after the two covariance products), and the three series of the selected traits.
const std::vector<std::size_t> kDataSlowTerms = {2, kScalarTerms + 4, kScalarTerms + 5,
                                                 kScalarTerms + 6};

void dataTerms(const Measurement& m, bool covariances, double* out) {
  scalarTerms(m, covariances, out);
  double* more = out + kScalarTerms;
  more[0] = covariances ? m.meanFitnessPhenotypes[1] : 0.0;
  more[1] = covariances ? m.meanFitnessPhenotypes[2] : 0.0;
  more[2] = covariances ? m.meanPhenotypes[1] : 0.0;
  more[3] = covariances ? m.meanPhenotypes[2] : 0.0;
  double distance = 0.0, absolute = 0.0, weighted = 0.0;
  const std::size_t G = m.meanPhenotypes.size();
  for (std::size_t t = 1; t < G; ++t) {
    const double d = m.meanPhenotypes[t] - m.optima[t];
    distance += d;
    absolute += std::fabs(d);
    weighted += d * m.meanPhenotypes[t];
  }
  const double selected = G > 1 ? static_cast<double>(G - 1) : 1.0;
  more[4] = distance / selected;
  more[5] = absolute / selected;
  more[6] = weighted / selected;
}

// A column's series: its variance, its long-run variance, and the integrated autocorrelation
// time in measurements that decides whether batches are short (for a series fitted in parts, the
// longest of the series' and its parts' own).
struct ColumnSeries {
  double variance = 0.0, longRun = 0.0;
  double integratedTime = 0.0;
};

// The larger of `error` and the series' own error over `values` values, where a batch spans
// fewer than kShortBatch of its integrated autocorrelation times.
void widenWhereShort(double& error, const ColumnSeries& series, unsigned long batchSize,
                     double values) {
  if (!(series.variance > 0.0) || !std::isfinite(series.longRun)) return;
  if (!(static_cast<double>(batchSize) < BatchedSums::kShortBatch * series.integratedTime)) return;
  const double own = std::sqrt(series.longRun / values);
  if (own > error) error = own;
}

// The derivatives of `value` in each of the averages `means` at them. The columns are
// polynomials of degree at most two in the averages (the ratios MeanSb and SbSq aside), for which
// a central difference is the derivative itself.
template <typename Value>
std::vector<double> gradientAt(std::vector<double> means, const Value& value) {
  std::vector<double> gradient(means.size());
  for (std::size_t k = 0; k < means.size(); ++k) {
    const double mean = means[k], step = 1e-4 * (1.0 + std::fabs(mean));
    means[k] = mean + step;
    const double up = value(means);
    means[k] = mean - step;
    const double down = value(means);
    means[k] = mean;
    gradient[k] = (up - down) / (2.0 * step);
  }
  return gradient;
}

// A trait column's value at the averages of its terms (traitTerms), in the sums of one trait
// `at`.
double traitColumnAt(const StatColumn& column, const std::vector<double>& means, PointSums& at) {
  const std::vector<std::vector<double> PointSums::*>& sums = pointSumsMembers().perTraitSums;
  for (std::size_t k = 0; k < kTermsPerTrait; ++k) (at.*sums[k])[0] = means[k];
  return column.value(at, 0);
}

// A data column's value at the averages of its terms (dataTerms). The sums are those of 2^32
// measurements, so that the counts, whole numbers, still take the small steps of a derivative.
double dataColumnAt(const DataColumn& column, const std::vector<double>& means, bool covariances) {
  const double M = 4294967296.0;
  const PointSumsMembers& members = pointSumsMembers();
  PointSums at(3);
  const double* mean = means.data();
  for (auto member : members.averagedSums) at.*member = *mean++ * M;
  for (auto member : members.keptSums) at.*member = *mean++ * M;
  for (auto member : members.counts) at.*member = std::llround(*mean++ * M);
  at.F[1] = mean[0] * M;
  at.F[2] = mean[1] * M;
  at.Gamma[1] = mean[2] * M;
  at.Gamma[2] = mean[3] * M;
  at.averageOver(4294967296UL, covariances);
  return column.value(at);
}

}  // namespace

unsigned long BatchedSums::batchCount(unsigned long n_measure) {
  return std::min(20UL, n_measure);
}

BatchedSums::BatchedSums(int G, unsigned long n_measure_, bool covariances_)
    : n_measure(n_measure_),
      batchSize(std::max(1UL, n_measure_ / std::max(1UL, batchCount(n_measure_)))),
      covariances(covariances_),
      batches(batchCount(n_measure_), PointSums(G)),
      counts(batchCount(n_measure_), 0),
      neutralBlock(std::max(1UL, (n_measure_ + kMaxNeutralValues - 1) / kMaxNeutralValues)),
      traitMoments(G > 1 ? G - 1 : 0, {kTraitBlocks.begin(), kTraitBlocks.end()}),
      dataMoments(1, {kDataTerms}),
      terms(static_cast<std::size_t>(std::max(G, 0)) * kTermsPerTrait) {
  if (G > 0) neutralBlockSum.assign(kTermsPerTrait, 0.0);
  neutralKept.reserve(n_measure_ / neutralBlock * neutralBlockSum.size());
}

void BatchedSums::add(const Measurement& m) {
  if (batches.empty()) return;
  const std::size_t b = std::min<std::size_t>(m.m / batchSize, batches.size() - 1);
  // The measurement's terms, once, for the batch's sums, the running sums and the neutral
  // trait's kept values.
  const std::size_t G = batches[0].Gamma.size();
  for (std::size_t t = 0; t < G; ++t) {
    traitTerms(m, t, &terms[t * kTermsPerTrait]);
    batches[b].addTraitTerms(t, &terms[t * kTermsPerTrait]);
  }
  double scalars[kDataTerms];
  dataTerms(m, covariances, scalars);
  batches[b].addScalarTerms(scalars);
  ++counts[b];
  dataMoments.add(scalars);
  if (G > 1) traitMoments.add(&terms[kTermsPerTrait]);
  if (neutralBlockSum.empty()) return;
  for (std::size_t k = 0; k < kTermsPerTrait; ++k) neutralBlockSum[k] += terms[k];
  if (++inNeutralBlock < neutralBlock) return;
  for (double& s : neutralBlockSum) {
    neutralKept.push_back(s / static_cast<double>(neutralBlock));
    s = 0.0;
  }
  inNeutralBlock = 0;
}

void BatchedSums::doubleBatches() {
  const std::size_t half = batches.size() / 2;
  for (std::size_t k = 0; k < half; ++k) {
    if (k > 0) {
      batches[k].clear();
      batches[k].addSums(batches[2 * k]);
    }
    batches[k].addSums(batches[2 * k + 1]);
    counts[k] = counts[2 * k] + counts[2 * k + 1];
  }
  for (std::size_t k = half; k < batches.size(); ++k) {
    batches[k].clear();
    counts[k] = 0;
  }
  n_measure *= 2;
  batchSize *= 2;
  // The neutral trait's kept values stay within kMaxNeutralValues as the run grows: neighbours
  // merge into blocks twice as long, and an odd last value goes back into the open block.
  const unsigned long wanted =
      std::max(1UL, (n_measure + kMaxNeutralValues - 1) / kMaxNeutralValues);
  const std::size_t K = neutralBlockSum.size();
  while (neutralBlock < wanted) {
    if (K > 0) {
      const std::size_t kept = neutralKept.size() / K;
      for (std::size_t j = 0; j < kept / 2; ++j)
        for (std::size_t k = 0; k < K; ++k)
          neutralKept[j * K + k] =
              (neutralKept[2 * j * K + k] + neutralKept[(2 * j + 1) * K + k]) / 2.0;
      if (kept % 2 == 1) {
        for (std::size_t k = 0; k < K; ++k)
          neutralBlockSum[k] += neutralKept[(kept - 1) * K + k] * static_cast<double>(neutralBlock);
        inNeutralBlock += neutralBlock;
      }
      neutralKept.resize(kept / 2 * K);
    }
    neutralBlock *= 2;
  }
}

namespace {

// The jackknife error of values computed each without one of the batches.
double jackknifeError(const std::vector<double>& leftOut) {
  const double B = static_cast<double>(leftOut.size());
  if (leftOut.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  double mean = 0.0;
  for (double x : leftOut) mean += x;
  mean /= B;
  double squares = 0.0;
  for (double x : leftOut) squares += (x - mean) * (x - mean);
  return std::sqrt((B - 1.0) / B * squares);
}

}  // namespace

namespace {

// The scalar sums of `s` and the sums of its traits first .. first + count - 1.
PointSums slice(const PointSums& s, std::size_t first, std::size_t count) {
  PointSums part(static_cast<int>(count));
  part.addSums(s, first);
  return part;
}

}  // namespace

PointErrors BatchedSums::errors() const {
  PointErrors e;
  e.batches = batches.size();
  const std::size_t G = batches.empty() ? 0 : batches[0].Gamma.size();
  const std::vector<DataColumn>& dataCols = dataColumns();
  const std::vector<StatColumn>& statCols = statColumns();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  e.data.assign(dataCols.size(), nan);
  e.stat.assign(G, std::vector<double>(statCols.size(), nan));
  for (std::size_t c = 0; c < dataCols.size(); ++c)
    if (std::strcmp(dataCols[c].name, "CPUTimeSec") == 0) e.data[c] = 0.0;
  for (std::size_t t = 0; t < G; ++t)
    for (std::size_t c = 0; c < statCols.size(); ++c)
      if (std::strcmp(statCols[c].name, "c_i") == 0) e.stat[t][c] = 0.0;
  if (batches.size() < 2) return e;

  // The sums of traits first .. first + count - 1 (and the scalars) without batch j, averaged.
  const auto without = [&](std::size_t j, std::size_t first, std::size_t count, bool pairs) {
    PointSums rest(static_cast<int>(count));
    unsigned long measurements = 0;
    for (std::size_t k = 0; k < batches.size(); ++k)
      if (k != j) {
        rest.addSums(slice(batches[k], first, count));
        measurements += counts[k];
      }
    rest.averageOver(measurements, pairs);
    return rest;
  };
  std::vector<double> leftOut(batches.size());
  // The data columns need the scalars and, for the covariances, traits 1 and 2.
  const std::size_t head = std::min<std::size_t>(G, 3);
  std::vector<PointSums> rests;
  for (std::size_t j = 0; j < batches.size(); ++j)
    rests.push_back(without(j, 0, head, covariances && head == 3));
  for (std::size_t c = 0; c < dataCols.size(); ++c) {
    if (std::strcmp(dataCols[c].name, "CPUTimeSec") == 0) continue;
    for (std::size_t j = 0; j < batches.size(); ++j) leftOut[j] = dataCols[c].value(rests[j]);
    e.data[c] = jackknifeError(leftOut);
  }
  // The stat columns a trait at a time, in sums of one trait used again and again, so that no
  // more than the batches is held at once (a point may have 10^5 traits).
  std::vector<std::vector<double>> statLeftOut(statCols.size(), leftOut);
  PointSums rest(1);
  for (std::size_t t = 0; t < G; ++t) {
    for (std::size_t j = 0; j < batches.size(); ++j) {
      rest.clear();
      unsigned long measurements = 0;
      for (std::size_t k = 0; k < batches.size(); ++k)
        if (k != j) {
          rest.addTrait(batches[k], t);
          measurements += counts[k];
        }
      rest.averageOver(measurements, false);
      for (std::size_t c = 0; c < statCols.size(); ++c)
        statLeftOut[c][j] = statCols[c].value(rest, 0);
    }
    for (std::size_t c = 0; c < statCols.size(); ++c)
      if (std::strcmp(statCols[c].name, "c_i") != 0) e.stat[t][c] = jackknifeError(statLeftOut[c]);
  }
  neutralErrors(e);
  autoregressiveErrors(e);
  return e;
}

void BatchedSums::neutralErrors(PointErrors& e) const {
  const std::size_t K = neutralBlockSum.size();
  if (K == 0 || e.stat.empty()) return;
  const std::size_t n = neutralKept.size() / K;
  if (n < 2) return;
  // The averages of the kept values, and the columns of averages displaced from them.
  std::vector<double> mean(K, 0.0);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = 0; k < K; ++k) mean[k] += neutralKept[j * K + k];
  for (double& a : mean) a /= static_cast<double>(n);
  const std::vector<StatColumn>& statCols = statColumns();
  // The trait's mean, the slow series that the slow part of every column follows.
  std::vector<double> gamma(n), residual(n);
  for (std::size_t j = 0; j < n; ++j) gamma[j] = neutralKept[j * K] - mean[0];
  double gammaSquares = 0.0;
  for (double d : gamma) gammaSquares += d * d;
  const double gammaLongRun = longRunVariance(gamma).autoregressive;
  std::vector<double> series(n);
  PointSums at(1);
  for (std::size_t c = 0; c < statCols.size(); ++c) {
    if (std::strcmp(statCols[c].name, "c_i") == 0) continue;
    const std::vector<double> gradient = gradientAt(
        mean, [&](const std::vector<double>& a) { return traitColumnAt(statCols[c], a, at); });
    for (std::size_t j = 0; j < n; ++j) {
      double s = 0.0;
      for (std::size_t k = 0; k < K; ++k)
        if (gradient[k] != 0.0) s += gradient[k] * neutralKept[j * K + k];
      series[j] = s;
    }
    // The series as its regression on the trait's mean plus a residual, each fitted by the
    // autoregression: a column whose slow part rides on fast noise (DLambdaSq, the squared
    // distance times the fast trait variance) has a lag-one correlation that sees only the noise,
    // while its regression on the mean carries the slow part whole.
    double product = 0.0, seriesMean = 0.0;
    for (std::size_t j = 0; j < n; ++j) seriesMean += series[j] / static_cast<double>(n);
    for (std::size_t j = 0; j < n; ++j) product += (series[j] - seriesMean) * gamma[j];
    const double slope = gammaSquares > 0.0 ? product / gammaSquares : 0.0;
    for (std::size_t j = 0; j < n; ++j) residual[j] = series[j] - slope * gamma[j];
    const LongRunVariance spread = longRunVariance(series), rest = longRunVariance(residual);
    const double longRun =
        std::max(spread.autoregressive, slope * slope * gammaLongRun + rest.autoregressive);
    if (!(spread.variance > 0.0)) continue;
    const ColumnSeries column{spread.variance, longRun,
                              static_cast<double>(neutralBlock) * longRun / spread.variance};
    widenWhereShort(e.stat[0][c], column, batchSize, static_cast<double>(n));
  }
}

namespace {

// The long-run variance of the series sum_k a[k] term_k, fitted by the autoregression as it is
// and as its regression on the slow terms of its block plus a residual; the larger is taken. A
// column whose slow part rides on fast noise (a fitness variance, DLambdaSq, the gain of the
// beneficial mutations) has a lag-one correlation that sees only the noise, while its
// regression on the slow terms carries the slow part whole.
// An autoregression's integrated autocorrelation time, long-run over plain variance.
double integratedTimeOf(const LongRunVariance& s) {
  return s.variance > 0.0 ? s.autoregressive / s.variance : 0.0;
}

ColumnSeries withSlowPart(const LaggedMoments& moments, std::size_t copy,
                          const std::vector<double>& a, const std::vector<std::size_t>& slow) {
  const LongRunVariance series = moments.of(copy, a);
  ColumnSeries whole{series.variance, series.autoregressive, integratedTimeOf(series)};
  std::size_t first = 0;
  while (first < a.size() && a[first] == 0.0) ++first;
  if (first == a.size()) return whole;
  std::vector<std::vector<double>> regressors;
  for (std::size_t k : slow)
    if (moments.blockOf(k) == moments.blockOf(first)) {
      regressors.emplace_back(a.size(), 0.0);
      regressors.back()[k] = 1.0;
    }
  if (regressors.empty()) return whole;
  // Least squares: the normal equations solved by elimination, a regressor whose pivot is lost
  // to rounding (nearly collinear with those before it) left out.
  const std::size_t R = regressors.size();
  std::vector<std::vector<double>> normal(R, std::vector<double>(R + 1));
  for (std::size_t i = 0; i < R; ++i) {
    for (std::size_t j = 0; j < R; ++j)
      normal[i][j] = moments.covariance(copy, regressors[i], regressors[j]);
    normal[i][R] = moments.covariance(copy, regressors[i], a);
  }
  std::vector<bool> used(R, false);
  for (std::size_t i = 0; i < R; ++i) {
    const double scale = moments.covariance(copy, regressors[i], regressors[i]);
    if (!(normal[i][i] > 1e-9 * scale)) continue;
    used[i] = true;
    for (std::size_t j = 0; j < R; ++j) {
      if (j == i) continue;
      const double factor = normal[j][i] / normal[i][i];
      for (std::size_t k = i; k <= R; ++k) normal[j][k] -= factor * normal[i][k];
    }
  }
  std::vector<double> beta(R, 0.0);
  bool any = false;
  for (std::size_t i = 0; i < R; ++i)
    if (used[i]) {
      beta[i] = normal[i][R] / normal[i][i];
      any = true;
    }
  if (!any) return whole;
  std::vector<double> fit(a.size(), 0.0), rest = a;
  for (std::size_t r = 0; r < regressors.size(); ++r)
    for (std::size_t k = 0; k < a.size(); ++k) fit[k] += beta[r] * regressors[r][k];
  for (std::size_t k = 0; k < a.size(); ++k) rest[k] -= fit[k];
  // A slow part of small variance barely moves the series' own integrated time, yet batches no
  // longer than its own miss it: the longest of the times decides whether batches are short.
  const LongRunVariance slowPart = moments.of(copy, fit), fastPart = moments.of(copy, rest);
  const double parts = slowPart.autoregressive + fastPart.autoregressive;
  if (!std::isfinite(parts)) return whole;
  whole.longRun = std::max(whole.longRun, parts);
  whole.integratedTime =
      std::max({whole.integratedTime, integratedTimeOf(slowPart), integratedTimeOf(fastPart)});
  return whole;
}

}  // namespace

void BatchedSums::autoregressiveErrors(PointErrors& e) const {
  const double M = static_cast<double>(dataMoments.count());
  const auto widen = [&](double& error, const ColumnSeries& series) {
    widenWhereShort(error, series, batchSize, M);
  };
  if (M < 5.0) return;
  const std::vector<DataColumn>& dataCols = dataColumns();
  std::vector<double> means(kDataTerms);
  for (std::size_t k = 0; k < kDataTerms; ++k) means[k] = dataMoments.mean(0, k);
  for (std::size_t c = 0; c < dataCols.size(); ++c) {
    if (std::strcmp(dataCols[c].name, "CPUTimeSec") == 0 || !std::isfinite(e.data[c])) continue;
    const std::vector<double> gradient = gradientAt(means, [&](const std::vector<double>& at) {
      return dataColumnAt(dataCols[c], at, covariances);
    });
    bool finite = true;
    for (double a : gradient) finite = finite && std::isfinite(a);
    if (finite) widen(e.data[c], withSlowPart(dataMoments, 0, gradient, kDataSlowTerms));
  }
  const std::vector<StatColumn>& statCols = statColumns();
  const std::size_t K = kTermsPerTrait;
  std::vector<double> traitMeans(K);
  PointSums at(1);
  for (std::size_t t = 1; t < e.stat.size(); ++t) {
    for (std::size_t k = 0; k < K; ++k) traitMeans[k] = traitMoments.mean(t - 1, k);
    for (std::size_t c = 0; c < statCols.size(); ++c) {
      if (std::strcmp(statCols[c].name, "c_i") == 0 || !std::isfinite(e.stat[t][c])) continue;
      const std::vector<double> gradient = gradientAt(
          traitMeans,
          [&](const std::vector<double>& a) { return traitColumnAt(statCols[c], a, at); });
      widen(e.stat[t][c], withSlowPart(traitMoments, t - 1, gradient, kTraitSlowTerms));
    }
  }
}

// Numbers in the stream's default notation, as in the data and stat files.
std::string dataErrorRecord(double param1, double param2, int g_ess, const PointErrors& e) {
  std::ostringstream line;
  line << param1 << "\t" << param2 << "\t" << g_ess;
  for (double x : e.data) line << "\t" << x;
  line << "\n";
  return line.str();
}

std::string statErrorBlock(double param1, double param2, int g_ess, const PointSums& averages,
                           const PointErrors& e) {
  const std::vector<StatColumn>& statCols = statColumns();
  std::ostringstream block;
  for (std::size_t t = 0; t < e.stat.size(); ++t) {
    block << param1 << "\t" << param2 << "\t" << g_ess << "\t" << t;
    for (std::size_t c = 0; c < statCols.size(); ++c)
      // c_i names the trait's selection strength, as in the stat block.
      block << "\t" << (std::strcmp(statCols[c].name, "c_i") == 0 ? averages.c_i[t] : e.stat[t][c]);
    block << "\n";
  }
  return block.str();
}
