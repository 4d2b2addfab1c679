// Cost and size of a point's checkpoint: a point of the default set-up (N = 1000, L = 100,
// quadratic landscape) runs a burn-in, then its state is saved, written through a temporary
// file and a rename, read back and restored, each timed over a few repetitions. The state is
// one taken within the measurements, with every accumulator of the run.
//   checkpoint_bench [--g 4096,1024] [--burnin T] [--c 20] [--reps R]
// Checkpoints cost nothing per generation while they are off: the run asks an empty hook
// whether to save once per step of t_interval generations, never within a generation.
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "WrightFisherTraitsHap.hpp"
#include "checkpoint.hpp"
#include "experiment.hpp"

namespace {

std::vector<int> listOf(const char* text) {
  std::vector<int> out;
  std::stringstream s(text);
  for (std::string item; std::getline(s, item, ',');) out.push_back(std::atoi(item.c_str()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> gs = {4096, 1024, 64};
  unsigned long burnin = 2000;
  double c = 20.0;
  int reps = 5;
  for (int a = 1; a + 1 < argc; a += 2) {
    if (!std::strcmp(argv[a], "--g")) gs = listOf(argv[a + 1]);
    if (!std::strcmp(argv[a], "--burnin")) burnin = std::strtoul(argv[a + 1], nullptr, 10);
    if (!std::strcmp(argv[a], "--c")) c = std::atof(argv[a + 1]);
    if (!std::strcmp(argv[a], "--reps")) reps = std::atoi(argv[a + 1]);
  }
  std::printf("%6s %8s %8s %12s %10s %10s %10s %12s\n", "g", "burn-in", "entries", "bytes",
              "save ms", "write ms", "load ms", "gen ms");
  for (int g : gs) {
    PointRun run;
    run.g = g;
    run.c = c;
    run.t_intro = burnin;
    run.n_measure = 100;
    run.t_interval = 400;
    auto model = makeModel(run, 7);
    const double t0 = omp_get_wtime();
    model->runGenerationsIntro(burnin);
    const double generationMs = (omp_get_wtime() - t0) * 1e3 / static_cast<double>(burnin);
    // A place within the measurements: the sums, the twenty batches of the standard errors and
    // the watched series, which at large g weigh more than the population.
    PointPlace place(modelTraitCount(g, 0));
    place.batches.emplace(modelTraitCount(g, 0), run.n_measure, true);
    place.watched.emplace(run.n_measure);
    const std::string path = "checkpoint_bench.ckpt";
    double save = 0, write = 0, load = 0;
    std::size_t bytes = 0;
    for (int r = 0; r < reps; ++r) {
      double t = omp_get_wtime();
      const std::string file =
          encodeCheckpoint(Checkpoint{0, run, 7, savePointState(*model, place), ""});
      save += omp_get_wtime() - t;
      bytes = file.size();
      t = omp_get_wtime();
      std::string error;
      if (!writeCheckpointFile(path, file, error)) {
        std::fprintf(stderr, "Error in checkpoint_bench: %s\n", error.c_str());
        return 1;
      }
      write += omp_get_wtime() - t;
      t = omp_get_wtime();
      const Checkpoint back = decodeCheckpoint(*readCheckpointFile(path), path);
      auto restored = makeModel(run, 8, false);
      PointPlace again(modelTraitCount(g, 0));
      restorePointState(back.state, run, *restored, again);
      load += omp_get_wtime() - t;
    }
    std::remove(path.c_str());
    std::printf("%6d %8lu %8zu %12zu %10.2f %10.2f %10.2f %12.3f\n", g, burnin,
                model->getNoOfHaplotypes(), bytes, save * 1e3 / reps, write * 1e3 / reps,
                load * 1e3 / reps, generationMs);
  }
  return 0;
}
