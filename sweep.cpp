/*
 * Runs the chosen grid points in parallel, each as one independent measurement run. runSweep()
 * settles the list of points before the threads start; each worker then takes an index, has
 * derivePoint() compute its settings, obtains a seed, records it and calls varntraitsWithSeed().
 * The workers share the output streams, so the seeds row and the progress lines of a point are
 * written inside a critical section.
 */
#include "sweep.hpp"

#include <omp.h>

#include <algorithm>
#include <boost/math/special_functions/round.hpp>
#include <cmath>
#include <iostream>

#include "ProcessExit.hpp"
#include "varntraits.hpp"

PointSettings derivePoint(int i, int N, int L, double mu, double v, double VarEstar, int fit_type,
                          double frac_ess, double c_max, double c_fac, int n_c, int g_min,
                          int g_fac, const ScheduleDivisors& divisors) {
  PointSettings p;
  if (i < 0) {
    p.g = 1.0;
    p.c = 0.0;
  } else {
    // c varies fastest, falling by c_fac per step; g rises by g_fac every n_c points.
    const int j = i / n_c;
    const int k = i % n_c;
    p.g = g_min * std::pow((double)g_fac, (double)j);
    p.c = c_max / std::pow(c_fac, (double)k);
  }
  // Rounding down can leave none: a fraction of 0.1 with g = 4 gives 0. Type 15 has exactly one
  // whatever the fraction.
  p.g_ess = static_cast<int>(std::floor(frac_ess * p.g));
  if (fit_type == 15) p.g_ess = 1;
  p.w = v / 4.0 / VarEstar;
  // N = 1000, mu = 0.025 and L = 100 give an interval of 400 and, below, an introduction of 4000.
  p.t_interval = static_cast<unsigned long>(boost::math::iround((double)N / mu / L));
  p.t_intro = static_cast<unsigned int>(boost::math::iround(10.0 * N / mu / L));
  // Fewer traits get more measurements: 512000 for g = 1, falling to 2000 at g = 256 and staying
  // there for larger g.
  p.n_measure = static_cast<unsigned int>(boost::math::iround(512000.0 / std::min(p.g, 256.0)));
  // A shortened schedule for test-sized builds (all divisors are 1 in the shipped program).
  p.t_interval = std::max(1UL, p.t_interval / divisors.interval);
  // Integer division could reach 0, so each length is held at 1 or more.
  p.t_intro = static_cast<unsigned int>(std::max(1UL, p.t_intro / divisors.intro));
  p.n_measure = static_cast<unsigned int>(std::max(1UL, p.n_measure / divisors.measure));
  return p;
}

void writeSeedsHeader(std::ostream& seedsOut) {
  seedsOut << "i\tg\tc\tg_ess\tseed" << std::endl;
}

void runSweep(std::ofstream& dataOut, std::ofstream& statOut, double mu, double rho, double v,
              double VarEstar, const int& fit_type, const double& dupRate, const double& frac_ess,
              double EstarBar, double duplicationEdge, double c_max, double c_fac, int N, int L,
              int EffectDist, int n_c, int g_min, int g_fac, int n_param, const SweepPlan& plan) {
  std::vector<int> all;
  if (plan.points == nullptr)
    for (int i = -1; i < n_param; ++i) all.push_back(i);
  // Binds to the caller's list without copying it, so that list must outlive the sweep; the
  // threads only read it.
  const std::vector<int>& points = plan.points ? *plan.points : all;
  const int n_points = static_cast<int>(points.size());
#pragma omp parallel
  {
    const int me = omp_get_thread_num();
    // Points differ in cost by orders of magnitude: hand them out one at a time.
#pragma omp for schedule(dynamic, 1)
    for (int n = 0; n < n_points; ++n) {
      const int i = points[n];
      const PointSettings p = derivePoint(i, N, L, mu, v, VarEstar, fit_type, frac_ess, c_max,
                                          c_fac, n_c, g_min, g_fac);
      // An exception may not leave a parallel region, so in a replay pointsToRun() must already
      // have confirmed that this point has a seed.
      const unsigned long seed = plan.options ? seedForPoint(*plan.options, i) : clockSeed();
      bool seedsWritten = true;
#pragma omp critical
      {
        // Rows appear in the order workers arrive, not by index; readSeedsFile() accepts any
        // order. The seed is flushed before the run starts, so it is on record even if the run is
        // cut short.
        if (plan.seedsOut != nullptr) {
          *plan.seedsOut << i << "\t" << p.g << "\t" << p.c << "\t" << p.g_ess << "\t" << seed
                         << std::endl;
          seedsWritten = plan.seedsOut->good();
        }
        std::cerr << "t_intro = " << p.t_intro << "\tmu = " << mu << "\tL = " << L << std::endl;
        std::cerr << "Measure " << (i + 1) << " me = " << me << ": \t g = " << p.g
                  << "\t g_ess = " << p.g_ess << " \t v = " << v << "\t c = " << p.c
                  << "\t w = " << p.w << "\t r2 = " << VarEstar << std::endl;
      }
      // Checked after the critical section, with the lock released, and before any work is spent
      // on a point whose seed was not recorded.
      if (!seedsWritten) exitWithError("Error in runSweep: writing the seeds file failed\n");
      std::cerr << "mu = " << mu << std::endl;
      varntraitsWithSeed(dataOut, statOut, p.t_intro, p.n_measure, p.t_interval,
                         static_cast<int>(p.g), N, L, mu, rho, p.c, p.w, EstarBar, v, VarEstar,
                         EffectDist, fit_type, duplicationEdge, p.g_ess, dupRate, p.g, "g", p.c,
                         "c", seed);
    }
  }
}
