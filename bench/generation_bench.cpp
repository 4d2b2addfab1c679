// Cost of one generation of the measurement run at its set-up, after a burn-in, for a table of
// landscapes and numbers of traits. The measured generations run as the measurement run runs
// them: calls of runGenerations over an interval (the run's N / (mu L) = 400 generations by
// default), each followed by the reads of one measurement, whose cost is spread over the
// interval's generations as in a real run.
//
// Every row runs in a forked child, so its peak memory is its own.
//   generation_bench [--burnin T] [--generations T] [--interval T] [--g 1,4,64]
//                    [--landscapes 0,1,2,3,4] [--c 2000,0.2] [--reads 0] [--seed S]
// --c replaces the landscapes by the quadratic landscape at the given strengths (c = 0: the
// neutral reference point); --reads 0 leaves the measurement's reads out.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "WrightFisherTraitsHap.hpp"
#include "experiment.hpp"
#include "varntraits.hpp"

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

void runRow(const Landscape& land, int g, unsigned long burnin, unsigned long generations,
            unsigned long interval, bool reads, unsigned long seed) {
  const ModelConstants k;
  const int G = modelTraitCount(g, land.fit_type);
  const int g_ess = 0;
  WrightFisherTraitsHap model(k.N, G, k.L, k.mu, k.rho, land.c, 0.0, k.EstarBar, k.v, k.VarEstar,
                              k.EffectDist, land.fit_type, seed);
  configureModel(model, land.fit_type, land.c, k.N, k.duplicationEdge, g_ess, land.dupRate);
  model.runGenerationsIntro(burnin);

  // At least `generations`, and at least half a second, so that cheap rows are timed too.
  double entries = 0.0;
  double seconds = 0.0;
  unsigned long measured = 0, intervals = 0;
  const auto start = std::chrono::steady_clock::now();
  while (measured < generations || seconds < 0.5) {
    model.runGenerations(interval);
    if (reads) readMeasurement(model);
    entries += (double)model.getNoOfHaplotypes();
    measured += interval;
    ++intervals;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%-22s %6d %14.2f %12.1f %12.1f\n", land.name.c_str(), g, 1e6 * seconds / measured,
              entries / intervals, usage.ru_maxrss / 1024.0);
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
  std::vector<Landscape> rows;
  std::vector<int> chosen = {0, 1, 2, 3, 4};
  std::vector<double> cs;
  bool reads = true;
  for (int a = 1; a + 1 < argc; a += 2) {
    const char* value = argv[a + 1];
    if (std::strcmp(argv[a], "--burnin") == 0) burnin = std::strtoul(value, nullptr, 10);
    if (std::strcmp(argv[a], "--generations") == 0) generations = std::strtoul(value, nullptr, 10);
    if (std::strcmp(argv[a], "--interval") == 0) interval = std::strtoul(value, nullptr, 10);
    if (std::strcmp(argv[a], "--g") == 0) gs = parseList<int>(value);
    if (std::strcmp(argv[a], "--landscapes") == 0) chosen = parseList<int>(value);
    if (std::strcmp(argv[a], "--c") == 0) cs = parseList<double>(value);
    if (std::strcmp(argv[a], "--reads") == 0) reads = std::atoi(value) != 0;
    if (std::strcmp(argv[a], "--seed") == 0) seed = std::strtoul(value, nullptr, 10);
  }
  if (interval == 0) interval = 1;
  for (double c : cs) {
    char name[64];
    std::snprintf(name, sizeof name, "quadratic c=%g", c);
    rows.push_back(Landscape{name, 0, c, 0.0});
  }
  if (cs.empty())
    for (int l : chosen)
      if (l >= 0 && l < kLandscapes) rows.push_back(landscapeTable[l]);

  std::printf(
      "burn-in %lu generations, then at least %lu measured generations (and 0.5 s) in intervals "
      "of %lu%s, N = 1000, seed %lu\n",
      burnin, generations, interval, reads ? " with a measurement's reads after each" : "", seed);
  std::printf("%-22s %6s %14s %12s %12s\n", "landscape", "g", "us/generation", "mean entries",
              "peak MiB");
  for (const Landscape& land : rows) {
    for (int g : gs) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        runRow(land, g, burnin, generations, interval, reads, seed);
        std::_Exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
    }
  }
  return 0;
}
