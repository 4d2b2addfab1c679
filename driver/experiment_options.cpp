/*
 * Turns the texts of the command line into checked numbers: the model constants first, then the
 * schedule, the precision settings and the two lists of the grid. An option that was not given
 * falls back to a default or stays empty, so that later code can apply its own formula. The order
 * matters, because the schedule is judged with the constants and the precision cap with the
 * schedule. The first bad value ends the reading through refuse, which throws RunRefused.
 */
#include "experiment_options.hpp"

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "number_text.hpp"
#include "point_rules.hpp"
#include "precision.hpp"
#include "run_refused.hpp"

namespace {

// Declared noreturn so that callers may dereference an optional right after the test that calls
// it.
[[noreturn]] void refuse(const std::string& why) {
  throw RunRefused("Error in main(): " + why + "; see --help");
}

int integerOption(const std::optional<std::string>& text, const char* option, int fallback) {
  if (!text) return fallback;
  const std::optional<int> value = readInteger(*text);
  if (!value) refuse(std::string(option) + " '" + *text + "' is not an integer");
  return *value;
}

double numberOption(const std::optional<std::string>& text, const char* option, double fallback) {
  if (!text) return fallback;
  const std::optional<double> value = readNumber(*text);
  if (!value) refuse(std::string(option) + " '" + *text + "' is not a number");
  return *value;
}

// Splits at the commas and reads each item by itself, keeping the order given. Integers are held
// as doubles too, so both lists share one type.
std::vector<double> listOption(const std::string& text, const char* option, bool integers) {
  std::vector<double> values;
  // The trailing comma needs its own test: getline yields no item after the last comma, so "4,16,"
  // would otherwise pass as two values. The test for empty text comes first because back() needs a
  // character.
  if (text.empty() || text.back() == ',')
    refuse(std::string(option) + " '" + text + "' is empty or ends in a comma");
  std::stringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    const std::optional<double> value =
        integers ? (readInteger(item) ? std::optional<double>(*readInteger(item)) : std::nullopt)
                 : readNumber(item);
    if (!value)
      refuse(std::string(option) + ": '" + item + "' is not " +
             (integers ? "an integer" : "a number"));
    values.push_back(*value);
  }
  return values;
}

// Two values that the result files write alike would make two points indistinguishable.
void refuseLookalikes(const std::vector<double>& values, const char* option) {
  std::map<std::string, double> written;
  for (double x : values) {
    // A fresh stream writes 6 significant digits, so 1234567 and 1234568 both become 1.23457e+06
    // and are refused. A value listed twice is caught the same way.
    std::ostringstream text;
    text << x;
    const auto seen = written.emplace(text.str(), x);
    if (!seen.second)
      refuse(std::string(option) + ": the values " + exactText(seen.first->second) + " and " +
             exactText(x) + " are the same in the result files (6 significant digits)");
  }
}

// An option not given stays nullopt, which is distinct from any number typed. The check must pass
// before the cast, since converting a negative or too large double to unsigned long is undefined.
std::optional<unsigned long> generationsOption(const std::optional<std::string>& text,
                                               const char* option,
                                               Refusal (*check)(double, const char*)) {
  if (!text) return std::nullopt;
  const std::optional<double> value = readNumber(*text);
  if (!value) refuse(std::string(option) + " '" + *text + "' is not a number");
  if (const Refusal why = check(*value, option)) refuse(*why);
  return static_cast<unsigned long>(*value);
}

// --burn-in, --interval and --measurements, and the longest point they make with the
// formulas of the values not given (the most measurements a point takes is the reference
// point's 512000).
void readScheduleOptions(const CommandLine& line, const ModelConstants& k, Schedule& schedule) {
  schedule.burnIn = generationsOption(line.burnIn, "--burn-in", checkBurnIn);
  schedule.intervalGenerations = generationsOption(line.interval, "--interval", checkInterval);
  schedule.measurements = generationsOption(line.measurements, "--measurements", checkMeasurements);
  schedule.settle = line.settle;
  // With N = 1000, mu = 0.025 and L = 100 the formulas give a burn-in of 10 * 1000 / 0.025 / 100 =
  // 4000 generations and an interval of 400. The divisors of --quick are not applied here, so the
  // length is judged unshortened.
  const double burnIn = schedule.burnIn ? (double)*schedule.burnIn : 10.0 * k.N / k.mu / k.L;
  const double interval = schedule.intervalGenerations ? (double)*schedule.intervalGenerations
                                                       : (double)k.N / k.mu / k.L;
  const double measurements = schedule.measurements ? (double)*schedule.measurements : 512000.0;
  if (const Refusal why = checkPointLength(burnIn, measurements, interval)) refuse(*why);
}

// --precision, --max-generations and --precision-columns; the cap must hold the first check at
// the points' interval.
void readPrecisionOptions(const CommandLine& line, const ModelConstants& k, Schedule& schedule) {
  // The two companion options have no effect without a precision, so they are refused instead of
  // being silently ignored.
  if (!line.precision) {
    if (line.maxGenerations) refuse("--max-generations applies only with --precision");
    if (line.precisionColumns) refuse("--precision-columns applies only with --precision");
    return;
  }
  const std::optional<double> precision = readNumber(*line.precision);
  if (!precision) refuse("--precision '" + *line.precision + "' is not a number");
  if (const Refusal why = checkPrecision(*precision, "--precision")) refuse(*why);
  schedule.precision = *precision;
  if (line.maxGenerations) {
    const std::optional<double> cap = readNumber(*line.maxGenerations);
    if (!cap) refuse("--max-generations '" + *line.maxGenerations + "' is not a number");
    // Every point has the same interval; the reference point's is at hand without a grid.
    const unsigned long interval = derivePoint(-1, k, {}, {}, schedule).t_interval;
    if (const Refusal why =
            checkMaxGenerations(*cap, kPrecisionFirstCheck, interval, "--max-generations"))
      refuse(*why);
    schedule.maxGenerations = static_cast<unsigned long>(*cap);
  }
  if (line.precisionColumns) {
    std::string why;
    // A failed read returns no value and leaves its reason in why.
    const std::optional<unsigned long> columns = readPrecisionColumns(*line.precisionColumns, why);
    if (!columns) refuse("--precision-columns: " + why);
    schedule.precisionColumns = *columns;
  }
}

}  // namespace

ExperimentOptions readExperimentOptions(const CommandLine& line) {
  ExperimentOptions o;
  const ModelConstants standard;
  const SettingNames& names = optionNames();
  const int N = integerOption(line.N, names.N, standard.N);
  const int L = integerOption(line.L, names.L, standard.L);
  const double mu = numberOption(line.mu, names.mu, standard.mu);
  const double rho = numberOption(line.rho, names.rho, standard.rho);
  const double v = numberOption(line.v, names.v, standard.v);
  const int EffectDist = integerOption(line.effectDist, names.EffectDist, standard.EffectDist);
  // Built through from() so that VarEstar, EstarBar and duplicationEdge follow the given L and not
  // the default one.
  o.constants = ModelConstants::from(N, L, mu, rho, v, EffectDist);
  // The constants must be checked before the schedule is read, because its formulas divide by mu
  // and L.
  if (const Refusal why = checkConstants(o.constants, names)) refuse(*why);
  // This replaces the whole schedule, so it has to come before the single schedule options are
  // stored in it.
  if (line.quick) o.schedule = Schedule::quick();
  readScheduleOptions(line, o.constants, o.schedule);
  readPrecisionOptions(line, o.constants, o.schedule);

  if (line.gList) {
    o.gList = listOption(*line.gList, "--g-list", true);
    refuseLookalikes(*o.gList, "--g-list");
    for (double g : *o.gList)
      if (const Refusal why = checkTraitCount(g, N)) refuse("--g-list: " + *why);
  }
  if (line.cList) {
    o.cList = listOption(*line.cList, "--c-list", false);
    refuseLookalikes(*o.cList, "--c-list");
    for (double c : *o.cList)
      if (const Refusal why = checkSelectionStrength(c)) refuse("--c-list: " + *why);
  }
  // The 6 and 5 are the sizes of the compiled g and c axes, which askGrid computes later; they
  // must change together. Two lists of 2000 and 600 values make 1200000 points and are refused.
  const std::size_t points = (o.gList ? o.gList->size() : 6) * (o.cList ? o.cList->size() : 5);
  if (points > kMaxGridPoints)
    refuse("a grid of " + std::to_string(points) + " points is larger than " +
           std::to_string(kMaxGridPoints));
  return o;
}
