// The batch means, MSER-5 and the settling diagnostic, on series whose answer is known: hand-made
// ones, stationary autoregressive ones AR(1) x_{t+1} = phi x_t + sqrt(1 - phi^2) e_t of unit
// variance started from their stationary distribution, and ones with a planted transient.
#include "series_analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

std::vector<double> autoregressive(std::mt19937_64& rng, std::size_t n, double phi) {
  std::normal_distribution<double> e(0.0, 1.0);
  const double s = std::sqrt(1.0 - phi * phi);
  std::vector<double> x(n);
  double y = e(rng);
  for (std::size_t t = 0; t < n; ++t) {
    x[t] = y;
    y = phi * y + s * e(rng);
  }
  return x;
}

// The integrated autocorrelation time of AR(1): the long-run variance over the variance.
double correlationTime(double phi) {
  return (1.0 + phi) / (1.0 - phi);
}

}  // namespace

TEST(BatchMeans, StreamingEqualsStored) {
  std::mt19937_64 rng(11);
  for (std::size_t M : {0ul, 1ul, 2ul, 3ul, 7ul, 10ul, 99ul, 401ul, 2001ul}) {
    SCOPED_TRACE("M = " + std::to_string(M));
    const std::vector<double> x = autoregressive(rng, M + 3, 0.5);
    BatchMeans streamed(M);
    for (std::size_t t = 3; t < x.size(); ++t) streamed.add(x[t]);
    const BatchMeansEstimate stored = batchMeans(x, 3);
    EXPECT_EQ(stored.batches, streamed.batches());
    EXPECT_EQ(stored.batchSize, streamed.batchSize());
    EXPECT_EQ(std::isnan(stored.mean), std::isnan(streamed.mean()));
    if (!std::isnan(stored.mean)) {
      EXPECT_EQ(stored.mean, streamed.mean());
    }
    EXPECT_EQ(std::isnan(stored.standardError), std::isnan(streamed.standardError()));
    if (!std::isnan(stored.standardError)) {
      EXPECT_EQ(stored.standardError, streamed.standardError());
    }
  }
}

TEST(BatchMeans, BatchesOfTheSeriesLength) {
  struct Case {
    unsigned long M, batches, batchSize;
  } cases[] = {{0, 0, 0},   {1, 1, 1},     {2, 2, 1},       {3, 2, 1},          {10, 3, 3},
               {99, 9, 11}, {400, 20, 20}, {2000, 20, 100}, {512000, 20, 25600}};
  for (const Case& c : cases) {
    const BatchMeans bm(c.M);
    EXPECT_EQ(c.batches, bm.batches()) << "M = " << c.M;
    EXPECT_EQ(c.batchSize, bm.batchSize()) << "M = " << c.M;
  }
}

TEST(BatchMeans, HandComputed) {
  // 1..10: batches (1 2 3) (4 5 6) (7 8 9) with means 2, 5, 8, and 10 in the mean only; the batch
  // means' variance is 9, so the error is sqrt(9 / 3).
  std::vector<double> x;
  for (int i = 1; i <= 10; ++i) x.push_back(i);
  const BatchMeansEstimate e = batchMeans(x);
  EXPECT_DOUBLE_EQ(5.5, e.mean);
  EXPECT_DOUBLE_EQ(std::sqrt(3.0), e.standardError);
  // The same far from zero and a thousand times narrower keeps its digits.
  for (double& y : x) y = 1e9 + 1e-3 * y;
  const BatchMeansEstimate far = batchMeans(x);
  EXPECT_NEAR(1e-3 * std::sqrt(3.0), far.standardError, 1e-3 * 1e-4);
  EXPECT_DOUBLE_EQ(1e9 + 5.5e-3, far.mean);
}

TEST(BatchMeans, DegenerateSeries) {
  struct Case {
    const char* name;
    std::vector<double> x;
    bool meanIsNaN, errorIsNaN;
    double mean, error;
  } cases[] = {
      {"empty", {}, true, true, 0, 0},
      {"one", {4.0}, false, true, 4.0, 0},
      {"constant", std::vector<double>(50, 2.5), false, false, 2.5, 0.0},
      {"NaN in a batch", {1, 2, notANumber, 4, 5, 6, 7, 8, 9, 10}, true, true, 0, 0},
      // After the last batch (10 = 3 batches of 3 and one more).
      {"NaN after the batches", {1, 2, 3, 4, 5, 6, 7, 8, 9, notANumber}, true, true, 0, 0},
      {"infinity first", {infinity, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true, true, 0, 0},
      {"infinity after the batches", {1, 2, 3, 4, 5, 6, 7, 8, 9, -infinity}, true, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchMeansEstimate e = batchMeans(c.x);
    EXPECT_EQ(c.meanIsNaN, std::isnan(e.mean));
    EXPECT_EQ(c.errorIsNaN, std::isnan(e.standardError));
    if (!c.meanIsNaN) {
      EXPECT_EQ(c.mean, e.mean);
    }
    if (!c.errorIsNaN) {
      EXPECT_EQ(c.error, e.standardError);
    }
  }
}

// Batch means must see the correlation that sqrt(Var / M) ignores: for AR(1) the squared error of
// the mean of M measurements is Var (1 + phi) / (1 - phi) / M for M much longer than 1 / (1 - phi).
TEST(BatchMeans, ErrorOfCorrelatedMeasurements) {
  const std::size_t M = 20000;
  const int replicates = 200;
  std::mt19937_64 rng(12);
  for (double phi : {0.0, 0.9}) {
    SCOPED_TRACE("phi = " + std::to_string(phi));
    double ratio = 0.0, overNaive = 0.0;  // averages over the replicates
    for (int r = 0; r < replicates; ++r) {
      const BatchMeansEstimate e = batchMeans(autoregressive(rng, M, phi));
      const double theory = std::sqrt(correlationTime(phi) / M);
      ratio += e.standardError / theory / replicates;
      overNaive += e.standardError / std::sqrt(1.0 / M) / replicates;
    }
    // 19 degrees of freedom make a single ratio scatter by about 16 %; the average of 200 by 1 %.
    EXPECT_GT(ratio, 0.85);
    EXPECT_LT(ratio, 1.1);
    if (phi == 0.0) {
      EXPECT_GT(overNaive, 0.85);
      EXPECT_LT(overNaive, 1.1);
    } else {
      EXPECT_GT(overNaive, 3.5);  // sqrt(19) = 4.36
    }
  }
}

// MSER-5 now and then also cuts a fluctuation of the rest just after the step.
TEST(Mser5, CutsAPlantedStepNearItsEnd) {
  const std::size_t n = 1000;
  std::mt19937_64 rng(13);
  for (std::size_t length : {20ul, 50ul, 150ul, 300ul, 480ul}) {
    for (int r = 0; r < 20; ++r) {
      std::vector<double> x = autoregressive(rng, n, 0.0);
      for (std::size_t t = 0; t < length; ++t) x[t] += 5.0;
      const std::size_t k = mser5Truncation(x);
      EXPECT_GE(k, length - 5) << "step of " << length;
      EXPECT_LE(k, length + 100) << "step of " << length;
    }
  }
}

TEST(Mser5, CutsAStationarySeriesLittle) {
  const std::size_t n = 2000;
  std::mt19937_64 rng(14);
  for (double phi : {0.0, 0.9}) {
    double cut = 0.0;
    for (int r = 0; r < 200; ++r) cut += mser5Truncation(autoregressive(rng, n, phi)) / 200.0;
    EXPECT_LT(cut, 0.1 * n) << "phi = " << phi;
  }
}

TEST(Mser5, ShortAndConstantSeries) {
  EXPECT_EQ(0u, mser5Truncation({}));
  EXPECT_EQ(0u, mser5Truncation({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(0u, mser5Truncation(std::vector<double>(1003, 7.0)));
  // Two means of five: a tail of one mean has no spread and must not win.
  EXPECT_EQ(0u, mser5Truncation({9, 9, 9, 9, 9, 0, 1, 0, 1, 0, 1, 0}));
  // Never more than half the series.
  std::vector<double> x(103, 0.0);
  for (std::size_t t = 0; t < 90; ++t) x[t] = 100.0 + (t % 2);
  EXPECT_LE(mser5Truncation(x), 50u);
}

// A population that started settled must be flagged in well under 1 % of points, and a point
// combines four series: a stationary series must be flagged in a quarter of that. The series
// span at least twenty correlation lengths 1 / (1 - phi).
TEST(SettlingDiagnostic, StationarySeriesAreRarelyFlagged) {
  struct Case {
    std::size_t n;
    double phi;
    int replicates;
  } cases[] = {{200, 0.0, 2000},  {200, 0.5, 2000},   {200, 0.9, 2000},
               {2000, 0.0, 2000}, {2000, 0.9, 2000},  {2000, 0.99, 2000},
               {20000, 0.0, 200}, {20000, 0.99, 200}, {20000, 0.999, 200}};
  std::mt19937_64 rng(15);
  for (const Case& c : cases) {
    int flagged = 0;
    for (int r = 0; r < c.replicates; ++r) {
      const SettlingVerdict v = diagnoseSettling(autoregressive(rng, c.n, c.phi));
      EXPECT_TRUE(v.decided);
      if (!v.settled) ++flagged;
    }
    const double rate = 100.0 * flagged / c.replicates;
    const std::string name =
        "falseFlagPercent_n" + std::to_string(c.n) + "_phi" + std::to_string(c.phi);
    RecordProperty(name, std::to_string(rate));
    std::cout << "[ rate     ] n = " << c.n << ", phi = " << c.phi << ": " << flagged << " of "
              << c.replicates << " flagged (" << rate << " %)\n";
    EXPECT_LT(rate, 1.0) << "n = " << c.n << ", phi = " << c.phi;
  }
}

// Relaxation from 30 standard deviations, x_t + 30 exp(-t / tau): it stands out of the noise for
// its first tau ln 30 = 3.4 tau measurements, and k should be of that size.
TEST(SettlingDiagnostic, PlantedTransientsAreFoundWithTheirLength) {
  struct Case {
    std::size_t n;
    double phi, tau;         // tau as a fraction of the series; 0 for a linear drift from 30 to 0
    double lowest, highest;  // bounds on k / n
  } cases[] = {
      {2000, 0.0, 0.02, 0.04, 0.25}, {2000, 0.9, 0.02, 0.04, 0.25}, {20000, 0.0, 0.02, 0.05, 0.2},
      {2000, 0.0, 0.1, 0.25, 0.6},   {2000, 0.9, 0.1, 0.2, 0.6},    {20000, 0.9, 0.1, 0.25, 0.6},
      {2000, 0.0, 0.3, 0.5, 1.0},    {20000, 0.0, 0.3, 0.6, 1.0},   {200, 0.0, 0.1, 0.2, 0.6},
      {2000, 0.0, 0.0, 0.6, 1.0},    {20000, 0.0, 0.0, 0.7, 1.0},   {20000, 0.9, 0.0, 0.7, 1.0},
  };
  std::mt19937_64 rng(16);
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + ", phi = " + std::to_string(c.phi) +
                 ", tau = " + std::to_string(c.tau));
    double meanK = 0.0;
    const int replicates = c.n > 2000 ? 5 : 20;
    for (int r = 0; r < replicates; ++r) {
      std::vector<double> x = autoregressive(rng, c.n, c.phi);
      for (std::size_t t = 0; t < c.n; ++t) {
        const double s = static_cast<double>(t) / c.n;
        x[t] += c.tau > 0.0 ? 30.0 * std::exp(-s / c.tau) : 30.0 * (1.0 - s);
      }
      const SettlingVerdict v = diagnoseSettling(x);
      EXPECT_TRUE(v.decided);
      EXPECT_FALSE(v.settled);
      EXPECT_GT(v.statistic, 1.0);
      EXPECT_GE(static_cast<double>(v.k), c.lowest * c.n);
      EXPECT_LE(static_cast<double>(v.k), c.highest * c.n);
      meanK += static_cast<double>(v.k) / c.n / replicates;
    }
    std::cout << "[ transient] n = " << c.n << ", phi = " << c.phi << ", tau = " << c.tau
              << ": mean k / n = " << meanK << "\n";
  }
}

TEST(SettlingDiagnostic, DegenerateSeries) {
  std::vector<double> planted(2000, 1.0);
  for (std::size_t t = 0; t < 100; ++t) planted[t] = 2.0;
  struct Case {
    const char* name;
    std::vector<double> x;
    bool settled, decided;
    std::size_t k;
  } cases[] = {
      {"empty", {}, true, false, 0},
      {"too short", std::vector<double>(shortestTestedSeries - 1, 3.0), true, false, 0},
      {"constant", std::vector<double>(2000, 3.0), true, true, 0},
      {"constant and huge", std::vector<double>(2001, 1e300), true, true, 0},
      {"constant after a step", planted, false, true, 100},
      {"NaN", std::vector<double>(100, notANumber), false, false, 0},
      {"infinity", std::vector<double>(100, infinity), false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SettlingVerdict v = diagnoseSettling(c.x);
    EXPECT_EQ(c.settled, v.settled);
    EXPECT_EQ(c.decided, v.decided);
    EXPECT_EQ(c.k, v.k);
    if (c.decided) {
      EXPECT_FALSE(std::isnan(v.statistic));
      EXPECT_FALSE(std::isnan(v.restMean));
    }
  }
}

// A log-fitness far from zero with a spread of a few parts in a billion of its value must give
// the verdict that the same spread about zero gives: the means compared are never rounded to the
// scale of the series.
TEST(SettlingDiagnostic, HugeMeanWithTinySpread) {
  std::mt19937_64 rng(17);
  for (int r = 0; r < 20; ++r) {
    const std::vector<double> y = autoregressive(rng, 2000, 0.5);
    std::vector<double> x(y);
    for (double& v : x) v = 1e6 + 1e-3 * v;  // steps of 1e-10 resolve the spread to 1e-7
    const SettlingVerdict near = diagnoseSettling(y), far = diagnoseSettling(x);
    EXPECT_EQ(near.settled, far.settled);
    EXPECT_EQ(near.mserK, far.mserK);
    EXPECT_NEAR(near.driftZ, far.driftZ, 1e-3);
    EXPECT_NEAR(near.transientZ, far.transientZ, 1e-3);
  }
}

TEST(SettlingDiagnostic, PointCombinesItsSeries) {
  std::mt19937_64 rng(18);
  const std::vector<double> settled = autoregressive(rng, 2000, 0.5);
  std::vector<double> shortTransient = autoregressive(rng, 2000, 0.5);
  std::vector<double> longTransient = autoregressive(rng, 2000, 0.5);
  for (std::size_t t = 0; t < 2000; ++t) {
    shortTransient[t] += 30.0 * std::exp(-static_cast<double>(t) / 40.0);
    longTransient[t] += 30.0 * std::exp(-static_cast<double>(t) / 200.0);
  }
  const std::vector<double> spoilt(2000, notANumber), tooShort(10, 1.0);

  const PointSettling quiet = diagnosePoint({settled, settled, tooShort, settled});
  EXPECT_TRUE(quiet.settled);
  EXPECT_EQ(0u, quiet.k);
  EXPECT_EQ(4u, quiet.series.size());
  EXPECT_TRUE(quiet.unsettled.empty());
  EXPECT_TRUE(quiet.undiagnosable.empty());

  const PointSettling mixed = diagnosePoint({shortTransient, settled, longTransient, settled});
  EXPECT_FALSE(mixed.settled);
  EXPECT_EQ((std::vector<std::size_t>{0, 2}), mixed.unsettled);
  EXPECT_TRUE(mixed.undiagnosable.empty());
  EXPECT_EQ(mixed.series[2].k, mixed.k);
  EXPECT_GT(mixed.series[2].k, mixed.series[0].k);

  const PointSettling broken = diagnosePoint({settled, spoilt, shortTransient, settled});
  EXPECT_FALSE(broken.settled);
  EXPECT_EQ((std::vector<std::size_t>{2}), broken.unsettled);
  EXPECT_EQ((std::vector<std::size_t>{1}), broken.undiagnosable);
  EXPECT_EQ(broken.series[2].k, broken.k);

  const PointSettling onlyBroken = diagnosePoint({settled, spoilt});
  EXPECT_FALSE(onlyBroken.settled);
  EXPECT_EQ(0u, onlyBroken.k);
  EXPECT_TRUE(onlyBroken.unsettled.empty());

  EXPECT_TRUE(diagnosePoint({}).settled);
}
