// The wall-clock time of a whole sweep on T threads, simulated from measured per-point times:
// the sweep's dynamic schedule hands the next point to whichever thread is free first. Prints
// the simulated length for the points in index order and in the order the sweep uses (the
// costliest first by its cost model), so a machine with few cores can tell what a large one
// would take.
//   sweep_schedule DATA_FILE [DATA_FILE ...] [--threads T] [--fit-type F]
// DATA_FILE is the data file of a default sweep; its CPUTimeSec column holds each point's time.
// The replicates' own data files of a run with --replicates R (data-r0_TAIL ... data-rR-1_TAIL)
// make R work units of every point, handed out side by side as the sweep does.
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

// Length of the sweep when work units of these lengths start in this order on `threads` threads.
double simulate(const std::vector<double>& units, int threads) {
  std::priority_queue<double, std::vector<double>, std::greater<double>> freeAt;
  for (int t = 0; t < threads; ++t) freeAt.push(0.0);
  double end = 0.0;
  for (double length : units) {
    const double start = freeAt.top();
    freeAt.pop();
    const double finish = start + length;
    end = std::max(end, finish);
    freeAt.push(finish);
  }
  return end;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: sweep_schedule DATA_FILE [DATA_FILE ...] [--threads T] [--fit-type F]\n");
    return 1;
  }
  int threads = 15;
  SweepSetup setup;
  std::vector<std::string> files;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg.rfind("--", 0) != 0) {
      files.push_back(arg);
      continue;
    }
    if (a + 1 >= argc) break;
    if (arg == "--threads") threads = std::atoi(argv[a + 1]);
    if (arg == "--fit-type") setup.answers.fit_type = std::atoi(argv[a + 1]);
    ++a;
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
  for (const auto& p : pointOf) setup.points.push_back(p.second);
  std::sort(setup.points.begin(), setup.points.end());
  // seconds[r][i]: point i's time in file r.
  std::vector<std::map<int, double>> seconds;
  for (const std::string& file : files) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = splitTabs(line);
    const std::size_t time = std::find(header.begin(), header.end(), "CPUTimeSec") - header.begin();
    seconds.emplace_back();
    while (std::getline(in, line)) {
      const std::vector<std::string> f = splitTabs(line);
      const auto point = pointOf.find({f.at(0), f.at(1)});
      if (point == pointOf.end() || time >= f.size()) {
        std::fprintf(stderr, "%s: a record of no default point: %s\n", file.c_str(), line.c_str());
        return 1;
      }
      seconds.back()[point->second] = std::stod(f[time]);
    }
    for (int i : setup.points)
      if (!seconds.back().count(i)) {
        std::fprintf(stderr, "%s: point %d has no record\n", file.c_str(), i);
        return 1;
      }
  }

  double longest = 0.0, total = 0.0;
  for (const auto& replicate : seconds)
    for (const auto& p : replicate) {
      longest = std::max(longest, p.second);
      total += p.second;
    }
  // A point's replicates are handed out one after the other, as the sweep does.
  const auto units = [&](const std::vector<int>& order) {
    std::vector<double> lengths;
    for (int i : order)
      for (const auto& replicate : seconds) lengths.push_back(replicate.at(i));
    return lengths;
  };
  std::printf("%zu points x %zu, %.0f s in all, longest unit %.0f s, %d threads\n",
              setup.points.size(), seconds.size(), total, longest, threads);
  std::printf("index order:     %.0f s\n", simulate(units(setup.points), threads));
  std::printf("costliest first: %.0f s\n", simulate(units(costliestFirst(setup)), threads));
  return 0;
}
