#include "point_arguments.hpp"

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "dialog.hpp"
#include "number_text.hpp"
#include "sweep.hpp"

namespace {

// The divisors of the test-sized program's schedule (its build of experiment_constants.hpp).
constexpr ScheduleDivisors kQuickSchedule{100, 100, 1000};

[[noreturn]] void refuse(const std::string& message) {
  throw std::invalid_argument(message);
}

std::string text(double x) {
  return exactText(x);
}

void requireFiniteNonNegative(double x, const char* name) {
  if (!std::isfinite(x) || x < 0)
    refuse(std::string(name) + " = " + text(x) + " must be a finite number, 0 or more");
}

// The dialog's rules, with its replacement of negative answers.
LandscapeAnswers landscapeAnswers(const PointArguments& a) {
  if (!isLandscapeCode(a.fit_type))
    refuse("fit_type = " + std::to_string(a.fit_type) +
           " has no fitness landscape; possible: 0 (quadratic), 1 (folding), 3 (exp.-approx), 5 "
           "(step function), 13 (folding, exp. approx for essential genes), 15 (step function, "
           "essential genes pushed back)");
  LandscapeAnswers answers;
  answers.fit_type = a.fit_type;
  if (std::isnan(a.dupRate)) refuse("dupRate is not a number");
  if (a.dupRate != 0 && !takesDuplicationRate(a.fit_type))
    refuse("dupRate applies only to fit_type 1, 13 and 15, not to " + std::to_string(a.fit_type));
  answers.dupRate = a.dupRate < 0 ? -1.0 : a.dupRate;
  if (answers.dupRate > 0)
    refuse("dupRate = " + text(a.dupRate) +
           " is not possible: genes are duplicated immediately after a loss (-1, or any negative "
           "value) or never (0)");
  if (std::isnan(a.frac_ess)) refuse("frac_ess is not a number");
  if (a.frac_ess != 0 && a.fit_type != 13)
    refuse("frac_ess applies only to fit_type 13, not to " + std::to_string(a.fit_type));
  answers.frac_ess = a.frac_ess < 0 ? 0.1 : a.frac_ess;
  if (answers.frac_ess > 1)
    refuse("frac_ess = " + text(a.frac_ess) +
           " is above 1; a point cannot have more essential genes than genes");
  return answers;
}

// What the model needs to run at all (its constructor checks nothing).
void checkConstants(const PointArguments& a) {
  if (a.N < 1) refuse("N = " + std::to_string(a.N) + " must be at least 1");
  if (a.L < 1) refuse("L = " + std::to_string(a.L) + " must be at least 1");
  // The number of mutations per trait is drawn with mean L N mu / 2, from the 32-bit L N.
  if ((long long)a.L * a.N > std::numeric_limits<int>::max())
    refuse("L * N = " + std::to_string((long long)a.L * a.N) + " must stay below 2^31");
  if (a.g < 1 || a.g > maxTraitsPerPoint(a.N))
    refuse("g = " + std::to_string(a.g) + " must lie between 1 and " +
           std::to_string(maxTraitsPerPoint(a.N)) +
           " (10^8 / N: the N genomes of a point may all differ)");
  requireFiniteNonNegative(a.c, "c");
  // The schedule is counted in units of N / (mu L) generations.
  if (!std::isfinite(a.mu) || a.mu <= 0) refuse("mu = " + text(a.mu) + " must be above 0");
  requireFiniteNonNegative(a.rho, "rho");
  requireFiniteNonNegative(a.v, "v");
}

}  // namespace

PointRun pointRunFor(const PointArguments& a) {
  const LandscapeAnswers answers = landscapeAnswers(a);
  checkConstants(a);

  // The constants that follow from L (the optima, their variance, the duplication edge) are
  // derived from the given L, as the program derives them from its own.
  ModelConstants k{a.N, a.L, a.mu, a.rho};
  k.v = a.v;
  k.EffectDist = a.EffectDist;

  // The point is the first of a grid that starts at (g, c): derivePoint gives it the program's
  // g_ess, w and schedule.
  ParameterGrid grid;
  grid.n_c = 1;
  grid.c_max = a.c;
  grid.c_fac = 1.0;
  grid.g_min = a.g;
  grid.g_fac = 1;
  const PointSettings p =
      derivePoint(0, k, answers, grid, a.quick ? kQuickSchedule : ScheduleDivisors{1, 1, 1});

  // The sweep's mapping of a point to its run.
  PointRun r;
  r.t_intro = p.t_intro;
  r.n_measure = p.n_measure;
  r.t_interval = p.t_interval;
  r.g = static_cast<int>(p.g);
  r.N = k.N;
  r.L = k.L;
  r.mu = k.mu;
  r.rho = k.rho;
  r.c = p.c;
  r.w = p.w;
  r.EstarBar = k.EstarBar;
  r.v = k.v;
  r.VarEstar = k.VarEstar;
  r.EffectDist = k.EffectDist;
  r.fit_type = answers.fit_type;
  r.duplicationEdge = k.duplicationEdge;
  r.g_ess = p.g_ess;
  r.dupRate = answers.dupRate;
  return r;
}

std::uint64_t seedOrFresh(const std::optional<std::uint64_t>& seed) {
  if (seed) return *seed;
  return std::random_device()();
}
