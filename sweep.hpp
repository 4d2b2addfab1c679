// The parallel sweep: every grid point and the reference point become one measurement run on
// the worker threads of the OpenMP runtime.
#ifndef SWEEP_HPP
#define SWEEP_HPP

#include <fstream>
#include <ostream>
#include <vector>

#include "experiment_constants.hpp"
#include "run_options.hpp"

// What a worker derives for point i (-1 is the reference point, g = 1 and c = 0).
struct PointSettings {
  double g;
  double c;
  int g_ess;
  double w;
  unsigned long t_interval;
  unsigned int t_intro;
  unsigned int n_measure;
};

PointSettings derivePoint(int i, int N, int L, double mu, double v, double VarEstar, int fit_type,
                          double frac_ess, double c_max, double c_fac, int n_c, int g_min,
                          int g_fac, const ScheduleDivisors& divisors = ScheduleDivisors());

// Which points run and where their seeds come from and go to. The default plan runs every
// point with a seed from the clock and records nothing.
struct SweepPlan {
  const std::vector<int>* points = nullptr;  // ascending indices; null for -1 .. n_param - 1
  const RunOptions* options = nullptr;       // seed source; null for the clock
  std::ostream* seedsOut = nullptr;          // where each point's seed is recorded, if anywhere
};

void runSweep(std::ofstream& dataOut, std::ofstream& statOut, double mu, double rho, double v,
              double VarEstar, const int& fit_type, const double& dupRate, const double& frac_ess,
              double EstarBar, double duplicationEdge, double c_max, double c_fac, int N, int L,
              int EffectDist, int n_c, int g_min, int g_fac, int n_param,
              const SweepPlan& plan = SweepPlan());

// The header line of the seeds file.
void writeSeedsHeader(std::ostream& seedsOut);

#endif
