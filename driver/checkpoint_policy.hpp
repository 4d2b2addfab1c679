// The sweep's checkpoints: when and where a running point saves its state (the codec is
// checkpoint.hpp), continuing it under --resume, and removing what a point or a run left.
//
// A point's checkpoint is the OutputSet's checkpoint(i), steadystate/ckpt_<tail>_p<i>. It is
// saved at most every --checkpoint minutes and when a signal asks the run to stop, and removed
// once the point's records are written.
#ifndef CHECKPOINT_POLICY_HPP
#define CHECKPOINT_POLICY_HPP

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "checkpoint.hpp"
#include "experiment.hpp"
#include "filehandler.hpp"
#include "measure_point.hpp"
#include "seeds.hpp"

// Thrown out of a measurement run once it has saved its state after a stop request.
struct PointInterrupted {};

// The value of --checkpoint: minutes, at least 0 (0: at every step); throws RunRefused.
double checkpointMinutes(const std::string& text);

// One point's checkpoints in a sweep: saves at most every setup.checkpointMinutes and on a stop
// request (then PointInterrupted), continues from the point's checkpoint under --resume, and
// removes it once the point's records are written.
class PointCheckpoints {
 public:
  PointCheckpoints(const SweepSetup& setup, int i, const PointRun& run, std::uint64_t seed);
  // Sets the hooks' saving and, with a checkpoint to continue from, their state to resume from
  // and the series lines it had. Throws CheckpointError for a checkpoint that does not fit.
  void attach(PointHooks& hooks, std::string& seriesBlock);
  void finished() const;

 private:
  bool enabled;
  double minutes;
  bool resume;
  int point;
  PointRun run;
  std::uint64_t seed;
  std::string path;
  std::string resumeState;
  double lastSave = 0.0;
};

// Under --resume, before anything is touched: every checkpoint of a point still to run must fit
// it and the seed the run gives it (RunRefused otherwise); those of finished points are stale,
// and their paths returned. A checkpoint of a point whose seed line is gone, under entropy
// seeding, gives the point its seed back in `adopted`.
std::vector<std::string> checkResumeCheckpoints(const SweepSetup& setup,
                                                const std::vector<int>& missing,
                                                const std::map<int, std::uint64_t>& startedSeeds,
                                                const std::vector<int>& finished,
                                                const SeedSource& seeds,
                                                std::map<int, std::uint64_t>& adopted);
// A new run of the tail: removes every checkpoint an earlier run of it left.
void removeCheckpoints(const OutputSet& files);

#endif
