// Cost of one generation of the measured cycle (runGenerations) at the measurement run's
// set-up, after a burn-in, for a table of landscapes and numbers of traits.
//
// Every row runs in a forked child, so its peak memory is its own.
//   generation_bench [--burnin T] [--generations T] [--g 1,4,64] [--landscapes 0,1,2,3] [--seed S]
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
#include "experiment_constants.hpp"
#include "varntraits.hpp"

namespace {

struct Landscape {
  const char* name;
  int fit_type;
  double c;
  double dupRate;
};

const Landscape landscapes[] = {
    {"quadratic c=20", 0, 20.0, 0.0},
    {"quadratic c=2000", 0, 2000.0, 0.0},
    {"folding c=0.2 dup=-1", 1, 0.2, -1.0},
    {"quadratic c=0.2", 0, 0.2, 0.0},
};

void runRow(const Landscape& land, int g, unsigned long burnin, unsigned long generations,
            unsigned long seed) {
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
  unsigned long measured = 0;
  const auto start = std::chrono::steady_clock::now();
  while (measured < generations || seconds < 0.5) {
    model.runGenerations(1);
    entries += (double)model.getNoOfHaplotypes();
    ++measured;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  generations = measured;

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%-22s %6d %14.1f %12.1f %12.1f\n", land.name, g, 1e6 * seconds / generations,
              entries / generations, usage.ru_maxrss / 1024.0);
  std::fflush(stdout);
}

std::vector<int> parseList(const char* text) {
  std::vector<int> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::atoi(item.c_str()));
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long burnin = 2000, generations = 200, seed = 12345;
  std::vector<int> gs = {1, 4, 64, 256, 1024, 4096};
  std::vector<int> chosen = {0, 1, 2, 3};
  for (int a = 1; a + 1 < argc; a += 2) {
    if (std::strcmp(argv[a], "--burnin") == 0) burnin = std::strtoul(argv[a + 1], nullptr, 10);
    if (std::strcmp(argv[a], "--generations") == 0)
      generations = std::strtoul(argv[a + 1], nullptr, 10);
    if (std::strcmp(argv[a], "--g") == 0) gs = parseList(argv[a + 1]);
    if (std::strcmp(argv[a], "--landscapes") == 0) chosen = parseList(argv[a + 1]);
    if (std::strcmp(argv[a], "--seed") == 0) seed = std::strtoul(argv[a + 1], nullptr, 10);
  }
  std::printf(
      "burn-in %lu generations, then at least %lu measured generations (and 0.5 s), N = 1000, "
      "seed %lu\n",
      burnin, generations, seed);
  std::printf("%-22s %6s %14s %12s %12s\n", "landscape", "g", "us/generation", "mean entries",
              "peak MiB");
  for (int l : chosen) {
    const Landscape& land = landscapes[l];
    for (int g : gs) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        runRow(land, g, burnin, generations, seed);
        std::_Exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
    }
  }
  return 0;
}
