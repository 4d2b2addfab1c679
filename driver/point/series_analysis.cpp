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

// The mean of x[from, to) less shift. Means that are compared are taken about one common shift, a
// value of the series, and never rounded back to the scale of the series itself: a huge mean with
// a tiny spread (a log-fitness far from zero, a trait value near a distant optimum) would
// otherwise lose to rounding the very differences the tests weigh.
double windowMean(const std::vector<double>& x, std::size_t from, std::size_t to, double shift) {
  double s = 0.0;
  for (std::size_t t = from; t < to; ++t) s += x[t] - shift;
  return s / static_cast<double>(to - from);
}

// The variance of the measurements of x[from, end) and their long-run variance, the variance times
// the integrated autocorrelation time, which n times the squared standard error of the mean of n
// measurements tends to. The diagnostic takes the larger of the two estimates of longRunVariance
// (series_analysis.hpp): it errs on the side of calling a fluctuation a fluctuation.
struct Spread {
  double variance, longRunVariance;
};

}  // namespace

LongRunVariance autoregressiveSpread(double m, double ss, double lag1) {
  if (m < 5.0 || ss == 0.0) return {0.0, 0.0, 0.0, 0.0};
  const double r = correctedLagOne(m, lag1, ss);
  // The spread about the series' own mean misses the part of the variance that the mean itself
  // wanders by: E[s^2] = variance (1 - f) n / (n - 1), with f the variance of the mean of n
  // measurements of a relaxation with lag-one autocorrelation r over the variance of one.
  const double f = std::min(
      ((1.0 + r) / (1.0 - r) - 2.0 * r * (1.0 - std::pow(r, m)) / (m * (1.0 - r) * (1.0 - r))) / m,
      0.9);
  const double variance = ss / (m - 1.0) * (m - 1.0) / (m * (1.0 - f));
  const double autoregressive = variance * (1.0 + r) / (1.0 - r);
  return {variance, autoregressive, 0.0, r};
}

namespace {

LongRunVariance spreadAbout(const std::vector<double>& x, std::size_t from, double shift) {
  const std::size_t to = x.size(), n = to - from;
  const double mean = windowMean(x, from, to, shift);
  double ss = 0.0, lag1 = 0.0;
  for (std::size_t t = from; t < to; ++t) {
    const double d = (x[t] - shift) - mean;
    ss += d * d;
    if (t + 1 < to) lag1 += d * ((x[t + 1] - shift) - mean);
  }
  LongRunVariance s = autoregressiveSpread(static_cast<double>(n), ss, lag1);
  if (s.variance == 0.0) return s;
  const BatchMeansEstimate bm = batchMeans(x, from);
  if (std::isfinite(bm.standardError))
    s.batched = bm.standardError * bm.standardError * static_cast<double>(n);
  return s;
}

Spread tailSpread(const std::vector<double>& x, std::size_t from, double shift) {
  const LongRunVariance s = spreadAbout(x, from, shift);
  return {s.variance, std::max(s.autoregressive, s.batched)};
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
  if (!std::isfinite(x)) finite = false;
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
  if (count == 0 || !finite) return notANumber;
  return shift + sum / static_cast<double>(count);
}

double BatchMeans::standardError() const {
  if (finished < 2 || !finite) return notANumber;
  const double k = static_cast<double>(finished);
  return std::sqrt(batchM2 / (k - 1.0) / k);
}

BatchMeansEstimate batchMeans(const std::vector<double>& x, std::size_t first) {
  const std::size_t n = first < x.size() ? x.size() - first : 0;
  BatchMeans bm(n);
  for (std::size_t t = first; t < x.size(); ++t) bm.add(x[t]);
  return {bm.mean(), bm.standardError(), bm.batches(), bm.batchSize()};
}

double correctedLagOne(double n, double lagged, double squares) {
  return std::min(std::max((n * lagged / squares + 1.0) / (n - 3.0), 0.0), 0.999);
}

LongRunVariance longRunVariance(const std::vector<double>& x) {
  if (x.empty()) return {0.0, 0.0, 0.0, 0.0};
  for (double y : x)
    if (!std::isfinite(y)) return {notANumber, notANumber, notANumber, notANumber};
  return spreadAbout(x, 0, x.back());
}

namespace {

// MSER-5 on x[from, end), as a number of measurements after from.
std::size_t mser5Truncation(const std::vector<double>& x, std::size_t from) {
  const std::size_t n = x.size() - from;
  if (n < 10) return 0;
  const std::size_t nb = n / 5;
  std::vector<double> z(nb);
  const double shift = x[from];
  for (std::size_t j = 0; j < nb; ++j) {
    double s = 0.0;
    for (std::size_t i = from + 5 * j; i < from + 5 * j + 5; ++i) s += x[i] - shift;
    z[j] = s / 5.0;
  }
  // The squared deviations of every tail z[d, nb), by Welford's update run from the end, so that
  // tails of large mean and small spread keep their precision. A tail of one batch mean has no
  // spread at all, and is never a candidate.
  double mean = 0.0, m2 = 0.0, best = std::numeric_limits<double>::infinity();
  std::size_t bestD = 0;
  for (std::size_t j = nb; j-- > 0;) {
    const double m = static_cast<double>(nb - j);
    const double delta = z[j] - mean;
    mean += delta / m;
    m2 += delta * (z[j] - mean);
    if (j <= nb / 2 && nb - j >= 2 && m2 / (m * m) <= best) {
      best = m2 / (m * m);
      bestD = j;
    }
  }
  return 5 * bestD;
}

}  // namespace

std::size_t mser5Truncation(const std::vector<double>& x) {
  return mser5Truncation(x, 0);
}

// The thresholds keep a settled series flagged in at most about 0.4 % of cases (0.05 % where it
// spans many correlation lengths), so that a point judged on four series is flagged in well
// under 1 % of them; 2 of 1000 settled populations were. They were set on stationary autoregressive
// series of 200 to 20000 measurements whose correlation length 1 / (1 - phi) is at most a twentieth
// of the series (tests/driver/series_analysis_test.cpp measures the rates); series that span fewer
// correlation lengths estimate their own long-run variance from so few effective measurements that
// z has the heavy tails of a t with few degrees of freedom, which is why the thresholds lie far
// beyond the normal's. The transient test's threshold is the higher because MSER-5 chooses its
// window where the early measurements look most unlike the rest.
const double transientThreshold = 6.5;
const double driftThreshold = 5.5;
const std::size_t shortestTestedSeries = 40;

namespace {

// The two tests of diagnoseSettling on x[from, end), which holds at least shortestTestedSeries
// finite measurements; k counts from from.
SettlingVerdict testSettling(const std::vector<double>& x, std::size_t from) {
  SettlingVerdict v;
  v.decided = true;
  const std::size_t n = x.size() - from, half = from + n / 2;
  // Every mean is taken about the last measurement, and the shift is added back only to the means
  // reported.
  const double shift = x.back();

  // The reference: the last half, the measurements least touched by a transient.
  const Spread reference = tailSpread(x, half, shift);

  v.mserK = mser5Truncation(x, from);
  double truncated = windowMean(x, from, x.size(), shift), rest = truncated;
  if (v.mserK > 0) {
    truncated = windowMean(x, from, from + v.mserK, shift);
    rest = windowMean(x, from + v.mserK, x.size(), shift);
  }
  v.truncatedMean = shift + truncated;
  v.restMean = shift + rest;
  const double restError = squaredErrorOfMean(reference, n - v.mserK);
  v.restStandardError = std::sqrt(restError);
  if (v.mserK > 0)
    v.transientZ =
        standardised(truncated - rest, squaredErrorOfMean(reference, v.mserK) + restError);

  const std::size_t early = n / 10;
  v.driftZ =
      standardised(windowMean(x, from, from + early, shift) - windowMean(x, half, x.size(), shift),
                   squaredErrorOfMean(reference, early) + squaredErrorOfMean(reference, n - n / 2));

  const double transient = std::fabs(v.transientZ) / transientThreshold;
  const double drift = std::fabs(v.driftZ) / driftThreshold;
  v.statistic = std::max(transient, drift);
  v.settled = !(v.statistic > 1.0);
  if (!v.settled) v.k = transient > 1.0 ? v.mserK : std::max(v.mserK, early);
  return v;
}

// Cuts after a first verdict of a transient before the rest is settled; a transient still found
// after so many is taken to span the whole series.
const int mostCuts = 20;

}  // namespace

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
  if (n < shortestTestedSeries) {
    v.restMean = v.truncatedMean = x.back() + windowMean(x, 0, n, x.back());
    v.restStandardError = notANumber;
    return v;
  }
  v = testSettling(x, 0);
  if (v.settled) return v;
  // MSER-5 cuts at most half the series, and the first cut may stop short of a transient whose
  // tail still stands out of the rest: cut again until what is left is settled. A transient that
  // reaches so far that too little is left to test spans the whole series.
  for (int cut = 0;; ++cut) {
    if (n - v.k < shortestTestedSeries || cut == mostCuts) {
      v.k = n;
      break;
    }
    const SettlingVerdict rest = testSettling(x, v.k);
    if (rest.settled) break;
    v.k += rest.k;
  }
  return v;
}

PointSettling diagnosePoint(const std::vector<std::vector<double>>& series) {
  PointSettling p;
  for (std::size_t i = 0; i < series.size(); ++i) {
    p.series.push_back(diagnoseSettling(series[i]));
    const SettlingVerdict& v = p.series.back();
    p.decided = p.decided || v.decided;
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
