// The wall-clock time of a whole sweep on T threads, simulated from measured per-point times:
// the sweep's dynamic schedule hands the next point to whichever thread is free first. Prints
// the simulated length for the points in index order and in the order the sweep uses (the
// costliest first by its cost model), so a machine with few cores can tell what a large one
// would take.
//   sweep_schedule DATA_FILE [--threads T] [--fit-type F]
// DATA_FILE is the data file of a default sweep; its CPUTimeSec column holds each point's time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

#include "dialog.hpp"
#include "sweep.hpp"

namespace {

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
  return fields;
}

// Length of the sweep when the points start in `order` on `threads` threads.
double simulate(const std::vector<int>& order, const std::map<int, double>& seconds, int threads) {
  std::priority_queue<double, std::vector<double>, std::greater<double>> freeAt;
  for (int t = 0; t < threads; ++t) freeAt.push(0.0);
  double end = 0.0;
  for (int i : order) {
    const double start = freeAt.top();
    freeAt.pop();
    const double finish = start + seconds.at(i);
    end = std::max(end, finish);
    freeAt.push(finish);
  }
  return end;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sweep_schedule DATA_FILE [--threads T] [--fit-type F]\n");
    return 1;
  }
  int threads = 15;
  SweepSetup setup;
  for (int a = 2; a + 1 < argc; a += 2) {
    if (std::string(argv[a]) == "--threads") threads = std::atoi(argv[a + 1]);
    if (std::string(argv[a]) == "--fit-type") setup.answers.fit_type = std::atoi(argv[a + 1]);
  }
  std::istringstream defaultGrid("0\n");
  std::ostringstream quiet;
  setup.grid = askGrid(ExperimentOptions(), defaultGrid, quiet);

  // The point of each record, by the g and c the files write.
  std::map<std::pair<std::string, std::string>, int> pointOf;
  for (int i = -1; i < setup.grid.n_param; ++i) {
    const RecordedSeed r =
        pointAsRecorded(derivePoint(i, setup.constants, setup.answers, setup.grid, setup.schedule));
    pointOf[{r.g, r.c}] = i;
  }
  std::ifstream in(argv[1]);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = splitTabs(line);
  const std::size_t time = std::find(header.begin(), header.end(), "CPUTimeSec") - header.begin();
  std::map<int, double> seconds;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = splitTabs(line);
    const auto point = pointOf.find({f.at(0), f.at(1)});
    if (point == pointOf.end() || time >= f.size()) {
      std::fprintf(stderr, "a record of no default point: %s\n", line.c_str());
      return 1;
    }
    seconds[point->second] = std::stod(f[time]);
  }
  for (const auto& p : pointOf) setup.points.push_back(p.second);
  std::sort(setup.points.begin(), setup.points.end());
  for (int i : setup.points)
    if (!seconds.count(i)) {
      std::fprintf(stderr, "point %d has no record\n", i);
      return 1;
    }

  double longest = 0.0, total = 0.0;
  for (const auto& p : seconds) {
    longest = std::max(longest, p.second);
    total += p.second;
  }
  std::printf("%zu points, %.0f s in all, longest point %.0f s, %d threads\n", seconds.size(),
              total, longest, threads);
  std::printf("index order:     %.0f s\n", simulate(setup.points, seconds, threads));
  std::printf("costliest first: %.0f s\n", simulate(costliestFirst(setup), seconds, threads));
  return 0;
}
