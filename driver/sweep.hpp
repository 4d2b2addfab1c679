// The parallel sweep: every chosen grid point and the reference point become one measurement
// run on the worker threads of the OpenMP runtime.
#ifndef SWEEP_HPP
#define SWEEP_HPP

#include <ostream>
#include <string>
#include <vector>

#include "dialog.hpp"
#include "experiment_constants.hpp"
#include "seeds.hpp"
#include "sweep_output.hpp"
#include "varntraits.hpp"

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

// Everything a sweep is made of: the constants, the answers, the grid, the schedule and the
// points it runs (ascending indices).
struct SweepSetup {
  std::string tail;  // the file-name tail of the run's files
  ModelConstants constants;
  LandscapeAnswers answers;
  ParameterGrid grid;
  ScheduleDivisors divisors;
  std::vector<int> points;
};

PointSettings derivePoint(int i, const ModelConstants& constants, const LandscapeAnswers& answers,
                          const ParameterGrid& grid,
                          const ScheduleDivisors& divisors = ScheduleDivisors());

// The measurement run of a derived point.
PointRun pointRun(const ModelConstants& constants, const LandscapeAnswers& answers,
                  const PointSettings& p);

// The seeds file's line of a point: i, g, c, g_ess and the seed.
std::string seedLine(int i, const PointSettings& p, std::uint64_t seed);
// The point's g, c and g_ess as the seeds file writes them.
RecordedSeed pointAsRecorded(const PointSettings& p);

// The header line of the seeds file.
const char* seedsHeader();

// The order in which the sweep hands out the points: the costliest first by the cost model of
// the progress lines, so that the sweep takes about as long as its longest point instead of that
// plus the time the cheap points took before it started. Records do not depend on the order.
std::vector<int> costliestFirst(const SweepSetup& setup);

class RunRecord;
class SweepProgress;

// Runs every point of the setup, recording each point's start and end in the run record and a
// progress line per finished point. Ends the process through the safe exit when the model
// raises an error or a file cannot be written.
void runSweep(const SweepSetup& setup, SeedSource& seeds, SweepOutput& output, RunRecord& record,
              SweepProgress& progress);

#endif
