// The settling verdict of a point from its measurements: the watched series, the thinning of
// long series, the windows of --settle, and the warning and record texts.
#include "settling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// A measurement of three traits whose log-fitness and selected traits' mean are `value`.
struct Reading {
  std::vector<double> x, y, f, h, e;
  Measurement at(unsigned long m, double value, double neutral = 50.0) {
    x = {neutral, value, value};
    y = {1.0, 2.0, 4.0};
    f = h = {0.0, 0.0, 0.0};
    e = {70.0, 70.0, 70.0};
    return Measurement{m, 0, x, y, f, h, e, value, 0.0, 0.0, 0.0, 0.0, 0, 0.0, 0.0, 0};
  }
};

// A stationary series with an optional relaxation exp(-m / tau) of the given height in front.
SettlingSeries series(unsigned long M, double height, double tau, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  SettlingSeries s(M);
  Reading r;
  for (unsigned long m = 0; m < M; ++m)
    s.add(r.at(m, height * std::exp(-double(m) / tau) + noise(rng), 50.0 + noise(rng)));
  return s;
}

}  // namespace

TEST(Settling, SelectedTraitsAreEveryTraitButTheNeutralOne) {
  Reading r;
  const Measurement m = r.at(0, 60.0, 10.0);
  EXPECT_EQ(selectedTraitMean(m), 60.0);
  EXPECT_EQ(selectedTraitVariance(m), 3.0);
}

// A transient is found with about its length, also in a series too long to keep whole, where
// k still counts measurements.
TEST(Settling, TransientsAreFoundInShortAndThinnedSeries) {
  for (unsigned long M : {2000ul, 250000ul}) {
    SCOPED_TRACE("M = " + std::to_string(M));
    const PointSettling calm = series(M, 0.0, 1.0, 1).diagnose();
    EXPECT_TRUE(calm.settled);
    const PointSettling early = series(M, 30.0, M / 50.0, 2).diagnose();
    EXPECT_FALSE(early.settled);
    EXPECT_GT(early.k, M / 50);
    EXPECT_LT(early.k, M / 5);
    ASSERT_EQ(early.series.size(), 4u);
    EXPECT_FALSE(early.series[0].settled) << "log-fitness";
    EXPECT_FALSE(early.series[1].settled) << "selected traits' mean";
    EXPECT_TRUE(early.series[3].settled) << "the neutral trait did not move";
  }
}

// --settle stops at a window with no transient of its own that agrees with the one before; a
// drift through both windows is not taken for a steady state.
TEST(Settling, WindowsOfSettleAgreeOnlyWhenNothingMoves) {
  const unsigned long W = kSettleWindowMeasurements;
  EXPECT_TRUE(settledAfter(series(W, 0.0, 1.0, 3), series(W, 0.0, 1.0, 4)));
  // The later window lies two units higher: a slow relaxation between the two.
  std::mt19937_64 rng(5);
  std::normal_distribution<double> noise(0.0, 1.0);
  SettlingSeries earlier(W), later(W);
  Reading r;
  for (unsigned long m = 0; m < W; ++m) {
    earlier.add(r.at(m, noise(rng)));
    later.add(r.at(m, 2.0 + noise(rng)));
  }
  EXPECT_FALSE(settledAfter(earlier, later));
  EXPECT_FALSE(settledAfter(series(W, 0.0, 1.0, 6), series(W, 30.0, W / 10.0, 7)));
}

TEST(Settling, WarningAndRecord) {
  PointSettling verdict;
  EXPECT_EQ(settlingWarning(28, 4096, 2000, verdict, 2000), "");
  verdict.settled = false;
  verdict.k = 31;
  verdict.unsettled = {3, 0};
  verdict.series.resize(4);
  EXPECT_EQ(settlingWarning(28, 4096, 2000, verdict, 2000),
            "Warning: point 28 (g = 4096, c = 2000) was still settling during its first 31 of "
            "2000 measurements (log-fitness, neutral trait); its averages include that "
            "transient. Rerun it with --settle or a longer --burn-in.\n");
  verdict.series[0].statistic = std::nan("");
  const nlohmann::json record = settlingJson(verdict, 2000);
  EXPECT_EQ(record["settled"], false);
  EXPECT_EQ(record["k"], 31);
  EXPECT_EQ(record["measurements"], 2000);
  EXPECT_EQ(record["unsettled_series"], nlohmann::json({"neutral_trait_mean", "log_fitness"}));
  EXPECT_TRUE(record["series"]["log_fitness"]["statistic"].is_null()) << "NaN is no JSON";
  for (const std::string& name : watchedSeriesNames())
    EXPECT_TRUE(record["series"].contains(name)) << name;
}
