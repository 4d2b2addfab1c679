// Options beyond the file-name tail: which points of the grid to run, and where their seeds
// come from (the clock, one number for the whole sweep, or the seeds file of an earlier run).
#ifndef RUN_OPTIONS_HPP
#define RUN_OPTIONS_HPP

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RunOptions {
  bool choosePoints = false;
  std::vector<int> points;  // ascending, without repeats, when choosePoints
  bool seedGiven = false;
  std::uint64_t seed = 0;  // --seed S
  bool replay = false;
  std::string seedsFile;                       // --seeds-from FILE
  std::map<int, unsigned long> recordedSeeds;  // point index -> seed, from that file
};

// Reads --points, --seed and --seeds-from (the seeds file is read here, before any output
// file is opened). Ends the process with an "Error in main():" line and status 1 when an
// option is malformed.
RunOptions parseRunOptions(int argc, char** argv);

// Parses a list such as "-1,0-4,27" into ascending, distinct indices; false when malformed.
bool parsePointList(const std::string& text, std::vector<int>& points);

// The points a sweep of n_param grid points runs: all of them (-1 .. n_param - 1) or the chosen
// ones. Ends the process like parseRunOptions when a chosen index lies outside the grid or a
// replayed point has no recorded seed.
std::vector<int> pointsToRun(const RunOptions& options, int n_param);

// splitmix64, the mix behind --seed: point i gets splitmix64(S + i), i taken modulo 2^64.
std::uint64_t splitmix64(std::uint64_t x);

// The seed of point i under the options: recorded, mixed from --seed, or from the clock.
unsigned long seedForPoint(const RunOptions& options, int i);

#endif
