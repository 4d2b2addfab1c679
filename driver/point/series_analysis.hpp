// Output analysis of a point's measurement series: honest standard errors for autocorrelated
// measurements, and whether the population was still settling when the measurements began.
//
// A point averages M measurements taken a fixed number of generations apart after its burn-in.
// Consecutive measurements of one population are correlated, so sqrt(Var / M) understates the
// error of their mean; batch means (Schmeiser 1982) estimate it from the spread of the means of
// long batches instead. A founding population far from equilibrium may still be adapting when the
// measurements begin; MSER-5 (White 1997) finds how many early measurements carry that transient,
// and a Geweke-style comparison (Geweke 1992) of the early measurements with the later ones
// decides whether the difference is larger than the correlated fluctuations of a steady state
// would make it. Everything here is deterministic, takes O(1) memory per streamed series and
// O(n) time per stored one.
#ifndef SERIES_ANALYSIS_HPP
#define SERIES_ANALYSIS_HPP

#include <cstddef>
#include <vector>

// The batch means of one series whose length M is known before the first measurement.
//
// The series is cut into B batches of b = M / B consecutive measurements, with B = floor(sqrt(M))
// capped at 20 and at least 2 once M >= 2: batches must be long compared with the correlation time
// of the measurements for their means to be nearly independent, and 20 of them give the error
// estimate 19 degrees of freedom (Schmeiser 1982 found 10 to 30 batches best). The M - B b < B
// measurements after the last batch enter the mean but no batch. With fewer than two finished
// batches (M < 2) there is no estimate of the error and standardError() is NaN. A measurement that
// is not finite, wherever it falls, makes the mean and the error NaN. The standard errors of the
// records (point_errors.hpp) cut their batches otherwise, min(20, M) of them holding every
// measurement, because theirs must be the error of exactly the average a record holds; here a
// short series gets fewer and longer batches, which the settling tests need to tell a drift from
// correlated noise.
class BatchMeans {
 public:
  explicit BatchMeans(unsigned long M);

  void add(double x);
  // The mean of the measurements added so far (NaN before the first one).
  double mean() const;
  // The standard error of the mean from the batches finished so far: sqrt(s^2 / B) with s^2 the
  // sample variance of the batch means.
  double standardError() const;
  // The number of batches the M measurements make, and their size.
  unsigned long batches() const { return B; }
  unsigned long batchSize() const { return b; }

 private:
  unsigned long B, b;
  unsigned long count = 0, finished = 0;  // measurements added, batches finished
  // Sums of the measurements less the first one, so that a large mean with a small spread keeps
  // its precision.
  double shift = 0.0, sum = 0.0, batchSum = 0.0;
  double batchMean = 0.0, batchM2 = 0.0;  // Welford's running mean and squared deviations
  bool finite = true;                     // no measurement so far was NaN or infinite
};

struct BatchMeansEstimate {
  double mean, standardError;
  unsigned long batches, batchSize;
};

// The batch means of a stored series x[first], x[first + 1], ..., exactly as BatchMeans streams
// them.
BatchMeansEstimate batchMeans(const std::vector<double>& x, std::size_t first = 0);

// Two estimates of the long-run variance of a stationary series (its variance times its
// integrated autocorrelation time; n times the squared standard error of the mean of n
// measurements tends to it). Batch means assume nothing about the correlations but fall short
// where a batch is not much longer than the correlation time; a first-order autoregression,
// variance (1 + r) / (1 - r), is exact for a relaxation with one time constant and holds up
// however short the batches. r is the lag-one autocorrelation corrected for the length of the
// series (Marriott & Pope 1954) and capped at 0.999, the variance corrected for the part of it
// that the series' own mean wanders by. All 0 for fewer than 5 values or a constant series, NaN
// when a value is not finite.
struct LongRunVariance {
  double variance, autoregressive, batched, lagOne;
};
LongRunVariance longRunVariance(const std::vector<double>& x);
// The same autoregression from the sums a series' estimate rests on: its n values' squares about
// their mean and the sum of the products of neighbours about it (no batch-means estimate: 0).
LongRunVariance autoregressiveSpread(double n, double squares, double lagged);

// The lag-one autocorrelation of n >= 5 values from the sums of their lagged products and of
// their squares about their mean (squares > 0). A finite series falls short of the process's
// correlation by about (1 + 3 r) / n (Marriott & Pope 1954), which is taken out; a value near one
// is a random walk over the series, whose long-run variance has no bound, and the cap at 0.999
// keeps it finite.
double correctedLagOne(double n, double lagged, double squares);

// MSER-5 (White 1997): the number of early measurements to drop so that the rest has the smallest
// squared standard error of its mean. The series is cut into n_b = n / 5 means of 5, and d batches
// are dropped with d in [0, n_b / 2] minimising sum_{j > d} (Z_j - Zbar_d)^2 / (n_b - d)^2; the
// earliest minimum wins. Returns 5 d, and 0 for series of fewer than 10 measurements.
std::size_t mser5Truncation(const std::vector<double>& x);

// Whether one series was still settling during its first k measurements, and the statistics the
// decision rests on. See diagnoseSettling for the rule.
struct SettlingVerdict {
  bool settled = true;
  // False when the series is too short to tell (it is then called settled) or holds a value that
  // is not finite (it is then called not settled, with k = 0: nothing can be said of it).
  bool decided = false;
  // The number of leading measurements the transient spans (0 when settled, the whole series
  // when no rest of it is settled).
  std::size_t k = 0;
  // The standardised difference the decision rests on: the larger of the two tests' |z| relative
  // to its threshold, so that the series is settled when statistic <= 1.
  double statistic = 0.0;
  double transientZ = 0.0;  // first mserK measurements against the rest
  double driftZ = 0.0;      // first 10 % against the last half
  std::size_t mserK = 0;    // the MSER-5 truncation
  // The mean of the first mserK measurements, of the rest, and the standard error of the rest's
  // mean (batch means, NaN when there is no rest to speak of).
  double truncatedMean = 0.0, restMean = 0.0, restStandardError = 0.0;
};

// Thresholds of the two tests of diagnoseSettling, on |z|.
extern const double transientThreshold, driftThreshold;
// Shorter series are not tested.
extern const std::size_t shortestTestedSeries;

// Decides whether a series was still settling. Two tests of the difference of the early
// measurements from the late ones, each with the long-run variance of the measurements (their
// variance times their integrated autocorrelation time) estimated from the last half of the
// series, the half least touched by any transient:
//  - transient: the MSER-5 truncation k against the rest of the series, catching an early
//    transient of any length up to half the series;
//  - drift (Geweke 1992): the first 10 % against the last half, catching a slow drift that lasts
//    the whole series, which leaves MSER-5 no clear place to cut.
// The series was still settling if either |z| exceeds its threshold; k is then the MSER-5
// truncation, or the first 10 % when only the drift test speaks and MSER-5 cut less.
SettlingVerdict diagnoseSettling(const std::vector<double>& series);

// The verdict of a point from the verdicts of its series (log-fitness, the selected traits, the
// neutral trait, ...): settled when every series is settled or too short to tell, so that a series
// with values that are not finite unsettles the point; k the longest transient found.
struct PointSettling {
  bool settled = true;
  // Some series was long enough to test. A point whose series are all too short is undecided:
  // nothing was found against it, and nothing was tested.
  bool decided = false;
  bool undecided() const { return settled && !decided; }
  std::size_t k = 0;
  std::vector<SettlingVerdict> series;     // in the order given
  std::vector<std::size_t> unsettled;      // the series still settling, by their place
  std::vector<std::size_t> undiagnosable;  // the series with values that are not finite
};

PointSettling diagnosePoint(const std::vector<std::vector<double>>& series);

#endif
