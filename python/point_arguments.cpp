#include "point_arguments.hpp"

#include <random>
#include <stdexcept>

#include "experiment.hpp"
#include "point_rules.hpp"

namespace {

void refuseIf(const Refusal& why) {
  if (why) throw std::invalid_argument(*why);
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
  refuseIf(checkDupRate(answers.dupRate));
  answers.frac_ess = replaceNegativeFracEss(a.frac_ess);
  refuseIf(checkFracEss(answers.frac_ess));

  const ModelConstants k = ModelConstants::from(a.N, a.L, a.mu, a.rho, a.v, a.EffectDist);
  refuseIf(checkConstants(k, names));
  refuseIf(checkTraitCount(a.g, a.N));
  refuseIf(checkSelectionStrength(a.c));

  ParameterGrid grid;
  grid.g_values = {static_cast<double>(a.g)};
  grid.c_values = {a.c};
  grid.n_g = grid.n_c = grid.n_param = 1;
  const Schedule schedule = a.quick ? Schedule::quick() : Schedule();
  return pointRun(k, answers, derivePoint(0, k, answers, grid, schedule));
}

std::uint64_t seedOrFresh(const std::optional<std::uint64_t>& seed) {
  if (seed) return *seed;
  return std::random_device()();
}
