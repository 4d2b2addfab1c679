#include "point_arguments.hpp"

#include <optional>
#include <random>
#include <stdexcept>

#include "experiment.hpp"
#include "point_rules.hpp"
#include "precision.hpp"

namespace {

void refuseIf(const Refusal& why) {
  if (why) throw std::invalid_argument(*why);
}

// precision, max_generations and precision_columns, checked as the program checks its
// --precision, --max-generations and --precision-columns.
void precisionFor(const PointArguments& a, const ModelConstants& k, Schedule& schedule) {
  if (!a.precision) {
    if (a.maxGenerations)
      throw std::invalid_argument("max_generations applies only with precision");
    if (a.precisionColumns)
      throw std::invalid_argument("precision_columns applies only with precision");
    return;
  }
  refuseIf(checkPrecision(*a.precision, "precision"));
  schedule.precision = *a.precision;
  if (a.maxGenerations) {
    const unsigned long interval = derivePoint(-1, k, {}, {}, schedule).t_interval;
    refuseIf(
        checkMaxGenerations(*a.maxGenerations, kPrecisionFirstCheck, interval, "max_generations"));
    schedule.maxGenerations = static_cast<unsigned long>(*a.maxGenerations);
  }
  if (a.precisionColumns) {
    std::string why;
    const std::optional<unsigned long> columns = readPrecisionColumns(*a.precisionColumns, why);
    if (!columns) throw std::invalid_argument("precision_columns: " + why);
    schedule.precisionColumns = *columns;
  }
}

// The schedule given outright, checked as the program checks --burn-in, --interval and
// --measurements: each value on its own, then the longest point they make with the formulas of
// the values not given (the unshortened formulas, and the reference point's 512000
// measurements, the most any point takes), so that the module refuses what the program would.
Schedule scheduleFor(const PointArguments& a, const ModelConstants& k) {
  Schedule schedule = a.quick ? Schedule::quick() : Schedule();
  const auto given = [](const std::optional<double>& x, const char* name,
                        Refusal (*check)(double, const char*)) -> std::optional<unsigned long> {
    if (!x) return std::nullopt;
    refuseIf(check(*x, name));
    return static_cast<unsigned long>(*x);
  };
  schedule.burnIn = given(a.burnIn, "burn_in", checkBurnIn);
  schedule.intervalGenerations = given(a.interval, "interval", checkInterval);
  schedule.measurements = given(a.measurements, "measurements", checkMeasurements);
  schedule.settle = a.settle;
  const double burnIn = a.burnIn ? *a.burnIn : 10.0 * k.N / k.mu / k.L;
  const double interval = a.interval ? *a.interval : (double)k.N / k.mu / k.L;
  const double measurements = a.measurements ? *a.measurements : 512000.0;
  refuseIf(checkPointLength(burnIn, measurements, interval));
  precisionFor(a, k, schedule);
  return schedule;
}

}  // namespace

PointRun pointRunFor(const PointArguments& a) {
  // The point is the only one of the grid g x c that the program would run for these options and
  // answers: the same rules, constants, g_ess, w and schedule.
  const SettingNames& names = keywordNames();
  LandscapeAnswers answers;
  answers.fit_type = replaceNegativeFitType(a.fit_type);
  refuseIf(checkFitType(answers.fit_type));
  refuseIf(checkUnasked(answers.fit_type, a.dupRate != 0, a.frac_ess != 0, names));
  answers.dupRate = replaceNegativeDupRate(a.dupRate);
  refuseIf(checkDupRate(answers.dupRate, names.dupRate));
  answers.frac_ess = replaceNegativeFracEss(a.frac_ess);
  refuseIf(checkFracEss(answers.frac_ess));

  const ModelConstants k = ModelConstants::from(a.N, a.L, a.mu, a.rho, a.v, a.EffectDist);
  refuseIf(checkConstants(k, names));
  refuseIf(checkTraitCount(a.g, a.N));
  refuseIf(checkSelectionStrength(a.c));
  refuseIf(checkPointArithmetic(k, answers.fit_type, a.g, a.c));

  ParameterGrid grid;
  grid.g_values = {static_cast<double>(a.g)};
  grid.c_values = {a.c};
  grid.n_g = grid.n_c = grid.n_param = 1;
  return pointRun(k, answers, derivePoint(0, k, answers, grid, scheduleFor(a, k)));
}

std::uint64_t seedOrFresh(const std::optional<std::uint64_t>& seed) {
  if (seed) return *seed;
  return std::random_device()();
}
