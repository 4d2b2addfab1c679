#include "series_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

unsigned long numberOfBatches(unsigned long M) {
  if (M < 2) return M;
  const auto root = static_cast<unsigned long>(std::sqrt(static_cast<double>(M)));
  return std::min(20ul, std::max(2ul, root));
}

// The mean of x[from, to), summed as deviations from x[from] so that a large mean with a small
// spread keeps its precision.
double windowMean(const std::vector<double>& x, std::size_t from, std::size_t to) {
  const double shift = x[from];
  double s = 0.0;
  for (std::size_t t = from; t < to; ++t) s += x[t] - shift;
  return shift + s / static_cast<double>(to - from);
}

// The variance of the measurements of x[from, end) and their long-run variance, the variance times
// the integrated autocorrelation time, which n times the squared standard error of the mean of n
// measurements tends to. Batch means estimate the long-run variance without a model but
// underestimate it when the batches are not much longer than the correlation time; an
// autoregression of order one, s^2 (1 + r) / (1 - r) with r the lag-one autocorrelation, is the
// long-run variance of a relaxation with one time constant and holds up for short batches. The
// larger of the two errs on the side of calling a fluctuation a fluctuation.
struct Spread {
  double variance, longRunVariance;
};

Spread tailSpread(const std::vector<double>& x, std::size_t from) {
  const std::size_t to = x.size(), n = to - from;
  const double mean = windowMean(x, from, to);
  double ss = 0.0, lag1 = 0.0;
  for (std::size_t t = from; t < to; ++t) {
    const double d = x[t] - mean;
    ss += d * d;
    if (t + 1 < to) lag1 += d * (x[t + 1] - mean);
  }
  if (n < 5 || ss == 0.0) return {0.0, 0.0};
  const double m = static_cast<double>(n);
  // The lag-one autocorrelation of a short window falls short of the process's by about
  // (1 + 3 r) / n (Marriott & Pope 1954); a value near one is a random walk over the window, whose
  // long-run variance has no bound, and the cap keeps it finite.
  const double r = std::min(std::max((m * lag1 / ss + 1.0) / (m - 3.0), 0.0), 0.999);
  // The spread about the window's own mean misses the part of the variance that the window mean
  // itself wanders by: E[s^2] = variance (1 - f) n / (n - 1), with f the variance of the mean of n
  // measurements of a relaxation with lag-one autocorrelation r over the variance of one.
  const double f = std::min(
      ((1.0 + r) / (1.0 - r) - 2.0 * r * (1.0 - std::pow(r, m)) / (m * (1.0 - r) * (1.0 - r))) / m,
      0.9);
  const double variance = ss / (m - 1.0) * (m - 1.0) / (m * (1.0 - f));
  const double autoregressive = variance * (1.0 + r) / (1.0 - r);
  const BatchMeansEstimate bm = batchMeans(x, from);
  double batched = 0.0;
  if (std::isfinite(bm.standardError))
    batched = bm.standardError * bm.standardError * static_cast<double>(n);
  return {variance, std::max(autoregressive, batched)};
}

// The squared standard error of the mean of n consecutive measurements: the long-run variance over
// n once n spans many correlation times, and never more than the variance of one measurement,
// which it approaches when n is short against the correlation time.
double squaredErrorOfMean(const Spread& s, std::size_t n) {
  return std::min(s.longRunVariance / static_cast<double>(n), s.variance);
}

double standardised(double difference, double squaredError) {
  if (difference == 0.0) return 0.0;
  if (squaredError == 0.0)
    return std::copysign(std::numeric_limits<double>::infinity(), difference);
  return difference / std::sqrt(squaredError);
}

}  // namespace

BatchMeans::BatchMeans(unsigned long M) : B(numberOfBatches(M)), b(B == 0 ? 0 : M / B) {}

void BatchMeans::add(double x) {
  if (count == 0) shift = x;
  ++count;
  const double d = x - shift;
  sum += d;
  if (finished == B) return;
  batchSum += d;
  if (count % b != 0) return;
  // Welford's update of the mean and squared deviations of the batch means.
  const double z = batchSum / static_cast<double>(b);
  batchSum = 0.0;
  ++finished;
  const double delta = z - batchMean;
  batchMean += delta / static_cast<double>(finished);
  batchM2 += delta * (z - batchMean);
}

double BatchMeans::mean() const {
  if (count == 0) return notANumber;
  return shift + sum / static_cast<double>(count);
}

double BatchMeans::standardError() const {
  if (finished < 2) return notANumber;
  const double k = static_cast<double>(finished);
  return std::sqrt(batchM2 / (k - 1.0) / k);
}

BatchMeansEstimate batchMeans(const std::vector<double>& x, std::size_t first) {
  const std::size_t n = first < x.size() ? x.size() - first : 0;
  BatchMeans bm(n);
  for (std::size_t t = first; t < x.size(); ++t) bm.add(x[t]);
  return {bm.mean(), bm.standardError(), bm.batches(), bm.batchSize()};
}

std::size_t mser5Truncation(const std::vector<double>& x) {
  if (x.size() < 10) return 0;
  const std::size_t nb = x.size() / 5;
  std::vector<double> z(nb);
  const double shift = x[0];
  for (std::size_t j = 0; j < nb; ++j) {
    double s = 0.0;
    for (std::size_t i = 5 * j; i < 5 * j + 5; ++i) s += x[i] - shift;
    z[j] = s / 5.0;
  }
  // The squared deviations of every tail z[d, nb), by Welford's update run from the end, so that
  // tails of large mean and small spread keep their precision.
  double mean = 0.0, m2 = 0.0, best = std::numeric_limits<double>::infinity();
  std::size_t bestD = 0;
  for (std::size_t j = nb; j-- > 0;) {
    const double m = static_cast<double>(nb - j);
    const double delta = z[j] - mean;
    mean += delta / m;
    m2 += delta * (z[j] - mean);
    if (j <= nb / 2 && m2 / (m * m) <= best) {
      best = m2 / (m * m);
      bestD = j;
    }
  }
  return 5 * bestD;
}

// The thresholds keep a settled series flagged in well under 0.25 % of cases, so that a point
// judged on four series is flagged in well under 1 % of them. Each test alone, on stationary
// autoregressive series spanning at least a hundred correlation times, exceeds its threshold
// in fewer than 0.1 % of cases; the transient test's threshold is the higher because MSER-5
// chooses its window where the early measurements look most unlike the rest.
const double transientThreshold = 4.5;
const double driftThreshold = 4.0;
const std::size_t shortestTestedSeries = 40;

SettlingVerdict diagnoseSettling(const std::vector<double>& x) {
  SettlingVerdict v;
  const std::size_t n = x.size();
  for (double y : x)
    if (!std::isfinite(y)) {
      v.settled = false;
      v.statistic = v.transientZ = v.driftZ = notANumber;
      v.truncatedMean = v.restMean = v.restStandardError = notANumber;
      return v;
    }
  if (n == 0) {
    v.truncatedMean = v.restMean = v.restStandardError = notANumber;
    return v;
  }
  v.restMean = v.truncatedMean = windowMean(x, 0, n);
  if (n < shortestTestedSeries) {
    v.restStandardError = notANumber;
    return v;
  }
  v.decided = true;

  // The reference: the last half, the measurements least touched by a transient.
  const Spread reference = tailSpread(x, n / 2);

  v.mserK = mser5Truncation(x);
  if (v.mserK > 0) {
    v.truncatedMean = windowMean(x, 0, v.mserK);
    v.restMean = windowMean(x, v.mserK, n);
  }
  const double restError = squaredErrorOfMean(reference, n - v.mserK);
  v.restStandardError = std::sqrt(restError);
  if (v.mserK > 0)
    v.transientZ = standardised(v.truncatedMean - v.restMean,
                                squaredErrorOfMean(reference, v.mserK) + restError);

  const std::size_t early = n / 10;
  const double lateMean = windowMean(x, n / 2, n);
  v.driftZ =
      standardised(windowMean(x, 0, early) - lateMean,
                   squaredErrorOfMean(reference, early) + squaredErrorOfMean(reference, n - n / 2));

  const double transient = std::fabs(v.transientZ) / transientThreshold;
  const double drift = std::fabs(v.driftZ) / driftThreshold;
  v.statistic = std::max(transient, drift);
  v.settled = !(v.statistic > 1.0);
  if (!v.settled) v.k = transient > 1.0 ? v.mserK : std::max(v.mserK, early);
  return v;
}

PointSettling diagnosePoint(const std::vector<std::vector<double>>& series) {
  PointSettling p;
  for (std::size_t i = 0; i < series.size(); ++i) {
    p.series.push_back(diagnoseSettling(series[i]));
    const SettlingVerdict& v = p.series.back();
    if (v.settled) continue;
    p.settled = false;
    if (!v.decided) {
      p.undiagnosable.push_back(i);
      continue;
    }
    p.unsettled.push_back(i);
    p.k = std::max(p.k, v.k);
  }
  return p;
}
