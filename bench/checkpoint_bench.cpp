// Cost and size of a point's checkpoint: a point of the default set-up (N = 1000, L = 100,
// quadratic landscape) runs a burn-in, then its state is saved, written through a temporary
// file and a rename, read back and restored, each timed over a few repetitions. The state is
// one taken within the measurements, with every accumulator of the run.
//   checkpoint_bench [--g 4096,1024] [--burnin T] [--c 20] [--rho 0] [--reps R]
// Two ways of saving side by side: streamed into the file as the program saves, and held whole
// (the state, then the file's bytes in memory, then the file), as a pickled Python model is.
// The peak memory a save adds is the rise of VmHWM over VmRSS across one save in a forked
// process, its allocator's free memory first handed back (malloc_trim), so that a save cannot
// reuse the pages of an earlier one unseen.
// Checkpoints cost nothing per generation while they are off: the run asks an empty hook
// whether to save once per step of t_interval generations, never within a generation.
#include <malloc.h>
#include <omp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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

// A line "Name:   1234 kB" of /proc/self/status, in kB; -1 when absent.
long statusKb(const char* name) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(name) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// MiB that `save` adds to the peak resident memory, run once in a child process; -1 when the
// kernel cannot reset the peak (clear_refs).
double peakAddedMiB(const std::function<bool()>& save) {
  int link[2];
  if (pipe(link) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(link[0]);
    double added = -1;
    malloc_trim(0);  // the memory of earlier saves goes back to the system
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // VmHWM back to VmRSS
    reset.close();
    if (reset) {
      const long before = statusKb("VmRSS");
      if (save()) added = double(statusKb("VmHWM") - before) / 1024.0;
    }
    if (::write(link[1], &added, sizeof added) != sizeof added) _exit(1);
    _exit(0);
  }
  close(link[1]);
  double added = -1;
  if (child < 0 || ::read(link[0], &added, sizeof added) != sizeof added) added = -1;
  close(link[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return added;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> gs = {4096, 1024, 64};
  unsigned long burnin = 2000;
  double c = 20.0, rho = 0.0;
  int reps = 5;
  for (int a = 1; a + 1 < argc; a += 2) {
    if (!std::strcmp(argv[a], "--g")) gs = listOf(argv[a + 1]);
    if (!std::strcmp(argv[a], "--burnin")) burnin = std::strtoul(argv[a + 1], nullptr, 10);
    if (!std::strcmp(argv[a], "--c")) c = std::atof(argv[a + 1]);
    if (!std::strcmp(argv[a], "--rho")) rho = std::atof(argv[a + 1]);
    if (!std::strcmp(argv[a], "--reps")) reps = std::atoi(argv[a + 1]);
  }
  std::printf("%6s %8s %8s %12s %10s %10s %10s %12s %12s %10s\n", "g", "burn-in", "entries",
              "bytes", "stream ms", "whole ms", "load ms", "+MiB stream", "+MiB whole", "gen ms");
  for (int g : gs) {
    PointRun run;
    run.g = g;
    run.c = c;
    run.rho = rho;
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
    const StateSource state = [&](StateWriter& out) { writePointState(*model, place, out); };
    std::string error;
    const auto streamed = [&] {
      return writeCheckpointFile(path, CheckpointSource{0, run, 7, state, {}}, error);
    };
    const auto whole = [&] {
      StateWriter out;
      state(out);
      const std::string file = encodeCheckpoint(Checkpoint{0, run, 7, out.take(), ""});
      return replaceFileAtomically(path, file, error);
    };
    const double peakStreamed = peakAddedMiB(streamed);
    const double peakWhole = peakAddedMiB(whole);
    double streamSeconds = 0, wholeSeconds = 0, load = 0;
    std::size_t bytes = 0;
    for (int r = 0; r < reps; ++r) {
      double t = omp_get_wtime();
      if (!whole()) break;
      wholeSeconds += omp_get_wtime() - t;
      t = omp_get_wtime();
      if (!streamed()) break;
      streamSeconds += omp_get_wtime() - t;
      t = omp_get_wtime();
      const std::string file = *readCheckpointFile(path);
      bytes = file.size();
      const Checkpoint back = decodeCheckpoint(file, path);
      auto restored = makeModel(run, 8, false);
      PointPlace again(modelTraitCount(g, 0));
      restorePointState(back.state, run, *restored, again);
      load += omp_get_wtime() - t;
    }
    std::remove(path.c_str());
    if (!error.empty()) {
      std::fprintf(stderr, "Error in checkpoint_bench: %s\n", error.c_str());
      return 1;
    }
    std::printf("%6d %8lu %8zu %12zu %10.2f %10.2f %10.2f %12.1f %12.1f %10.3f\n", g, burnin,
                model->getNoOfHaplotypes(), bytes, streamSeconds * 1e3 / reps,
                wholeSeconds * 1e3 / reps, load * 1e3 / reps, peakStreamed, peakWhole,
                generationMs);
  }
  return 0;
}
