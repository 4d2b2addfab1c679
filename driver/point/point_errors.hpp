// Standard errors of a point's time averages that allow for correlated measurements.
//
// Consecutive measurements of one population are correlated, so sqrt(Var / M) understates the
// error of their mean. The measurements are cut into B batches of consecutive measurements
// (B = min(20, M); the last batch takes the remainder), and each column's error is the
// jackknife over the batches (Quenouille 1956; the grouped jackknife of Efron 1982, ch. 3):
// the column is computed again from the measurements of all batches but one, and the spread of
// those B values gives its error. For a column that is a plain time average this is exactly
// the batch-means estimate (Schmeiser 1982); the variance, covariance and ratio columns
// (FtotVar, CovF1F2, MeanSb, ...) get their errors by the same rule without a formula of their
// own. Batches must be long compared with the correlation time of the measurements for their
// means to be nearly independent; twenty batches give the estimate 19 degrees of freedom.
// The settling diagnosis (series_analysis.hpp) uses about sqrt(M) batches and leaves a remainder
// out: it judges the shape of a series, not the error of the average a record holds.
//
// The neutral trait 0 relaxes by mutation alone, with a time constant of N / mu generations,
// which in a schedule of 2000 measurements is as long as a batch: batch means then give about a
// third of its mean's variance. Its values are therefore also kept per measurement (as means
// of a few where a point makes more than kMaxNeutralValues), and where a batch spans fewer than
// kShortBatch integrated autocorrelation times of a column's series, that column's error is the
// larger of the jackknife's and the corrected first-order autoregression's of the series
// (longRunVariance, series_analysis.hpp). A mean of the neutral trait is such a relaxation
// exactly: its autocorrelation is exp(-lag mu / N). The series of a column that is not a plain
// mean (GammaVar, DistanceSq, ...) is its linearisation, the measurements weighted by the
// column's derivatives in the averages it is made of; a series whose slow part rides on fast
// noise (DLambdaSq) is fitted as its regression on the trait's mean plus a residual, each by the
// autoregression, since its own lag-one correlation sees only the noise.
//
// A selected trait under weak selection relaxes nearly as slowly, and the point's log-fitness
// and flux with it. Their series cannot all be kept, but running sums of their terms and of the
// products of neighbouring measurements' terms (LaggedMoments) give every column's linearised
// series its autoregression all the same; where a batch spans fewer than kShortBatch of the
// integrated autocorrelation times it gives, the column's error is the larger of the two, as
// for the neutral trait.
#ifndef POINT_ERRORS_HPP
#define POINT_ERRORS_HPP

#include <string>
#include <vector>

#include "lagged_moments.hpp"
#include "result_records.hpp"

// The standard error of every data column (in the order of dataColumns()) and of every stat
// column of every trait (stat[t], in the order of statColumns()). NaN where a point has fewer
// than two measurements. The key columns c_i and CPUTimeSec have no error (0).
struct PointErrors {
  std::vector<double> data;
  std::vector<std::vector<double>> stat;
  unsigned long batches = 0;
};

class BatchedSums {
 public:
  BatchedSums(int G, unsigned long n_measure, bool covariances);
  // Takes measurement m.m of the n_measure the point makes, in order.
  void add(const Measurement& m);
  PointErrors errors() const;
  // Under --precision, once every batch is full: neighbouring batches merged in pairs, so that
  // the batches of twice as many measurements stay as many and twice as long.
  void doubleBatches();

  static unsigned long batchCount(unsigned long n_measure);
  // How many values of the neutral trait are kept (at most kMaxNeutralValues).
  std::size_t neutralValuesKept() const {
    return neutralBlockSum.empty() ? 0 : neutralKept.size() / neutralBlockSum.size();
  }

  // The most values of the neutral trait kept, 12 doubles each.
  static constexpr unsigned long kMaxNeutralValues = 100000;
  // Batches shorter than this many integrated autocorrelation times of a neutral column's
  // series fall short of its error: with twenty batches the rms of (mean - truth) / error on a
  // first-order autoregression is about 1.85 at 0.5, 1.26 at 2 and 1.05 at 8 of them.
  static constexpr double kShortBatch = 5.0;

 private:
  friend class PointStateCodec;  // saves and restores the sums in a checkpoint

  unsigned long n_measure, batchSize;
  bool covariances;
  std::vector<PointSums> batches;
  std::vector<unsigned long> counts;  // measurements per batch
  // The neutral trait's per-trait sums of each run of neutralBlock measurements, divided by
  // neutralBlock, one after the other in the order of the sums in PointSums; the sums of the
  // run under way.
  unsigned long neutralBlock, inNeutralBlock = 0;
  std::vector<double> neutralKept, neutralBlockSum;
  // The terms of traits 1 .. G - 1 and of the scalars, for their autoregressions.
  LaggedMoments traitMoments, dataMoments;
  std::vector<double> terms;  // one measurement's terms of every trait, trait 0 first

  void neutralErrors(PointErrors& e) const;
  // Where batches are short against a column's correlations: the larger of its error and its
  // autoregression's, for traits 1 .. G - 1 and the data columns.
  void autoregressiveErrors(PointErrors& e) const;
};

// The error records, laid out as the data record and the stat block of the point: the same
// key columns, then each column's standard error in its place.
std::string dataErrorRecord(double param1, double param2, int g_ess, const PointErrors& e);
std::string statErrorBlock(double param1, double param2, int g_ess, const PointSums& averages,
                           const PointErrors& e);

#endif
