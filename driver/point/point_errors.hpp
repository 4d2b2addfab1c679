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
#ifndef POINT_ERRORS_HPP
#define POINT_ERRORS_HPP

#include <string>
#include <vector>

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

 private:
  friend class PointStateCodec;  // saves and restores the sums in a checkpoint

  unsigned long n_measure, batchSize;
  bool covariances;
  std::vector<PointSums> batches;
  std::vector<unsigned long> counts;  // measurements per batch
};

// The error records, laid out as the data record and the stat block of the point: the same
// key columns, then each column's standard error in its place.
std::string dataErrorRecord(double param1, double param2, int g_ess, const PointErrors& e);
std::string statErrorBlock(double param1, double param2, int g_ess, const PointSums& averages,
                           const PointErrors& e);

#endif
