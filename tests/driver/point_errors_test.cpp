// The standard errors of a point's columns, on measurement series whose answer is known:
// stationary AR(1) series x_{t+1} = phi x_t + sqrt(1 - phi^2) e_t of unit variance, whose mean
// has the standard error sqrt((1 + phi) / (1 - phi) / M), against sqrt(Var / M) = sqrt(1 / M)
// for independent measurements.
#include "point_errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "series_analysis.hpp"

namespace {

std::vector<double> autoregressive(std::mt19937_64& rng, std::size_t n, double phi) {
  std::normal_distribution<double> e(0.0, 1.0);
  const double s = std::sqrt(1.0 - phi * phi);
  std::vector<double> x(n);
  double y = e(rng);
  for (double& v : x) {
    v = y;
    y = phi * y + s * e(rng);
  }
  return x;
}

std::size_t column(const char* name) {
  for (std::size_t c = 0; c < dataColumns().size(); ++c)
    if (std::string(dataColumns()[c].name) == name) return c;
  ADD_FAILURE() << name;
  return 0;
}

// A point of two traits whose log-fitness is `ftot`, whose trait 1 mean is `gamma` and whose
// other figures are fixed or simple.
PointErrors errorsOf(const std::vector<double>& ftot, const std::vector<double>& gamma) {
  BatchedSums batches(2, ftot.size(), false);
  for (std::size_t m = 0; m < ftot.size(); ++m) {
    const std::vector<double> x = {50.0, gamma[m]}, y = {1.0, 2.0}, f = {0.0, -0.5}, h = {0.0, 0.1},
                              e = {70.0, 70.0};
    batches.add(Measurement{m, 0, x, y, f, h, e, ftot[m], 0.25, 0.0, 0.0, 0.0,
                            static_cast<int>(m % 3), 0.5, 0.3, 0});
  }
  return batches.errors();
}

// The columns of a point whose neutral trait 0 and selected trait 1 take the same series.
PointErrors errorsOfBoth(const std::vector<double>& gamma, const std::vector<double>& delta) {
  BatchedSums batches(2, gamma.size(), false);
  for (std::size_t m = 0; m < gamma.size(); ++m) {
    const std::vector<double> x = {gamma[m], gamma[m]}, y = {delta[m], delta[m]}, f = {-0.5, -0.5},
                              h = {0.1, 0.1}, e = {70.0, 70.0};
    batches.add(Measurement{m, 0, x, y, f, h, e, -1.0, 0.25, 0.0, 0.0, 0.0, 0, 0.5, 0.3, 0});
  }
  return batches.errors();
}

std::size_t statColumn(const char* name) {
  for (std::size_t c = 0; c < statColumns().size(); ++c)
    if (std::string(statColumns()[c].name) == name) return c;
  ADD_FAILURE() << name;
  return 0;
}

// The variance of the mean of M consecutive values of the unit AR(1) of lag-one correlation phi.
double varianceOfMean(double phi, std::size_t M) {
  double sum = 1.0, power = 1.0;
  for (std::size_t k = 1; k < M; ++k) {
    power *= phi;
    sum += 2.0 * (1.0 - static_cast<double>(k) / M) * power;
  }
  return sum / M;
}

}  // namespace

// Over replicates the estimated error of a mean agrees with the true one, which correlation
// makes several times sqrt(Var / M); for independent measurements it is sqrt(Var / M).
TEST(PointErrors, MeansOfCorrelatedAndIndependentMeasurements) {
  struct Case {
    double phi;
    const char* what;
  } cases[] = {{0.0, "independent"}, {0.9, "correlated"}};
  const std::size_t M = 20000, replicates = 40;
  std::mt19937_64 rng(5);
  for (const Case& c : cases) {
    double meanRatio = 0.0;
    for (std::size_t r = 0; r < replicates; ++r) {
      const std::vector<double> ftot = autoregressive(rng, M, c.phi);
      const PointErrors e = errorsOf(ftot, autoregressive(rng, M, 0.0));
      const double truth = std::sqrt((1.0 + c.phi) / (1.0 - c.phi) / M);
      meanRatio += e.data[column("Ftot")] / truth / replicates;
    }
    // 19 degrees of freedom per estimate: a replicate's ratio scatters by about 16 %, the
    // mean of 40 by about 3 %.
    EXPECT_NEAR(meanRatio, 1.0, 0.15) << c.what;
  }
  const std::vector<double> ftot = autoregressive(rng, M, 0.9);
  const double naive = std::sqrt(1.0 / M);
  EXPECT_GT(errorsOf(ftot, ftot).data[column("Ftot")], 3.0 * naive)
      << "correlated measurements: larger than sqrt(Var / M)";
}

// For a plain time average the jackknife over batches is the batch-means estimate itself (its
// batches of 20 span many of the series' correlation times).
TEST(PointErrors, PlainAveragesGetTheBatchMeansError) {
  std::mt19937_64 rng(8);
  const std::vector<double> ftot = autoregressive(rng, 400, 0.3);
  const std::vector<double> gamma = autoregressive(rng, 400, 0.3);
  const PointErrors e = errorsOf(ftot, gamma);
  EXPECT_EQ(e.batches, 20u);
  EXPECT_NEAR(e.data[column("Ftot")], batchMeans(ftot).standardError, 1e-12);
  EXPECT_NEAR(e.stat[1][1], batchMeans(gamma).standardError, 1e-12) << "Gamma of trait 1";
  // Figures that do not vary have no error; neither do the key columns.
  EXPECT_EQ(e.data[column("FtotDiv")], 0.0);
  EXPECT_EQ(e.data[column("CPUTimeSec")], 0.0);
  EXPECT_EQ(e.stat[0][0], 0.0) << "c_i";
}

// A variance column's error, for independent normal measurements sqrt(2 / M) Var^2.
TEST(PointErrors, VarianceColumnsGetAnErrorOfTheirOwn) {
  std::mt19937_64 rng(9);
  const std::size_t M = 20000;
  double ratio = 0.0;
  for (int r = 0; r < 40; ++r) {
    const PointErrors e = errorsOf(autoregressive(rng, M, 0.0), autoregressive(rng, M, 0.0));
    ratio += e.data[column("FtotVar")] / std::sqrt(2.0 / M) / 40;
  }
  EXPECT_NEAR(ratio, 1.0, 0.15);
}

// The neutral trait relaxes by mutation alone, exp(-1/100) per interval in a default schedule:
// 2000 measurements make batches of 100, half an integrated autocorrelation time. Its mean is
// a first-order autoregression; over replicates its error gives (mean - truth) / error an rms
// near 1, where the batch means of the same series give about 1.85. A selected trait under weak
// selection relaxes as slowly: the same series as trait 1 gets an error as honest from the
// running sums that stand in for its series.
TEST(PointErrors, TheTraitsErrorsHoldWhereBatchesAreShorterThanTheirCorrelations) {
  const double phi = std::exp(-1.0 / 100.0);
  const std::size_t M = 2000, replicates = 300;
  const double truth = std::sqrt(varianceOfMean(phi, M));
  const std::size_t gamma = statColumn("Gamma"), distance = statColumn("Distance"),
                    variance = statColumn("GammaVar");
  std::mt19937_64 rng(17);
  double neutralZ2 = 0.0, selectedZ2 = 0.0, batchedZ2 = 0.0, neutralRatio = 0.0;
  std::vector<double> variances, neutralVarianceErrors, selectedVarianceErrors;
  for (std::size_t r = 0; r < replicates; ++r) {
    std::vector<double> x = autoregressive(rng, M, phi);
    double mean = 0.0;
    for (double& v : x) mean += v / M;
    double var = 0.0;
    for (double& v : x) var += v * v / M;
    variances.push_back(var - mean * mean);
    for (double& v : x) v += 50.0;
    const PointErrors e = errorsOfBoth(x, autoregressive(rng, M, 0.3));
    neutralZ2 += mean * mean / (e.stat[0][gamma] * e.stat[0][gamma]) / replicates;
    selectedZ2 += mean * mean / (e.stat[1][gamma] * e.stat[1][gamma]) / replicates;
    const double batched = batchMeans(x).standardError;
    batchedZ2 += mean * mean / (batched * batched) / replicates;
    neutralRatio += e.stat[0][gamma] / truth / replicates;
    EXPECT_NEAR(e.stat[0][distance], e.stat[0][gamma], 1e-9 * e.stat[0][gamma])
        << "the distance from a fixed optimum";
    neutralVarianceErrors.push_back(e.stat[0][variance]);
    selectedVarianceErrors.push_back(e.stat[1][variance]);
  }
  // With about ten effective measurements per series the error scatters like a t with ten
  // degrees of freedom's (rms 1.12); the rms of 300 z lies within some 5 % of it.
  EXPECT_GT(std::sqrt(neutralZ2), 0.9);
  EXPECT_LT(std::sqrt(neutralZ2), 1.3);
  EXPECT_NEAR(neutralRatio, 1.05, 0.12);
  EXPECT_GT(std::sqrt(selectedZ2), 0.9) << "the selected trait";
  EXPECT_LT(std::sqrt(selectedZ2), 1.3) << "the selected trait";
  EXPECT_GT(std::sqrt(batchedZ2), 1.5) << "batch means of batches this short fall short";

  // The variance column: its spread over the replicates against the rms of its errors.
  double mean = 0.0, spread = 0.0, neutral = 0.0, selected = 0.0;
  for (double v : variances) mean += v / replicates;
  for (std::size_t r = 0; r < replicates; ++r) {
    spread += (variances[r] - mean) * (variances[r] - mean) / (replicates - 1);
    neutral += neutralVarianceErrors[r] * neutralVarianceErrors[r] / replicates;
    selected += selectedVarianceErrors[r] * selectedVarianceErrors[r] / replicates;
  }
  std::cout << "rms z " << std::sqrt(neutralZ2) << " (selected trait " << std::sqrt(selectedZ2)
            << ", batch means " << std::sqrt(batchedZ2) << "), GammaVar spread / error "
            << std::sqrt(spread / neutral) << " (selected trait " << std::sqrt(spread / selected)
            << ")\n";
  EXPECT_NEAR(std::sqrt(spread / neutral), 1.0, 0.25) << "GammaVar of the neutral trait";
  EXPECT_NEAR(std::sqrt(spread / selected), 1.0, 0.25) << "GammaVar of the selected trait";
}

// DLambdaSq, the squared distance times the trait variance, is a slow series under fast noise:
// its lag-one correlation sees only the noise. Its regression on the trait's mean (the neutral
// trait's kept values) or on its distance and squared distance (a selected trait's running
// sums) keeps the slow part: over replicates its errors match the spread of its values, where
// batch means fall short.
TEST(PointErrors, ASlowColumnUnderFastNoiseGetsItsSlowPart) {
  const double phi = std::exp(-1.0 / 100.0);
  const std::size_t M = 2000, replicates = 300;
  const std::size_t column = statColumn("DLambdaSq");
  std::mt19937_64 rng(19);
  std::exponential_distribution<double> noise(1.0);
  std::vector<double> values;
  double neutral = 0.0, selected = 0.0, batched = 0.0;
  for (std::size_t r = 0; r < replicates; ++r) {
    std::vector<double> x = autoregressive(rng, M, phi), y(M), product(M);
    double value = 0.0;
    for (std::size_t m = 0; m < M; ++m) {
      x[m] = 50.0 + 5.0 * x[m];
      y[m] = noise(rng);
      product[m] = (x[m] - 70.0) * (x[m] - 70.0) * y[m];
      value += product[m] / M;
    }
    values.push_back(value);
    const PointErrors e = errorsOfBoth(x, y);
    neutral += e.stat[0][column] * e.stat[0][column] / replicates;
    selected += e.stat[1][column] * e.stat[1][column] / replicates;
    const double b = batchMeans(product).standardError;
    batched += b * b / replicates;
  }
  double mean = 0.0, spread = 0.0;
  for (double v : values) mean += v / replicates;
  for (double v : values) spread += (v - mean) * (v - mean) / (replicates - 1);
  std::cout << "DLambdaSq spread / error " << std::sqrt(spread / neutral) << " (selected trait "
            << std::sqrt(spread / selected) << ", batch means " << std::sqrt(spread / batched)
            << ")\n";
  EXPECT_NEAR(std::sqrt(spread / neutral), 1.0, 0.25) << "the neutral trait";
  EXPECT_NEAR(std::sqrt(spread / selected), 1.0, 0.25) << "the selected trait";
  EXPECT_GT(std::sqrt(spread / batched), 1.4) << "batch means of batches this short fall short";
}

// The point's scalars relax with its selected traits: a log-fitness Ftot that relaxes as slowly
// as a batch is long, and a flux PhiMut whose slow part (a tenth of its variance, following Ftot)
// rides on fast noise, so that its own lag-one correlation is nearly 0. Over replicates both
// errors match the spread of the means, where batch means fall short.
TEST(PointErrors, SlowScalarsGetTheirSlowPart) {
  const double phi = std::exp(-1.0 / 100.0);
  const std::size_t M = 2000, replicates = 300;
  const std::size_t ftotColumn = column("Ftot"), fluxColumn = column("PhiMut");
  std::mt19937_64 rng(23);
  std::normal_distribution<double> noise(0.0, 1.0);
  struct Spread {
    std::vector<double> means;
    double errors = 0.0, batched = 0.0;
  } ftotSpread, fluxSpread;
  for (std::size_t r = 0; r < replicates; ++r) {
    const std::vector<double> slow = autoregressive(rng, M, phi);
    std::vector<double> ftot(M), flux(M);
    for (std::size_t m = 0; m < M; ++m) {
      ftot[m] = -40.0 + slow[m];
      flux[m] = 0.3 * slow[m] + noise(rng);
    }
    BatchedSums batches(2, M, false);
    for (std::size_t m = 0; m < M; ++m) {
      const std::vector<double> x = {50.0, 70.0}, y = {1.0, 2.0}, f = {0.0, -0.5}, h = {0.0, 0.1},
                                e = {70.0, 70.0};
      batches.add(
          Measurement{m, 0, x, y, f, h, e, ftot[m], 0.25, 0.0, 0.0, flux[m], 0, 0.0, 0.0, 0});
    }
    const PointErrors e = batches.errors();
    for (auto [spread, series, c] : {std::make_tuple(&ftotSpread, &ftot, ftotColumn),
                                     std::make_tuple(&fluxSpread, &flux, fluxColumn)}) {
      double mean = 0.0;
      for (double v : *series) mean += v / M;
      spread->means.push_back(mean);
      spread->errors += e.data[c] * e.data[c] / replicates;
      const double b = batchMeans(*series).standardError;
      spread->batched += b * b / replicates;
    }
  }
  for (auto [name, spread] :
       {std::make_pair("Ftot", &ftotSpread), std::make_pair("PhiMut", &fluxSpread)}) {
    double mean = 0.0, variance = 0.0;
    for (double v : spread->means) mean += v / replicates;
    for (double v : spread->means) variance += (v - mean) * (v - mean) / (replicates - 1);
    std::cout << name << " spread / error " << std::sqrt(variance / spread->errors)
              << " (batch means " << std::sqrt(variance / spread->batched) << ")\n";
    EXPECT_NEAR(std::sqrt(variance / spread->errors), 1.0, 0.25) << name;
    EXPECT_GT(std::sqrt(variance / spread->batched), 1.3) << name << ": batch means fall short";
  }
}

// Where the batches span many correlation times the neutral trait's errors are the jackknife's,
// as every other trait's.
TEST(PointErrors, TheNeutralTraitKeepsTheJackknifeWhereBatchesAreLong) {
  std::mt19937_64 rng(18);
  const std::vector<double> x = autoregressive(rng, 2000, 0.5), y = autoregressive(rng, 2000, 0.0);
  const PointErrors e = errorsOfBoth(x, y);
  for (std::size_t c = 0; c < statColumns().size(); ++c)
    if (std::string(statColumns()[c].name) != "c_i") {
      EXPECT_EQ(e.stat[0][c], e.stat[1][c]) << statColumns()[c].name;
    }
}

// A run whose batches double (--precision) keeps at most kMaxNeutralValues of the neutral trait,
// and its neutral error agrees with that of a run planned at the final length.
TEST(PointErrors, DoublingBatchesKeepTheNeutralValuesBounded) {
  std::mt19937_64 rng(21);
  const unsigned long n = 200UL << 10;  // 204800 measurements, ten doublings
  const std::vector<double> x = autoregressive(rng, n, 0.999), ftot(n, -1.0);
  BatchedSums doubled(2, 200, false), planned(2, n, false);
  unsigned long planFor = 200;
  for (std::size_t m = 0; m < n; ++m) {
    if (m == planFor) {
      doubled.doubleBatches();
      planFor *= 2;
    }
    const std::vector<double> traits = {x[m], 1.0}, y = {1.0, 2.0}, f = {0.0, -0.5}, h = {0.0, 0.1},
                              e = {0.0, 70.0};
    const Measurement measurement{m,    0,   traits, y,   f, h,   e,   ftot[m],
                                  0.25, 0.0, 0.0,    0.0, 0, 0.5, 0.3, 0};
    doubled.add(measurement);
    planned.add(measurement);
  }
  EXPECT_LE(doubled.neutralValuesKept(), BatchedSums::kMaxNeutralValues);
  EXPECT_GE(doubled.neutralValuesKept(), BatchedSums::kMaxNeutralValues / 2);
  const std::size_t gamma = statColumn("Gamma");
  const double ratio = doubled.errors().stat[0][gamma] / planned.errors().stat[0][gamma];
  EXPECT_GT(ratio, 0.9);
  EXPECT_LT(ratio, 1.1);
}

// Too few measurements for an error, and the records laid out as the data and stat records.
TEST(PointErrors, ShortSeriesAndRecordLayout) {
  EXPECT_TRUE(std::isnan(errorsOf({1.0}, {2.0}).data[column("Ftot")]));
  EXPECT_FALSE(std::isnan(errorsOf({1.0, 3.0}, {2.0, 2.0}).data[column("Ftot")]));

  PointSums averages(2);
  averages.c_i = {0.0, 20.0};
  const PointErrors e = errorsOf({1.0, 3.0, 2.0, 5.0}, {2.0, 2.0, 1.0, 1.0});
  const std::string data = dataErrorRecord(16, 20, 0, e);
  EXPECT_EQ(data.rfind("16\t20\t0\t", 0), 0u);
  std::size_t tabs = 0;
  for (char ch : data) tabs += ch == '\t';
  EXPECT_EQ(tabs, 2 + dataColumns().size());
  const std::string stat = statErrorBlock(16, 20, 0, averages, e);
  EXPECT_EQ(stat.find("16\t20\t0\t1\t20\t"), stat.find('\n') + 1) << "trait 1 with its c_i";
}
