#include "point_errors.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "series_analysis.hpp"

namespace {

// The per-trait sums of PointSums in the order of the terms BatchedSums::add keeps.
const std::vector<std::vector<double> PointSums::*> kNeutralSums = {
    &PointSums::Gamma,    &PointSums::GammaSq,    &PointSums::Delta,     &PointSums::DeltaSq,
    &PointSums::F,        &PointSums::FSq,        &PointSums::FDiv,      &PointSums::FDivSq,
    &PointSums::Distance, &PointSums::DistanceSq, &PointSums::DLambdaSq, &PointSums::inactive};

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
      neutralBlock(std::max(1UL, (n_measure_ + kMaxNeutralValues - 1) / kMaxNeutralValues)) {
  if (G > 0) neutralBlockSum.assign(kNeutralSums.size(), 0.0);
  neutralKept.reserve(n_measure_ / neutralBlock * neutralBlockSum.size());
}

void BatchedSums::add(const Measurement& m) {
  if (batches.empty()) return;
  const std::size_t b = std::min<std::size_t>(m.m / batchSize, batches.size() - 1);
  batches[b].add(m, covariances);
  ++counts[b];
  if (neutralBlockSum.empty()) return;
  // Trait 0's terms of its sums, as PointSums::add forms them.
  const double x = m.meanPhenotypes[0], y = m.varPhenotypes[0], f = m.meanFitnessPhenotypes[0],
               h = m.varFitnessPhenotypes[0], d = x - m.optima[0];
  const double terms[] = {x, x * x, y, y * y, f,         f * f,
                          h, h * h, d, d * d, d * d * y, x > m.optima[0] ? 1.0 : 0.0};
  for (std::size_t k = 0; k < neutralBlockSum.size(); ++k) neutralBlockSum[k] += terms[k];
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
  PointSums at(1);
  for (std::size_t k = 0; k < K; ++k) (at.*kNeutralSums[k])[0] = mean[k];
  const std::vector<StatColumn>& statCols = statColumns();
  // The trait's mean, the slow series that the slow part of every column follows.
  std::vector<double> gamma(n), residual(n);
  for (std::size_t j = 0; j < n; ++j) gamma[j] = neutralKept[j * K] - mean[0];
  double gammaSquares = 0.0;
  for (double d : gamma) gammaSquares += d * d;
  const double gammaLongRun = longRunVariance(gamma).autoregressive;
  std::vector<double> gradient(K), series(n);
  for (std::size_t c = 0; c < statCols.size(); ++c) {
    if (std::strcmp(statCols[c].name, "c_i") == 0) continue;
    // The columns are polynomials of degree at most two in the averages, for which a central
    // difference is the derivative itself.
    for (std::size_t k = 0; k < K; ++k) {
      double& a = (at.*kNeutralSums[k])[0];
      const double step = 1e-4 * (1.0 + std::fabs(mean[k]));
      a = mean[k] + step;
      const double up = statCols[c].value(at, 0);
      a = mean[k] - step;
      const double down = statCols[c].value(at, 0);
      a = mean[k];
      gradient[k] = (up - down) / (2.0 * step);
    }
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
    const double integratedTime = static_cast<double>(neutralBlock) * longRun / spread.variance;
    if (!(static_cast<double>(batchSize) < kShortBatch * integratedTime)) continue;
    const double error = std::sqrt(longRun / static_cast<double>(n));
    if (error > e.stat[0][c]) e.stat[0][c] = error;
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
