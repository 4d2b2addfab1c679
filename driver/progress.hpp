// How far a sweep has come: after each finished point, one line with the points done, the time
// elapsed and an estimate of the time left.
//
// The estimate comes from a cost model: a point costs its generations times a per-generation
// cost that grows linearly with its number of traits (a fixed part for reproduction, a part per
// trait for mutation and the statistics), scaled by what the finished points actually took.
#ifndef PROGRESS_HPP
#define PROGRESS_HPP

#include <map>
#include <set>
#include <string>
#include <vector>

#include "sweep.hpp"

// Estimated seconds of one point on one thread of a typical machine.
double estimatedPointSeconds(const PointSettings& p, int fit_type);

class SweepProgress {
 public:
  SweepProgress(const SweepSetup& setup, int threads);

  // Called inside the sweep's critical section.
  void pointStarted(int i, double now);
  // The progress line after point i finished at `now` (seconds since the sweep began), having
  // taken `wallSeconds`.
  std::string pointFinished(int i, double now, double wallSeconds);

 private:
  int threads;
  std::map<int, double> estimate;   // seconds per point, of every point of the sweep
  std::map<int, double> startedAt;  // the running points
  std::set<int> finished;
  double finishedEstimate = 0.0, finishedActual = 0.0;
};

// "3 min 20 s", "1 h 05 min", "12.3 s".
std::string durationText(double seconds);

#endif
