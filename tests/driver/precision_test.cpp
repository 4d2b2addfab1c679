// The run length chosen by precision: the error of batches that double, on series whose error
// is known (stationary AR(1) series x_{t+1} = phi x_t + sqrt(1 - phi^2) e_t of unit variance,
// and the sum of a fast and a slow one), and the checks of a point's measuring.
#include "precision.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "measure_point.hpp"
#include "series_analysis.hpp"

namespace {

std::vector<double> autoregressive(std::mt19937_64& rng, std::size_t n, double phi, double sd) {
  std::normal_distribution<double> e(0.0, 1.0);
  const double s = std::sqrt(1.0 - phi * phi);
  std::vector<double> x(n);
  double y = e(rng);
  for (double& v : x) {
    v = sd * y;
    y = phi * y + s * e(rng);
  }
  return x;
}

// The exact variance of the mean of M consecutive values of a stationary AR(1) series of
// variance v.
double varianceOfMean(double phi, double v, double M) {
  return v / M *
         ((1.0 + phi) / (1.0 - phi) -
          2.0 * phi * (1.0 - std::pow(phi, M)) / (M * (1.0 - phi) * (1.0 - phi)));
}

struct Check {
  unsigned long measurements, batchLength;
  ColumnPrecision estimate;
};

// The estimates at every doubling of a series fed one value at a time.
std::vector<Check> checksOf(const std::vector<double>& x) {
  DoublingBatches batches;
  std::vector<Check> checks;
  for (double v : x) {
    batches.add(v);
    if (!batches.full()) continue;
    checks.push_back({batches.measurements(), batches.length(), batches.estimate()});
    batches.doubleBatches();
  }
  return checks;
}

}  // namespace

// On AR(1) series the error is honest at every doubling, short batches included (the
// autoregression holds there), while the batch means alone fall far short where batches span
// few correlation times; the batches count as long enough only from several integrated
// autocorrelation times (2 / (1 - phi) - 1) on.
TEST(PrecisionBatches, DoublingBatchesGiveTheErrorOfAutoregressiveSeries) {
  struct Case {
    double phi;
    unsigned long shortestLongEnough;  // no batch shorter counts as long enough
  } cases[] = {{0.0, 10}, {0.5, 20}, {0.9, 160}, {0.98, 640}};
  const std::size_t M = kPrecisionFirstCheck << 9;  // 102400
  std::mt19937_64 rng(17);
  for (const Case& c : cases) {
    const std::vector<double> x = autoregressive(rng, M, c.phi, 2.0);
    const std::vector<Check> checks = checksOf(x);
    ASSERT_EQ(checks.size(), 10u);
    for (const Check& k : checks) {
      const std::string where =
          "phi " + std::to_string(c.phi) + ", " + std::to_string(k.measurements) + " measurements";
      const double exact = std::sqrt(varianceOfMean(c.phi, 4.0, (double)k.measurements));
      EXPECT_EQ(k.measurements, kPrecisionBatches * k.batchLength) << where;
      EXPECT_GT(k.estimate.standardError / exact, 0.6) << where;
      EXPECT_LT(k.estimate.standardError / exact, 1.6) << where;
      if (k.estimate.batchesLongEnough) {
        EXPECT_GE(k.batchLength, c.shortestLongEnough) << where;
        EXPECT_GT(k.estimate.batchMeansError / exact, 0.55) << where;
      }
      // The merged batches are the batch means of the whole series cut into 20.
      if (k.measurements >= 400) {
        const std::vector<double> head(x.begin(), x.begin() + (long)k.measurements);
        EXPECT_NEAR(k.estimate.batchMeansError, batchMeans(head).standardError,
                    1e-9 * k.estimate.batchMeansError)
            << where;
      }
    }
    EXPECT_TRUE(checks.back().estimate.batchesLongEnough) << c.phi;
  }
  // Batches of 10 against a correlation time of 50: the batch means see a fraction of the error.
  const std::vector<double> slow = autoregressive(rng, kPrecisionFirstCheck, 0.98, 1.0);
  const ColumnPrecision first = checksOf(slow).front().estimate;
  EXPECT_LT(first.batchMeansError / std::sqrt(varianceOfMean(0.98, 1.0, 200.0)), 0.5);
  EXPECT_FALSE(first.batchesLongEnough);
}

// A fast relaxation with a slow one beneath: the measurements' lag-one correlation sees the
// fast one alone, so the autoregression falls short; the batches count as long enough only once
// the batch means have grown to the slow one's error.
TEST(PrecisionBatches, ASlowComponentHoldsTheChecksOffUntilTheBatchesSpanIt) {
  const std::size_t M = kPrecisionFirstCheck << 10;
  std::mt19937_64 rng(23);
  const std::vector<double> fast = autoregressive(rng, M, 0.3, 1.0);
  const std::vector<double> slow = autoregressive(rng, M, 0.99, std::sqrt(0.5));
  std::vector<double> x(M);
  for (std::size_t t = 0; t < M; ++t) x[t] = 5.0 + fast[t] + slow[t];
  const std::vector<Check> checks = checksOf(x);
  EXPECT_FALSE(checks.front().estimate.batchesLongEnough);
  EXPECT_LT(checks.front().estimate.autoregressiveError /
                std::sqrt(varianceOfMean(0.3, 1.0, 200.0) + varianceOfMean(0.99, 0.5, 200.0)),
            0.7);
  bool anyLongEnough = false;
  for (const Check& k : checks) {
    if (!k.estimate.batchesLongEnough) continue;
    anyLongEnough = true;
    const double m = (double)k.measurements;
    const double exact = std::sqrt(varianceOfMean(0.3, 1.0, m) + varianceOfMean(0.99, 0.5, m));
    EXPECT_GT(k.estimate.standardError / exact, 0.6) << k.measurements;
    EXPECT_LT(k.estimate.standardError / exact, 1.6) << k.measurements;
  }
  EXPECT_TRUE(anyLongEnough);
}

TEST(PrecisionColumns, NamesAreReadAndRefused) {
  EXPECT_EQ(precisionColumnNames(defaultPrecisionColumns()),
            (std::vector<std::string>{"Ftot", "DistanceSelected"}));
  std::string why;
  const std::optional<unsigned long> two = readPrecisionColumns("PhiSel,Ftot", why);
  ASSERT_TRUE(two);
  EXPECT_EQ(precisionColumnNames(*two), (std::vector<std::string>{"Ftot", "PhiSel"}));
  for (const char* bad : {"", "Ftot,", "MeanSb", "Gamma"}) {
    EXPECT_FALSE(readPrecisionColumns(bad, why)) << bad;
    EXPECT_NE(why.find("'"), std::string::npos) << bad;
  }
}

// A point measures up to the check that meets its target, or to the last check within its cap.
TEST(PrecisionMeasuring, APointStopsAtItsTargetOrAtItsCap) {
  PointRun r;
  r.t_intro = 40;
  r.t_interval = 4;
  r.n_measure = 30;
  r.g = 3;
  r.N = 60;
  r.c = 20.0;
  r.mu = 0.5;
  struct Case {
    double precision;
    unsigned long maxGenerations, measurements;  // 0: at whichever check meets the target
    bool reached;
  } cases[] = {{1.0, 1000000, 0, true}, {1e-9, 3200, 800, false}, {1e-9, 3199, 400, false}};
  for (const Case& c : cases) {
    r.precision = c.precision;
    r.maxGenerations = c.maxGenerations;
    std::ostringstream quiet;
    const PointResult result = measurePoint(r, 3, quiet);
    ASSERT_TRUE(result.precision) << c.precision;
    const PrecisionOutcome& o = *result.precision;
    const unsigned long M = c.measurements ? c.measurements : o.measurements;
    EXPECT_TRUE(M % 200 == 0 && ((M / 200) & (M / 200 - 1)) == 0) << M << " is no check";
    EXPECT_EQ(result.measurements, M) << c.maxGenerations;
    EXPECT_EQ(o.measurements, M);
    EXPECT_EQ(o.generations, M * 4);
    EXPECT_EQ(o.reached, c.reached);
    EXPECT_EQ(o.limitReached, !c.reached);
    EXPECT_EQ(o.batchLength, M / kPrecisionBatches);
    EXPECT_EQ(o.names, (std::vector<std::string>{"Ftot", "DistanceSelected"}));
    EXPECT_EQ(result.errors.batches, kPrecisionBatches);
    const nlohmann::json json = precisionJson(o);
    EXPECT_EQ(json["reached"], c.reached);
    EXPECT_EQ(json["columns"].size(), 2u);
    EXPECT_EQ(precisionWarning(3, 3, 20, o).empty(), c.reached);
  }
  // Without a cap of its own a point may take ten times its fixed measurements.
  r.maxGenerations = 0;
  EXPECT_EQ(maxPrecisionMeasurements(r), 200u);  // 300 measurements fit no second check
  r.n_measure = 800;
  EXPECT_EQ(maxPrecisionMeasurements(r), 6400u);
}
