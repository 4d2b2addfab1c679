/*
 * Reduces each measurement to one number per watched series, collects these numbers, and turns the
 * verdict on them into JSON and console text. SettlingSeries takes measurements one by one through
 * add, averages them in blocks when there are many, and hands the kept values to diagnosePoint.
 * The position of a series in the watchedSeries table is the index shared by the kept values, the
 * block sums, the verdicts and the names in the output. settledAfter compares two filled windows,
 * and the remaining functions format a finished verdict or combine the verdicts of replicates.
 */
#include "settling.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// Index 0 is left out of both the sum and the divisor: {5, 1, 3} gives (1 + 3) / 2 = 2. A single
// value stands for itself, and an empty vector gives 0 instead of a division by zero.
double meanOverSelected(const std::vector<double>& values) {
  if (values.size() < 2) return values.empty() ? 0.0 : values[0];
  double sum = 0.0;
  for (std::size_t t = 1; t < values.size(); ++t) sum += values[t];
  return sum / static_cast<double>(values.size() - 1);
}

}  // namespace

double selectedTraitMean(const Measurement& m) {
  return meanOverSelected(m.meanPhenotypes);
}

double selectedTraitVariance(const Measurement& m) {
  return meanOverSelected(m.varPhenotypes);
}

// Built on the first call and shared afterwards, so the returned reference stays valid for the
// whole run. A changed order changes the meaning of every stored index. The neutral trait's entry
// reads element 0, so a measurement must hold at least one trait.
const std::vector<WatchedSeries>& watchedSeries() {
  static const std::vector<WatchedSeries> series = {
      {"log_fitness", "log-fitness", [](const Measurement& m) { return m.meanFitness; }},
      {"selected_trait_mean", "selected traits' mean", selectedTraitMean},
      {"selected_trait_variance", "selected traits' variance", selectedTraitVariance},
      {"neutral_trait_mean", "neutral trait",
       [](const Measurement& m) { return m.meanPhenotypes[0]; }},
  };
  return series;
}

const std::vector<std::string>& watchedSeriesNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const WatchedSeries& s : watchedSeries()) all.emplace_back(s.name);
    return all;
  }();
  return names;
}

// The block size is the number of measurements divided by kMaxKeptValues, rounded up, so the kept
// values stay within that limit: 100000 measurements give blocks of 1, and 250000 give blocks of 3
// with 83333 kept means.
SettlingSeries::SettlingSeries(unsigned long n_measure_)
    : n_measure(n_measure_),
      blockSize((n_measure_ + kMaxKeptValues - 1) / kMaxKeptValues),
      kept(watchedSeries().size()),
      blockSum(watchedSeries().size(), 0.0) {
  // Zero measurements round to a block size of 0, which add would divide by.
  if (blockSize == 0) blockSize = 1;
  for (std::vector<double>& series : kept) series.reserve(std::min(n_measure_, kMaxKeptValues) + 1);
}

void SettlingSeries::add(const Measurement& m) {
  for (std::size_t s = 0; s < kept.size(); ++s) blockSum[s] += watchedSeries()[s].value(m);
  // Until the block is full, the sums only grow. A last block that never fills stays in blockSum
  // and does not reach the kept values: of 250000 measurements in blocks of 3, the last one is
  // left over.
  if (++inBlock < blockSize) return;
  for (std::size_t s = 0; s < kept.size(); ++s) {
    kept[s].push_back(blockSum[s] / static_cast<double>(blockSize));
    blockSum[s] = 0.0;
  }
  inBlock = 0;
}

// Works on the blocks completed so far and changes nothing in the series, so it can be called
// between two calls of add.
PointSettling SettlingSeries::diagnose() const {
  PointSettling verdict = diagnosePoint(kept);
  // Back from blocks to measurements.
  const auto measurements = [&](std::size_t blocks) {
    // With blocks of 3, a k of 10 blocks becomes 30 measurements. The cap keeps the result from
    // exceeding the point's own number of measurements.
    return std::min<std::size_t>(blocks * blockSize, n_measure);
  };
  verdict.k = measurements(verdict.k);
  for (SettlingVerdict& v : verdict.series) {
    v.k = measurements(v.k);
    v.mserK = measurements(v.mserK);
  }
  return verdict;
}

// The later window's own verdict comes first, since without it the comparison of means cannot make
// the window settled. Both windows hold the same series in the same order, so one index serves
// both.
bool settledAfter(const SettlingSeries& earlier, const SettlingSeries& later) {
  if (!later.diagnose().settled) return false;
  for (std::size_t s = 0; s < later.values().size(); ++s) {
    const BatchMeansEstimate a = batchMeans(earlier.values()[s]);
    const BatchMeansEstimate b = batchMeans(later.values()[s]);
    // The errors of the two means combine as the root of the sum of their squares: 0.3 and 0.4
    // give 0.5, so with a kWindowAgreement of 4 the mean may move by up to 2.
    const double spread = std::hypot(a.standardError, b.standardError);
    const double moved = std::fabs(b.mean - a.mean);
    // A series that is constant in both windows has not moved.
    if (moved == 0.0) continue;
    // Written as a negated comparison so that a NaN in the mean or the error counts as not
    // settled; moved > limit would be false for NaN and let it pass.
    if (!(moved <= kWindowAgreement * spread)) return false;
  }
  return true;
}

namespace {

// JSON has no NaN or infinity: such a statistic is written as null.
nlohmann::json number(double x) {
  return std::isfinite(x) ? nlohmann::json(x) : nlohmann::json();
}

}  // namespace

nlohmann::json settlingJson(const PointSettling& verdict, unsigned long n_measure) {
  const std::vector<std::string>& names = watchedSeriesNames();
  // Created explicitly as an array, so that a point with nothing to report writes an empty list
  // and not null.
  nlohmann::json unsettled = nlohmann::json::array();
  for (std::size_t s : verdict.unsettled) unsettled.push_back(names.at(s));
  for (std::size_t s : verdict.undiagnosable) unsettled.push_back(names.at(s));
  nlohmann::json series = nlohmann::json::object();
  for (std::size_t s = 0; s < verdict.series.size(); ++s) {
    const SettlingVerdict& v = verdict.series[s];
    series[names.at(s)] = {{"settled", v.settled},
                           {"decided", v.decided},
                           {"k", v.k},
                           {"statistic", number(v.statistic)},
                           {"transient_z", number(v.transientZ)},
                           {"drift_z", number(v.driftZ)},
                           {"mser_k", v.mserK},
                           {"truncated_mean", number(v.truncatedMean)},
                           {"rest_mean", number(v.restMean)},
                           {"rest_se", number(v.restStandardError)}};
  }
  // A point whose series are all too short to test is undecided, and not called settled.
  return {{"settled", verdict.settled && verdict.decided},
          {"decided", verdict.decided},
          {"k", verdict.k},
          {"measurements", n_measure},
          {"unsettled_series", unsettled},
          {"series", series}};
}

std::string settlingWarning(int i, double g, double c, const PointSettling& verdict,
                            unsigned long n_measure) {
  // A verdict that is both settled and undecided also ends here without text; undecidedNote
  // reports such points once for the run.
  if (verdict.settled) return "";
  std::vector<std::size_t> which = verdict.unsettled;
  which.insert(which.end(), verdict.undiagnosable.begin(), verdict.undiagnosable.end());
  // Merging the two lists can break the table's order; sorting restores it, so {0, 2} and {1} are
  // named as 0, 1, 2.
  std::sort(which.begin(), which.end());
  std::string names;
  for (std::size_t s : which)
    names += std::string(names.empty() ? "" : ", ") + watchedSeries()[s].spoken;
  std::ostringstream line;
  line << "Warning: point " << i << " (g = " << g << ", c = " << c << ") ";
  // The wording about values that are not finite is used only when no series is unsettled. With
  // both kinds present, the settling message names them together.
  if (verdict.unsettled.empty())
    line << "has measurements that are not finite (" << names
         << "); whether it had settled cannot be told.";
  else
    line << "was still settling during its first " << verdict.k << " of " << n_measure
         << " measurements (" << names
         << "); its averages include that transient. Rerun it with --settle or a longer "
            "--burn-in.";
  return line.str() + "\n";
}

std::string undecidedNote(int undecided, int points, bool quick) {
  std::ostringstream line;
  line << "Note: " << undecided << " of the " << points << " points of this run "
       << (undecided == 1 ? "is" : "are") << " undecided: with fewer than " << shortestTestedSeries
       << " measurements a point's series are too short to test whether it had settled. For a "
          "verdict, run longer: "
       << (quick ? "the default schedule instead of --quick, or " : "") << "--measurements "
       << shortestTestedSeries << " or more.\n";
  return line.str();
}

bool replicatesUndecided(const std::vector<const PointSettling*>& verdicts) {
  bool undecided = false;
  for (const PointSettling* v : verdicts) {
    // Returns at once because one unsettled replicate outweighs any undecided one, whichever comes
    // first: settled and undecided give true, undecided and unsettled give false. An empty list
    // gives false.
    if (!v->settled) return false;
    undecided = undecided || v->undecided();
  }
  return undecided;
}

std::string settleLimitWarning(int i, double g, double c, unsigned long generations) {
  std::ostringstream line;
  line << "Warning: point " << i << " (g = " << g << ", c = " << c << ") had not settled after "
       << generations << " generations of --settle (its limit of " << kSettleWindows
       << " windows of " << kSettleWindowMeasurements
       << " intervals); it was measured from there.\n";
  return line.str();
}
