// The parallel sweep: every chosen grid point and the reference point become one measurement
// run on the worker threads of the OpenMP runtime.
#ifndef SWEEP_HPP
#define SWEEP_HPP

#include <vector>

#include "experiment.hpp"
#include "seeds.hpp"
#include "sweep_output.hpp"

// The order in which the sweep hands out the points: the costliest first by the cost model of
// the progress lines, so that the sweep takes about as long as its longest point instead of that
// plus the time the cheap points took before it started. Records do not depend on the order.
std::vector<int> costliestFirst(const SweepSetup& setup);

class RunRecord;
class SweepProgress;

// Runs every point of the setup, recording each point's start and end in the run record and a
// progress line per finished point. Ends the process through the safe exit when the model
// raises an error or a file cannot be written.
// Under --replicates R > 1 every point is R units of work, one per replicate (replicates.hpp
// writes their files).
class ReplicateOutput;
void runSweep(const SweepSetup& setup, SeedSource& seeds, SweepOutput& output, RunRecord& record,
              SweepProgress& progress, ReplicateOutput* replicates = nullptr);

#endif
