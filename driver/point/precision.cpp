/*
 * Lets a point measure until its relative errors are small enough, and reports how far it got. A
 * set of bits picks columns from one fixed table, and PrecisionMeasuring keeps a DoublingBatches
 * series for each picked column. Once target() measurements are in, check() turns every series
 * into an error estimate without changing any state. If the target is missed and nextFits() holds,
 * doubleBatches() has to run before the next add, because it makes room in the batches and moves
 * target() on. The outcome then goes out as JSON or as a warning line.
 */
#include "precision.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "point_rules.hpp"
#include "series_analysis.hpp"
#include "series_file.hpp"

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// The cap of a run: its own, or the default of its schedule.
double capOf(unsigned long maxGenerations, unsigned long n_measure, unsigned long t_interval) {
  // A maxGenerations of 0 means that no cap was given. The double lets maxPrecisionMeasurements
  // compare it with products that could overflow an integer.
  return static_cast<double>(maxGenerations ? maxGenerations
                                            : defaultMaxGenerations(n_measure, t_interval));
}

// JSON has no NaN or infinity: such a number is written as null.
nlohmann::json number(double x) {
  return std::isfinite(x) ? nlohmann::json(x) : nlohmann::json();
}

}  // namespace

const std::vector<PrecisionColumn>& precisionColumns() {
  // Built once and then constant. The order matters: a column's place here is its bit in every
  // column set, so a set is only meaningful against this same order.
  static const std::vector<PrecisionColumn> columns = [] {
    std::vector<PrecisionColumn> all;
    for (const SeriesColumn& c : seriesColumns())
      if (std::strcmp(c.name, "MeanSb") != 0 && std::strcmp(c.name, "SbSq") != 0)
        all.push_back({c.name, c.value});
    return all;
  }();
  return columns;
}

unsigned long defaultPrecisionColumns() {
  std::string why;
  // The result is dereferenced unchecked, so both names must stay in the table; renaming either
  // column means changing this text too.
  return *readPrecisionColumns("Ftot,DistanceSelected", why);
}

std::vector<std::string> precisionColumnNames(unsigned long columns) {
  std::vector<std::string> names;
  // Names come out in table order, whatever order they were asked for in, and bits beyond the
  // table are ignored.
  for (std::size_t k = 0; k < precisionColumns().size(); ++k)
    if (columns & (1UL << k)) names.emplace_back(precisionColumns()[k].name);
  return names;
}

std::optional<unsigned long> readPrecisionColumns(const std::string& text, std::string& why) {
  // The trailing comma needs its own test because getline yields no last empty item after it. An
  // empty item elsewhere, as in "Ftot,,PhiSel", does reach the name search below.
  if (text.empty() || text.back() == ',') {
    why = "'" + text + "' is empty or ends in a comma";
    return std::nullopt;
  }
  unsigned long columns = 0;
  std::stringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    std::size_t k = 0;
    while (k < precisionColumns().size() && item != precisionColumns()[k].name) ++k;
    if (k == precisionColumns().size()) {
      std::string possible;
      for (const PrecisionColumn& c : precisionColumns())
        possible += (possible.empty() ? "" : ", ") + std::string(c.name);
      why =
          "'" + item + "' is not a column whose precision can be asked for; possible: " + possible;
      return std::nullopt;
    }
    // With OR, a column named twice counts once.
    columns |= 1UL << k;
  }
  return columns;
}

double ColumnPrecision::relativeError() const {
  // A constant series has no error even when its mean is 0, where the division would give NaN. A
  // NaN error passes through and fails the comparison with the target in check().
  if (standardError == 0.0) return 0.0;
  return standardError / std::fabs(mean);
}

DoublingBatches::DoublingBatches() : batchSums(kPrecisionBatches, 0.0) {}

void DoublingBatches::add(double x) {
  // For the values 5, 7, 6 the shift is 5 and d is 0, 2, 1, which leaves sum = 3, sumSq = 5 and
  // lagSum = 0 * 2 + 2 * 1 = 2.
  if (count == 0) shift = x;
  const double d = x - shift;
  sum += d;
  sumSq += d * d;
  if (count == 0)
    first = d;
  else
    lagSum += last * d;
  last = d;
  // The clamp keeps the index inside the array if a value arrives when all batches are full.
  batchSums[std::min<unsigned long>(count / batchLength, kPrecisionBatches - 1)] += d;
  ++count;
}

// Meant for full batches: with 200 values in batches of 10, the length becomes 20 and add
// continues at index 200 / 20 = 10, the first emptied batch. Merging earlier would leave a gap
// between the filled batches and that index.
void DoublingBatches::doubleBatches() {
  const std::size_t half = batchSums.size() / 2;
  // Merging in place works because batch k is written only after it has been read, its sources
  // being 2k and 2k + 1. The upper half is then zeroed, since add accumulates into it.
  for (std::size_t k = 0; k < half; ++k) batchSums[k] = batchSums[2 * k] + batchSums[2 * k + 1];
  std::fill(batchSums.begin() + static_cast<std::ptrdiff_t>(half), batchSums.end(), 0.0);
  batchLength *= 2;
}

ColumnPrecision DoublingBatches::estimate() const {
  ColumnPrecision e;
  // One value has no spread. The NaN errors and the default batchesLongEnough of false keep such a
  // series from meeting a target.
  if (count < 2) {
    e.mean = count ? shift : notANumber;
    e.standardError = e.batchMeansError = e.autoregressiveError = notANumber;
    e.autocorrelationTime = notANumber;
    return e;
  }
  const double n = static_cast<double>(count);
  const double m = sum / n;  // about shift
  e.mean = shift + m;
  // Rounding can push the sum of squares of a nearly constant series just below zero, which would
  // make the square roots NaN.
  const double ss = std::max(sumSq - sum * m, 0.0);
  const double variance = ss / (n - 1.0);
  // The lag-one autocorrelation about the mean, from the running sums.
  const double lag = lagSum - m * (sum - last) - m * (sum - first) + (n - 1.0) * m * m;
  const double r = ss > 0.0 && count >= 5 ? correctedLagOne(n, lag, ss) : 0.0;
  e.lagOneCorrelation = r;
  e.autoregressiveError = std::sqrt(variance * (1.0 + r) / (1.0 - r) / n);

  // Only complete batches count: 35 values in batches of 10 give three, and the last five values
  // enter e.mean but not the batch error.
  const unsigned long full = std::min(count / batchLength, kPrecisionBatches);
  e.batchMeansError = notANumber;
  e.batchCorrelation = notANumber;
  if (full >= 2) {
    const double b = static_cast<double>(batchLength);
    double mean = 0.0;
    for (unsigned long j = 0; j < full; ++j) mean += batchSums[j] / b;
    mean /= static_cast<double>(full);
    double squares = 0.0, lagged = 0.0;
    for (unsigned long j = 0; j < full; ++j) {
      const double dj = batchSums[j] / b - mean;
      squares += dj * dj;
      if (j + 1 < full) lagged += dj * (batchSums[j + 1] / b - mean);
    }
    const double batchVariance = squares / static_cast<double>(full - 1);
    // The mean of n measurements varies as a batch mean of b does, b / n times over.
    e.batchMeansError = std::sqrt(batchVariance * b / n);
    e.batchCorrelation = squares > 0.0 ? lagged / squares : 0.0;
  }
  // The batch error is NaN with fewer than two full batches, and std::max with NaN as its first
  // argument would return it.
  e.standardError = std::isfinite(e.batchMeansError)
                        ? std::max(e.batchMeansError, e.autoregressiveError)
                        : e.autoregressiveError;
  // A constant series gets a time of 1, so that even the first batches of 10 are long enough for
  // it. In general batches of 20 allow a time of up to 2, batches of 40 up to 4.
  e.autocorrelationTime = variance > 0.0 ? n * e.standardError * e.standardError / variance : 1.0;
  e.batchesLongEnough =
      static_cast<double>(batchLength) >= kBatchAutocorrelationTimes * e.autocorrelationTime;
  return e;
}

unsigned long defaultMaxGenerations(unsigned long n_measure, unsigned long t_interval) {
  const double measurements =
      std::max(kDefaultCapFactor * static_cast<double>(n_measure), (double)kPrecisionFirstCheck);
  // The minimum is taken before the conversion, since converting a double too large for the
  // integer type is undefined. A fixed phase of 1000 measurements 100 generations apart gives
  // 10000 * 100 = 1000000.
  return static_cast<unsigned long>(
      std::min(measurements * static_cast<double>(t_interval), kMaxPointGenerations));
}

unsigned long maxPrecisionMeasurements(const PointRun& run) {
  const double cap = capOf(run.maxGenerations, run.n_measure, run.t_interval);
  // The first check is taken even when the cap is smaller than it. With a cap of 1000000 and an
  // interval of 100, m doubles from 200 to 6400, as 12800 measurements would need 1280000
  // generations.
  unsigned long m = kPrecisionFirstCheck;
  while (2.0 * static_cast<double>(m) * static_cast<double>(run.t_interval) <= cap) m *= 2;
  return m;
}

unsigned long plannedMeasurements(const PointRun& run) {
  return run.precision > 0.0 ? maxPrecisionMeasurements(run) : run.n_measure;
}

PrecisionMeasuring::PrecisionMeasuring(const PointRun& run)
    : precision(run.precision),
      t_interval(run.t_interval),
      maxGenerations(
          static_cast<unsigned long>(capOf(run.maxGenerations, run.n_measure, run.t_interval))) {
  const unsigned long columns =
      run.precisionColumns ? run.precisionColumns : defaultPrecisionColumns();
  for (std::size_t k = 0; k < precisionColumns().size(); ++k)
    if (columns & (1UL << k)) which.push_back(k);
  // series[k] belongs to column which[k]; add and check rely on the two staying parallel.
  series.resize(which.size());
}

void PrecisionMeasuring::add(const Measurement& m) {
  for (std::size_t k = 0; k < which.size(); ++k)
    series[k].add(precisionColumns()[which[k]].value(m));
}

bool PrecisionMeasuring::nextFits() const {
  // The same test as the loop in maxPrecisionMeasurements, so a run cannot outgrow the size
  // planned for it.
  return 2.0 * static_cast<double>(target()) * static_cast<double>(t_interval) <=
         static_cast<double>(maxGenerations);
}

PrecisionOutcome PrecisionMeasuring::check() const {
  PrecisionOutcome o;
  o.target = precision;
  // Every series receives every measurement and is doubled together with the others, so the first
  // one speaks for all.
  o.measurements = series.empty() ? 0 : series[0].measurements();
  o.generations = o.measurements * t_interval;
  o.maxGenerations = maxGenerations;
  o.batchLength = series.empty() ? 0 : series[0].length();
  o.reached = true;
  for (std::size_t k = 0; k < which.size(); ++k) {
    o.names.emplace_back(precisionColumns()[which[k]].name);
    o.columns.push_back(series[k].estimate());
    const ColumnPrecision& c = o.columns.back();
    o.reached = o.reached && c.relativeError() <= precision && c.batchesLongEnough;
  }
  // Set only when the target was missed and twice as many measurements would exceed the cap. If
  // both flags are false, the run can go on.
  o.limitReached = !o.reached && !nextFits();
  return o;
}

void PrecisionMeasuring::doubleBatches() {
  for (DoublingBatches& s : series) s.doubleBatches();
  ++doublings;
}

nlohmann::json precisionJson(const PrecisionOutcome& o) {
  // Starts as an object so that it is written as {} rather than null when there are no columns.
  nlohmann::json columns = nlohmann::json::object();
  for (std::size_t k = 0; k < o.names.size(); ++k) {
    const ColumnPrecision& c = o.columns[k];
    columns[o.names[k]] = {{"mean", number(c.mean)},
                           {"standard_error", number(c.standardError)},
                           {"relative_error", number(c.relativeError())},
                           {"batch_means_error", number(c.batchMeansError)},
                           {"autoregressive_error", number(c.autoregressiveError)},
                           {"lag_one_correlation", number(c.lagOneCorrelation)},
                           {"batch_correlation", number(c.batchCorrelation)},
                           {"autocorrelation_time", number(c.autocorrelationTime)},
                           {"batches_long_enough", c.batchesLongEnough}};
  }
  return {{"target", o.target},
          {"reached", o.reached},
          {"limit_reached", o.limitReached},
          {"measurements", o.measurements},
          {"generations", o.generations},
          {"max_generations", o.maxGenerations},
          {"batches", kPrecisionBatches},
          {"batch_length", o.batchLength},
          {"columns", columns}};
}

std::string precisionWarning(int i, double g, double c, const PrecisionOutcome& o) {
  if (o.reached) return "";
  std::ostringstream line;
  line << "Warning: point " << i << " (g = " << g << ", c = " << c << ") reached its cap of "
       << o.maxGenerations << " generations of measurements (" << o.measurements
       << " measurements) before its relative errors reached " << o.target << ":";
  // Lists all key columns, including those already within the target, so that the one holding the
  // point back can be seen.
  for (std::size_t k = 0; k < o.names.size(); ++k) {
    line << (k ? ", " : " ") << o.names[k] << " " << o.columns[k].relativeError();
    if (!o.columns[k].batchesLongEnough)
      line << " (batches shorter than " << kBatchAutocorrelationTimes << " autocorrelation times)";
  }
  line << ". Raise --max-generations or the target.\n";
  return line.str();
}
