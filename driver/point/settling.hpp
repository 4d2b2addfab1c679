// Whether a point's population had settled when its measurements began, from four series the
// measurements already read: the mean log-fitness, the mean over the selected traits (every
// trait but the neutral trait 0) of the mean trait value and of the trait variance, and the
// mean of the neutral trait, which relaxes slowest (at the mutation rate alone, with a time
// constant of N / mu generations).
//
// The series are kept per measurement, or as means of consecutive measurements for series
// longer than kMaxKeptValues, and judged by diagnosePoint (series_analysis.hpp). --settle runs
// windows of such series after the burn-in until one looks settled.
#ifndef SETTLING_HPP
#define SETTLING_HPP

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "result_records.hpp"
#include "series_analysis.hpp"

// A watched series: its name in the run record, its name in the warnings and its value in one
// measurement. The one table of the series, in the order of PointSettling::series.
struct WatchedSeries {
  const char* name;
  const char* spoken;
  double (*value)(const Measurement&);
};
const std::vector<WatchedSeries>& watchedSeries();
// Their names: "log_fitness", "selected_trait_mean", "selected_trait_variance",
// "neutral_trait_mean".
const std::vector<std::string>& watchedSeriesNames();

class SettlingSeries {
 public:
  // For a point of n_measure measurements.
  explicit SettlingSeries(unsigned long n_measure);
  void add(const Measurement& m);
  // The verdict with every k in measurements.
  PointSettling diagnose() const;
  // The kept values of each series, in the order of watchedSeriesNames().
  const std::vector<std::vector<double>>& values() const { return kept; }

  // The most values kept per series (8 bytes each).
  static constexpr unsigned long kMaxKeptValues = 100000;

 private:
  friend class PointStateCodec;  // saves and restores the series in a checkpoint

  unsigned long n_measure, blockSize, inBlock = 0;
  std::vector<std::vector<double>> kept;
  std::vector<double> blockSum;
};

// The selected traits' mean value and variance of one measurement (traits 1 to G - 1).
double selectedTraitMean(const Measurement& m);
double selectedTraitVariance(const Measurement& m);

// --settle: windows of kSettleWindowMeasurements measurements at the point's interval, at
// most kSettleWindows of them; the run goes on from the first window that looks settled
// (settledAfter its predecessor, so at least two windows).
constexpr unsigned long kSettleWindowMeasurements = 200;
constexpr unsigned long kSettleWindows = 25;

// Whether the later of two consecutive windows looks settled: its own series show no
// transient, and no series' mean moved from the earlier window by more than
// kWindowAgreement combined batch-means standard errors. The second test catches a slow drift
// through a whole window, which leaves the first no early part to tell apart.
constexpr double kWindowAgreement = 4.0;
bool settledAfter(const SettlingSeries& earlier, const SettlingSeries& later);

// The run record's account of the verdict of a point of n_measure measurements.
nlohmann::json settlingJson(const PointSettling& verdict, unsigned long n_measure);

// "Warning: point 25 (g = 4096, c = 2000) was still settling during its first 31 of 2000
// measurements (log-fitness, selected traits' mean); ..." for a point found unsettled, with
// its line end; empty for a settled point.
std::string settlingWarning(int i, double g, double c, const PointSettling& verdict,
                            unsigned long n_measure);
// The one note of a run some of whose points are undecided (PointSettling::undecided), once
// after its points: "Note: 28 of the 31 points of this run are undecided: with fewer than 40
// measurements ..., or --measurements 40 or more.", with its line end. `quick`: the run took the
// quick schedule's measurements, so that the default schedule would give the points more.
std::string undecidedNote(int undecided, int points, bool quick);
// Whether a point measured as several replicates is undecided: the least of its replicates'
// verdicts (still settling < undecided < settled) is undecided, so that one replicate still
// settling makes the point so, and one too short to test leaves it undecided.
bool replicatesUndecided(const std::vector<const PointSettling*>& verdicts);
// The warning of a --settle run that reached its limit without settling.
std::string settleLimitWarning(int i, double g, double c, unsigned long generations);

#endif
