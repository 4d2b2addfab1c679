#include "sweep.hpp"

#include <omp.h>

#include <algorithm>
#include <boost/math/special_functions/round.hpp>
#include <cmath>
#include <iostream>
#include <sstream>

#include "FitnessLandscapes.hpp"
#include "process_exit.hpp"
#include "progress.hpp"
#include "run_record.hpp"
#include "varntraits.hpp"

PointSettings derivePoint(int i, const ModelConstants& k, const LandscapeAnswers& answers,
                          const ParameterGrid& grid, const ScheduleDivisors& divisors) {
  PointSettings p;
  if (i < 0) {
    p.g = 1.0;
    p.c = 0.0;
  } else {
    // c varies fastest: g takes its next value every n_c points.
    p.g = grid.g_values.at(static_cast<std::size_t>(i / grid.n_c));
    p.c = grid.c_values.at(static_cast<std::size_t>(i % grid.n_c));
  }
  p.g_ess = static_cast<int>(std::floor(answers.frac_ess * p.g));
  if (answers.fit_type == FitType::kStepPushBack) p.g_ess = 1;
  p.w = k.v / 4.0 / k.VarEstar;
  p.t_interval = static_cast<unsigned long>(boost::math::iround((double)k.N / k.mu / k.L));
  p.t_intro = static_cast<unsigned int>(boost::math::iround(10.0 * k.N / k.mu / k.L));
  p.n_measure = static_cast<unsigned int>(boost::math::iround(512000.0 / std::min(p.g, 256.0)));
  // A shortened schedule for quick runs (all divisors are 1 in a real run).
  p.t_interval = std::max(1UL, p.t_interval / divisors.interval);
  p.t_intro = static_cast<unsigned int>(std::max(1UL, p.t_intro / divisors.intro));
  p.n_measure = static_cast<unsigned int>(std::max(1UL, p.n_measure / divisors.measure));
  return p;
}

const char* seedsHeader() {
  return "i\tg\tc\tg_ess\tseed\n";
}

RecordedSeed pointAsRecorded(const PointSettings& p) {
  std::ostringstream g, c;
  g << p.g;
  c << p.c;
  RecordedSeed r;
  r.g = g.str();
  r.c = c.str();
  r.g_ess = p.g_ess;
  return r;
}

std::string seedLine(int i, const PointSettings& p, std::uint64_t seed) {
  std::ostringstream line;
  line << i << "\t" << p.g << "\t" << p.c << "\t" << p.g_ess << "\t" << seed << "\n";
  return line.str();
}

PointRun pointRun(const ModelConstants& k, const LandscapeAnswers& answers,
                  const PointSettings& p) {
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

std::vector<int> costliestFirst(const SweepSetup& setup) {
  std::vector<std::pair<double, int>> costs;
  for (int i : setup.points)
    costs.emplace_back(estimatedPointSeconds(derivePoint(i, setup.constants, setup.answers,
                                                         setup.grid, setup.divisors),
                                             setup.answers.fit_type),
                       i);
  // Longest first; equal costs keep the index order.
  std::stable_sort(costs.begin(), costs.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<int> order;
  for (const auto& c : costs) order.push_back(c.second);
  return order;
}

void runSweep(const SweepSetup& setup, SeedSource& seeds, SweepOutput& output, RunRecord& record,
              SweepProgress& progress) {
  const ModelConstants& k = setup.constants;
  const double sweepStart = omp_get_wtime();
  const std::vector<int> order = costliestFirst(setup);
  const int n_points = static_cast<int>(order.size());
#pragma omp parallel
  {
    const int me = omp_get_thread_num();
    // Points differ in cost by orders of magnitude: hand them out one at a time.
#pragma omp for schedule(dynamic, 1)
    for (int n = 0; n < n_points; ++n) {
      const int i = order[n];
      const PointSettings p = derivePoint(i, k, setup.answers, setup.grid, setup.divisors);
      std::string failure;
      std::uint64_t seed = 0;
#pragma omp critical
      {
        bool first = false;
        seed = seeds.seedFor(i);
        std::string cause;
        if (!record.pointStarted(i, p, seed, cause))
          failure = "Error in runSweep: writing the run record failed: " + cause;
        progress.pointStarted(i, omp_get_wtime() - sweepStart);
        if (failure.empty() && output.writeHeadersOnce("g", "c", first, failure) &&
            output.recordSeed(seedLine(i, p, seed), failure)) {
          std::cout << (first ? 1 : 0) << "\t" << std::flush;
          std::cerr << "t_intro = " << p.t_intro << "\tmu = " << k.mu << "\tL = " << k.L
                    << std::endl;
          std::cerr << "Measure " << (i + 1) << " me = " << me << ": \t g = " << p.g
                    << "\t g_ess = " << p.g_ess << " \t v = " << k.v << "\t c = " << p.c
                    << "\t w = " << p.w << "\t r2 = " << k.VarEstar << std::endl;
        }
      }
      if (!failure.empty()) exitWithError(failure + "\n");
      std::cerr << "mu = " << k.mu << std::endl;

      PointSums sums(1);
      try {
        sums = measurePoint(pointRun(k, setup.answers, p), seed, std::cerr);
      } catch (const std::exception& e) {
        // An error of the model ends the whole run; every record written so far stays whole.
        const std::string message = e.what();
        exitWithError(message.back() == '\n' ? message : message + "\n");
      }
      const std::string block = statBlock(p.g, p.c, p.g_ess, sums);
      const std::string dataLine = dataRecord(p.g, p.c, p.g_ess, sums);
#pragma omp critical
      {
        std::string cause;
        if (output.commitPoint(block, dataLine, failure)) {
          std::cerr << "\nDone with param 1 = " << p.g << ", param2 = " << p.c << std::endl;
          std::cerr << progress.pointFinished(i, omp_get_wtime() - sweepStart, sums.CPUTimeSec)
                    << std::flush;
          if (!record.pointFinished(i, sums.CPUTimeSec, cause))
            failure = "Error in runSweep: writing the run record failed: " + cause;
        }
      }
      if (!failure.empty()) exitWithError(failure + "\n");
    }
  }
}
