// How far a sweep has come: after each finished point, and at least once a minute while points
// run, one line with the points done, the time elapsed and an estimate of the time left.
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

#include "experiment.hpp"

// Estimated seconds of one point on one thread of a typical machine.
double estimatedPointSeconds(const PointSettings& p, int fit_type);

class SweepProgress {
 public:
  SweepProgress(const SweepSetup& setup, int threads);

  // Called inside the sweep's critical section.
  void pointStarted(int i, double now);
  // While point i runs, having done `done` of its `total` generations: a progress line when a
  // minute has passed since the last one, else "".
  std::string pointAdvanced(int i, unsigned long done, unsigned long total, double now);
  // The progress line after point i finished at `now` (seconds since the sweep began), having
  // taken `wallSeconds`.
  std::string pointFinished(int i, double now, double wallSeconds);

 private:
  int threads;
  // A line costs what the running points cost, whatever the number of points: the points not
  // yet started are held as the sum and the largest of their estimates.
  std::map<int, double> estimate;   // seconds per point, of every point of the sweep
  std::map<int, double> startedAt;  // the running points
  std::map<int, std::pair<unsigned long, unsigned long>> generations;  // done, total
  std::multiset<double> unstarted;  // the estimates of the points not yet started
  double unstartedWork = 0.0;
  std::size_t finished = 0;
  double finishedEstimate = 0.0, finishedActual = 0.0;
  double lastLine = 0.0;  // when the last line was made
  std::string line(double now, bool listRunning);
};

// "3 min 20 s", "1 h 05 min", "12.3 s".
std::string durationText(double seconds);

#endif
