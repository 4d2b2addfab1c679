// wftraits: sweeps a grid of numbers of traits and selection strengths for a Wright-Fisher
// population under trait selection and writes the steady-state averages to steadystate/.
#include <fstream>
#include <iostream>

#include "dialog.hpp"
#include "experiment_constants.hpp"
#include "filehandler.hpp"
#include "run_options.hpp"
#include "sweep.hpp"

int main(int argc, char** argv) {
  std::ofstream dataOut, infoOut, statOut, seedsOut;
  const ModelConstants constants;
  const RunOptions options = parseRunOptions(argc, argv);

  const LandscapeAnswers answers = askLandscape(std::cin, std::cerr);
  filehandler2(dataOut, statOut, infoOut, argc, argv, "steadystate");
  openSeedsFile(seedsOut, argc, argv, "steadystate");
  writeInfoRecord(infoOut, constants, answers);
  const ParameterGrid grid = askGrid(constants, answers, std::cin, std::cerr);
  const std::vector<int> points = pointsToRun(options, grid.n_param);

  writeSeedsHeader(seedsOut);
  SweepPlan plan;
  plan.points = &points;
  plan.options = &options;
  plan.seedsOut = &seedsOut;
  runSweep(dataOut, statOut, constants.mu, constants.rho, constants.v, constants.VarEstar,
           answers.fit_type, answers.dupRate, answers.frac_ess, constants.EstarBar,
           constants.duplicationEdge, grid.c_max, grid.c_fac, constants.N, constants.L,
           constants.EffectDist, grid.n_c, grid.g_min, grid.g_fac, grid.n_param, plan);

  std::cerr << "\n Fine." << std::endl;
  return 0;
}
