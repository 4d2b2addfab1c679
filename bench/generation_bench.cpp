// Cost of one generation of the measurement run at its set-up, after a burn-in, for a table of
// landscapes and numbers of traits. The measured generations run as the measurement run runs
// them: calls of runGenerations over an interval (the run's N / (mu L) = 400 generations by
// default), each followed by the reads of one measurement, whose cost is spread over the
// interval's generations as in a real run.
//
// Every row runs in a forked child, so its peak memory is its own.
//   generation_bench [--burnin T] [--generations T] [--interval T] [--g 1,4,64]
//                    [--landscapes 0,1,2,3,4] [--c 2000,0.2] [--rho 0,0.1] [--recombining 0]
//                    [--recombining-burnin T] [--recombining-generations T] [--tiny 0]
//                    [--tiny-g 10000,80000] [--N 1000] [--reads 0] [--min-seconds S] [--seed S]
// --N sets the population size of the landscapes' rows (1000, the driver's, by default); --c
// replaces the landscapes by the quadratic landscape at the given strengths (c = 0: the
// neutral reference point); --rho runs every row at each of the given recombination rates
// (population-scaled, as the driver takes them); --reads 0 leaves the measurement's reads out;
// --min-seconds 0 measures the given generations alone (a fixed amount of work, for timing the
// whole process from outside), not at least half a second.
// After those rows come the recombining populations, the quadratic landscape at c = 20 with
// rho = 0.01, 0.1 and 1 at g = 256, 1024 and 4096 (--recombining 0 leaves them out): there
// crossovers between many genes set the cost. A generation there makes G L rho crossovers (about
// 400 000 at g = 4096 and rho = 1), so these rows have a burn-in and a measurement of their own
// (20 and at least 5 generations, in intervals of 5, by default).
// Last come the tiny populations, N = 2 at the quadratic landscape with c = 20 at g = 10,000 to
// 200,000 (--tiny-g; --tiny 0 leaves them out): each lineage takes about 0.6 g mutations a
// generation, and how the cost grows with g shows how long a lineage's chain of changes gets
// (a burn-in of 2 and at least 2 measured generations, in intervals of 1).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "WrightFisherTraitsHap.hpp"
#include "experiment.hpp"
#include "measure_point.hpp"

namespace {

struct Landscape {
  std::string name;
  int fit_type;
  double c;
  double dupRate;
};

const Landscape landscapeTable[] = {
    {"quadratic c=20", 0, 20.0, 0.0},       {"quadratic c=2000", 0, 2000.0, 0.0},
    {"folding c=0.2 dup=-1", 1, 0.2, -1.0}, {"quadratic c=0.2", 0, 0.2, 0.0},
    {"neutral c=0", 0, 0.0, 0.0},
};
constexpr int kLandscapes = sizeof landscapeTable / sizeof landscapeTable[0];

// Where the reads go, so that none of them is optimised away.
volatile double sink = 0.0;

// The reads of one measurement of the measurement run.
void readMeasurement(WrightFisherTraitsHap& model) {
  const std::vector<double> x = model.getMeanPhenotypes();
  const std::vector<double> y = model.getVarPhenotypes();
  const std::vector<double> f = model.getMeanFitnessPhenotypes();
  const std::vector<double> h = model.getVarFitnessPhenotypes();
  const std::vector<double> e = model.getEstars();
  sink += x.back() + y.back() + f.back() + h.back() + e.back();
  sink += model.getMeanFitness() + model.getVarFitness();
  sink += model.getFlux_last() + model.getFlux_sel() + model.getFlux_mut();
  sink += model.get_NoOfBeneficialMutations() + model.get_MeanBeneficialSelection() +
          model.get_SqBeneficialSelection() + model.counterDup();
}

// How long a row runs: burn-in, then at least `generations` in intervals of `interval`.
struct RowSchedule {
  unsigned long burnin, generations, interval;
};

// One row of the table: a landscape at a recombination rate and a population size.
struct Row {
  Landscape land;
  double rho;
  RowSchedule schedule;
  int N;
};

void runRow(const Row& row, int g, bool reads, double minSeconds, unsigned long seed) {
  const unsigned long burnin = row.schedule.burnin, generations = row.schedule.generations,
                      interval = row.schedule.interval;
  const Landscape& land = row.land;
  ModelConstants k;
  k.N = row.N;
  const int G = modelTraitCount(g, land.fit_type);
  const int g_ess = 0;
  WrightFisherTraitsHap model(k.N, G, k.L, k.mu, row.rho, land.c, 0.0, k.EstarBar, k.v, k.VarEstar,
                              k.EffectDist, land.fit_type, seed);
  configureModel(model, land.fit_type, land.c, k.N, k.duplicationEdge, g_ess, land.dupRate);
  model.runGenerationsIntro(burnin);

  // At least `generations`, and at least minSeconds, so that cheap rows are timed too.
  double entries = 0.0;
  double seconds = 0.0;
  unsigned long measured = 0, intervals = 0;
  const auto start = std::chrono::steady_clock::now();
  while (measured < generations || seconds < minSeconds) {
    model.runGenerations(interval);
    if (reads) readMeasurement(model);
    entries += (double)model.getNoOfHaplotypes();
    measured += interval;
    ++intervals;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%-22s %6g %5d %7d %14.2f %12.1f %12.1f\n", land.name.c_str(), row.rho, row.N, g,
              1e6 * seconds / measured, entries / intervals, usage.ru_maxrss / 1024.0);
  std::fflush(stdout);
}

template <class T>
std::vector<T> parseList(const char* text) {
  std::vector<T> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(static_cast<T>(std::atof(item.c_str())));
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long burnin = 2000, generations = 400, seed = 12345;
  unsigned long interval = ModelConstants().N / (ModelConstants().mu * ModelConstants().L);
  std::vector<int> gs = {1, 4, 64, 256, 1024, 4096};
  std::vector<Landscape> lands;
  std::vector<int> chosen = {0, 1, 2, 3, 4};
  std::vector<double> cs;
  std::vector<double> rhos = {ModelConstants().rho};
  bool reads = true, recombining = true, tiny = true;
  std::vector<int> tinyGs = {10000, 20000, 40000, 80000, 200000};
  double minSeconds = 0.5;
  RowSchedule recombiningSchedule{20, 5, 5};
  for (int a = 1; a + 1 < argc; a += 2) {
    const char* value = argv[a + 1];
    if (std::strcmp(argv[a], "--burnin") == 0) burnin = std::strtoul(value, nullptr, 10);
    if (std::strcmp(argv[a], "--generations") == 0) generations = std::strtoul(value, nullptr, 10);
    if (std::strcmp(argv[a], "--interval") == 0) interval = std::strtoul(value, nullptr, 10);
    if (std::strcmp(argv[a], "--g") == 0) gs = parseList<int>(value);
    if (std::strcmp(argv[a], "--landscapes") == 0) chosen = parseList<int>(value);
    if (std::strcmp(argv[a], "--c") == 0) cs = parseList<double>(value);
    if (std::strcmp(argv[a], "--rho") == 0) rhos = parseList<double>(value);
    if (std::strcmp(argv[a], "--recombining") == 0) recombining = std::atoi(value) != 0;
    if (std::strcmp(argv[a], "--recombining-burnin") == 0)
      recombiningSchedule.burnin = std::strtoul(value, nullptr, 10);
    if (std::strcmp(argv[a], "--recombining-generations") == 0)
      recombiningSchedule.generations = std::strtoul(value, nullptr, 10);
    if (std::strcmp(argv[a], "--tiny") == 0) tiny = std::atoi(value) != 0;
    if (std::strcmp(argv[a], "--tiny-g") == 0) tinyGs = parseList<int>(value);
    if (std::strcmp(argv[a], "--reads") == 0) reads = std::atoi(value) != 0;
    if (std::strcmp(argv[a], "--min-seconds") == 0) minSeconds = std::atof(value);
    if (std::strcmp(argv[a], "--seed") == 0) seed = std::strtoul(value, nullptr, 10);
  }
  if (interval == 0) interval = 1;
  for (double c : cs) {
    char name[64];
    std::snprintf(name, sizeof name, "quadratic c=%g", c);
    lands.push_back(Landscape{name, 0, c, 0.0});
  }
  if (cs.empty())
    for (int l : chosen)
      if (l >= 0 && l < kLandscapes) lands.push_back(landscapeTable[l]);
  // Each row with the numbers of traits it runs at.
  std::vector<std::pair<Row, std::vector<int>>> rows;
  const RowSchedule schedule{burnin, generations, interval};
  int N = ModelConstants().N;
  for (int a = 1; a + 1 < argc; a += 2)
    if (std::strcmp(argv[a], "--N") == 0) N = std::max(1, std::atoi(argv[a + 1]));
  for (const Landscape& land : lands)
    for (double rho : rhos) rows.push_back({Row{land, rho, schedule, N}, gs});
  if (recombining)
    for (double rho : {0.01, 0.1, 1.0})
      rows.push_back({Row{landscapeTable[0], rho, recombiningSchedule, ModelConstants().N},
                      {256, 1024, 4096}});
  if (tiny) rows.push_back({Row{landscapeTable[0], 0.0, RowSchedule{2, 2, 1}, 2}, tinyGs});

  std::printf(
      "burn-in %lu generations, then at least %lu measured generations (and %g s) in intervals "
      "of %lu%s, N = %d, seed %lu\n",
      burnin, generations, minSeconds, interval,
      reads ? " with a measurement's reads after each" : "", N, seed);
  if (recombining)
    std::printf("recombining populations: burn-in %lu, at least %lu measured in intervals of %lu\n",
                recombiningSchedule.burnin, recombiningSchedule.generations,
                recombiningSchedule.interval);
  if (tiny) std::printf("tiny populations: burn-in 2, at least 2 measured in intervals of 1\n");
  std::printf("%-22s %6s %5s %7s %14s %12s %12s\n", "landscape", "rho", "N", "g", "us/generation",
              "mean entries", "peak MiB");
  for (const auto& [row, rowGs] : rows) {
    for (int g : rowGs) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        runRow(row, g, reads, minSeconds, seed);
        std::_Exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
    }
  }
  return 0;
}
