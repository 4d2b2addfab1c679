// A run length chosen by the precision asked for (--precision): sequential fixed-precision
// estimation (Law & Carson 1979). A point measures until the relative standard error of each of
// its key columns is at most the target, or until its cap on generations.
//
// The measurements of each key column go into kPrecisionBatches batches of consecutive
// measurements, kPrecisionFirstBatch each at first. When every batch is full the target is
// checked; if it is not met, neighbouring batches are merged in pairs, so that the count of
// batches stays fixed and their length doubles, and the run goes on until the batches are full
// again. The error of a column is the larger of two estimates: the batch means', which holds
// without a model once batches span many correlation times, and an autoregression of order one
// on the single measurements, s^2 (1 + r) / (1 - r) / M, which holds for a relaxation with one
// time constant at any batch length. Their larger errs on the side of too few measurements
// being honest. The target counts as met only where the batches are at least
// kBatchAutocorrelationTimes integrated autocorrelation times long (the time that error
// implies, M SE^2 / s^2) long and the lag-one correlation of the batch means is at most
// kMaxBatchCorrelation, so that the batch means are nearly independent.
//
// The key columns are per-measurement values whose time averages are columns of the records:
// by default Ftot (the data file's mean log-fitness) and DistanceSelected (the selected traits'
// mean distance to their optima, the mean of the stat file's Distance over the traits i >= 1).
#ifndef PRECISION_HPP
#define PRECISION_HPP

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "experiment.hpp"
#include "result_records.hpp"

constexpr unsigned long kPrecisionBatches = 20;
constexpr unsigned long kPrecisionFirstBatch = 10;
// The measurements of the first check: the fewest a point under --precision takes.
constexpr unsigned long kPrecisionFirstCheck = kPrecisionBatches * kPrecisionFirstBatch;
// Batches of ten integrated autocorrelation times: their means then correlate by about 1/40
// from one batch to the next, and the time estimated from batches that long falls short of the
// true one by a few per cent only.
constexpr double kBatchAutocorrelationTimes = 10.0;
// Batch means correlated more than this from one batch to the next are too short, whatever the
// autocorrelation time says (a slow component can hide from it while the run is short).
constexpr double kMaxBatchCorrelation = 0.3;
// The default cap: this many times the generations of the point's fixed measurement phase.
constexpr double kDefaultCapFactor = 10.0;

// A column whose precision can be asked for: its name (as in the series file) and its value in
// one measurement. The series file's columns whose time average a record holds (MeanSb and SbSq
// are ratios of sums, not time averages of their per-measurement values).
struct PrecisionColumn {
  const char* name;
  double (*value)(const Measurement&);
};
const std::vector<PrecisionColumn>& precisionColumns();
// The columns as a set of bits, bit k for precisionColumns()[k]; the default Ftot and
// DistanceSelected.
unsigned long defaultPrecisionColumns();
std::vector<std::string> precisionColumnNames(unsigned long columns);
// "Ftot,PhiSel" as a set of bits; nothing when a name is not a column or the list is empty,
// with the reason in `why`.
std::optional<unsigned long> readPrecisionColumns(const std::string& text, std::string& why);

// What a column's batches say at a check.
struct ColumnPrecision {
  double mean = 0.0;
  double standardError = 0.0;        // the larger of the two below
  double batchMeansError = 0.0;      // from the kPrecisionBatches batch means
  double autoregressiveError = 0.0;  // from the lag-one autocorrelation of the measurements
  double lagOneCorrelation = 0.0;    // of the measurements, bias-corrected, in [0, 0.999]
  double batchCorrelation = 0.0;     // lag-one autocorrelation of the batch means
  double autocorrelationTime = 0.0;  // integrated, in measurements: M SE^2 / s^2
  bool batchesLongEnough = false;
  double relativeError() const;  // SE / |mean|; infinite for a mean of 0
};

// One series in batches whose length doubles. Sums are taken about the first value, so that a
// large mean with a small spread keeps its precision.
class DoublingBatches {
 public:
  DoublingBatches();
  void add(double x);
  // Whether every batch holds its full length.
  bool full() const { return count == batchLength * kPrecisionBatches; }
  // Neighbouring batches merged in pairs: half as many, twice as long, the rest empty.
  void doubleBatches();
  unsigned long measurements() const { return count; }
  unsigned long length() const { return batchLength; }
  // The estimate from the measurements so far; the batch means are those of the full batches.
  ColumnPrecision estimate() const;

 private:
  friend class PointStateCodec;  // saves and restores the batches in a checkpoint

  unsigned long batchLength = kPrecisionFirstBatch, count = 0;
  double shift = 0.0, sum = 0.0, sumSq = 0.0, lagSum = 0.0, first = 0.0, last = 0.0;
  std::vector<double> batchSums;  // about shift
};

// The outcome of a point's precision measuring, for its run record.
struct PrecisionOutcome {
  double target = 0.0;
  bool reached = false;       // every key column within the target, with batches long enough
  bool limitReached = false;  // stopped by the cap on generations
  unsigned long measurements = 0, generations = 0, maxGenerations = 0, batchLength = 0;
  std::vector<std::string> names;
  std::vector<ColumnPrecision> columns;
};

// The key columns of a point under --precision, and where its doublings stand.
class PrecisionMeasuring {
 public:
  explicit PrecisionMeasuring(const PointRun& run);
  void add(const Measurement& m);
  // The measurements at which the next check falls.
  unsigned long target() const { return kPrecisionFirstCheck << doublings; }
  // Whether a doubling of the batches would still fit within the cap.
  bool nextFits() const;
  // The check at target() measurements, from the key columns alone.
  PrecisionOutcome check() const;
  void doubleBatches();
  unsigned long doublingsDone() const { return doublings; }

 private:
  friend class PointStateCodec;

  double precision;
  unsigned long t_interval, maxGenerations;
  std::vector<std::size_t> which;  // the key columns, by their place in precisionColumns()
  std::vector<DoublingBatches> series;
  unsigned long doublings = 0;
};

// The cap of a point in generations of measurements: maxGenerations, or by default
// kDefaultCapFactor times n_measure intervals (at least kPrecisionFirstCheck), within what a
// point can count.
unsigned long defaultMaxGenerations(unsigned long n_measure, unsigned long t_interval);
// The most measurements a point under --precision takes: the last check within its cap.
unsigned long maxPrecisionMeasurements(const PointRun& run);
// The measurements a run's settling series are sized for: n_measure, or under --precision
// the most it may take.
unsigned long plannedMeasurements(const PointRun& run);

// The run record's "precision" object.
nlohmann::json precisionJson(const PrecisionOutcome& outcome);
// "Warning: point 7 (g = 64, c = 20) reached its cap of 3200000 generations before its
// relative errors reached 0.01: Ftot 0.013, ..." with its line end; empty when it was reached.
std::string precisionWarning(int i, double g, double c, const PrecisionOutcome& outcome);

#endif
