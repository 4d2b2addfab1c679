// Running sums against the series they summarise: every combination within a block has the
// autoregression and covariance that the stored series of that combination gives.
#include "lagged_moments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "series_analysis.hpp"

namespace {

// Two copies of four terms in blocks {3, 1}: correlated terms far from zero (a huge mean with a
// small spread loses nothing: the sums are taken about the first measurement).
struct Fixture {
  static constexpr std::size_t copies = 2, terms = 4, n = 3000;
  LaggedMoments moments{copies, {3, 1}};
  std::vector<std::vector<double>> series;  // [copy * terms + k][m]

  Fixture() : series(copies * terms, std::vector<double>(n)) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> e(0.0, 1.0);
    // row holds one measurement of all copies, laid out like the first index of series: copy 1,
    // term 2 is at 1 * 4 + 2 = 6.
    std::vector<double> slow(copies, 0.0), row(copies * terms);
    for (std::size_t m = 0; m < n; ++m) {
      for (std::size_t c = 0; c < copies; ++c) {
        // The stationary variance is 0.25^2 / (1 - 0.97^2), about 1.06, so the spread is around a
        // millionth of the 1e6 offset.
        slow[c] = 0.97 * slow[c] + 0.25 * e(rng);
        const double fast = e(rng);
        // Terms 0, 1 and 3 share slow, and 1 and 2 share fast, which gives the covariances
        // something to find. The factor c + 1 makes the copies differ, so a mix-up between them
        // would show.
        const double values[] = {1e6 + slow[c], 1e6 + slow[c] * slow[c] + 0.1 * fast, -3.0 + fast,
                                 5.0 * slow[c] + e(rng)};
        for (std::size_t k = 0; k < terms; ++k)
          row[c * terms + k] = series[c * terms + k][m] = values[k] * (c + 1.0);
      }
      moments.add(row.data());
    }
  }
  // Takes the offset back out of terms 0 and 1, for example 2e6 in copy 1. A constant shift
  // changes neither variance nor lagged correlation, but it keeps the reference sums from losing
  // digits.
  std::vector<double> combination(std::size_t copy, const std::vector<double>& a) const {
    std::vector<double> s(n, 0.0);
    for (std::size_t k = 0; k < terms; ++k)
      if (a[k] != 0.0)
        for (std::size_t m = 0; m < n; ++m)
          s[m] += a[k] * (series[copy * terms + k][m] - 1e6 * (k < 2) * (copy + 1.0));
    return s;
  }
};

}  // namespace

TEST(LaggedMoments, CombinationsAgreeWithTheirStoredSeries) {
  const Fixture f;
  EXPECT_EQ(f.moments.count(), Fixture::n);
  // The nonzero coefficients of each combination stay within one block: the first four use terms 0
  // to 2, the last only term 3.
  const std::vector<std::vector<double>> combinations = {
      {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5, -2, 3, 0}, {0, 0, 0, 1}};
  for (std::size_t copy = 0; copy < Fixture::copies; ++copy)
    for (const std::vector<double>& a : combinations) {
      const LongRunVariance sums = f.moments.of(copy, a);
      const LongRunVariance stored = longRunVariance(f.combination(copy, a));
      EXPECT_NEAR(sums.variance, stored.variance, 1e-7 * stored.variance);
      EXPECT_NEAR(sums.autoregressive, stored.autoregressive, 1e-7 * stored.autoregressive);
      EXPECT_NEAR(sums.lagOne, stored.lagOne, 1e-9);
    }
  // Means and covariances.
  double mean = 0.0;
  // Index 4 + 2 is term 2 of copy 1, the pair asked for below.
  for (double x : f.series[Fixture::terms + 2]) mean += x / Fixture::n;
  EXPECT_NEAR(f.moments.mean(1, 2), mean, 1e-12 * std::fabs(mean));
  const std::vector<double> a = {1, 0, 0, 0}, b = {0, 0, 1, 0};
  const std::vector<double> x = f.combination(0, a), y = f.combination(0, b);
  double mx = 0.0, my = 0.0, cov = 0.0;
  for (std::size_t m = 0; m < Fixture::n; ++m) {
    mx += x[m] / Fixture::n;
    my += y[m] / Fixture::n;
  }
  // The divisor is n, not n - 1; at a tolerance of 1e-9 the two would not pass for each other.
  for (std::size_t m = 0; m < Fixture::n; ++m) cov += (x[m] - mx) * (y[m] - my) / Fixture::n;
  EXPECT_NEAR(f.moments.covariance(0, a, b), cov, 1e-9);
  EXPECT_EQ(f.moments.blockOf(2), 0u);
  EXPECT_EQ(f.moments.blockOf(3), 1u);
}

TEST(LaggedMoments, ShortSeriesConstantSeriesAndCombinationsAcrossBlocks) {
  // Two blocks of one term each, so that the coefficients {1, 1} already reach across blocks.
  LaggedMoments moments(1, {1, 1});
  const double row[] = {2.0, 7.0};
  for (int m = 0; m < 4; ++m) moments.add(row);
  EXPECT_EQ(moments.of(0, {1, 0}).autoregressive, 0.0) << "fewer than 5 measurements";
  // Now 14 measurements are in, past the minimum of 5, so the zero below comes from the constant
  // values and not from a short series.
  for (int m = 0; m < 10; ++m) moments.add(row);
  EXPECT_EQ(moments.of(0, {1, 0}).variance, 0.0) << "a constant series";
  EXPECT_EQ(moments.of(0, {0, 0}).variance, 0.0) << "no terms";
  EXPECT_THROW(moments.of(0, {1, 1}), std::logic_error);
}
