#include "checkpoint_policy.hpp"

#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include "number_text.hpp"
#include "run_refused.hpp"
#include "stop_signals.hpp"
#include "text_files.hpp"

namespace {

#ifdef WFTRAITS_FAULT_HOOKS
// A fault for the tests of a kill at a given moment, chosen by WFTRAITS_CHECKPOINT_FAULT (only
// in the tests' build of the program, wftraits_fault_hooks; the program itself reads no such
// variable):
// "kill-after:K" (SIGKILL right after the K-th checkpoint of the process is in place),
// "kill-writing:K" (SIGKILL halfway through writing the K-th), "stop-after:K" (SIGTERM after
// the K-th). Counted over all the points of the process.
struct Fault {
  enum class Kind { none, killAfter, killWriting, stopAfter } kind = Kind::none;
  unsigned long at = 0;
};

const Fault& fault() {
  static const Fault chosen = [] {
    Fault f;
    const char* text = std::getenv("WFTRAITS_CHECKPOINT_FAULT");
    if (text == nullptr) return f;
    const std::string s = text;
    const std::size_t colon = s.find(':');
    const std::string kind = s.substr(0, colon);
    f.at = colon == std::string::npos ? 0 : std::strtoul(s.c_str() + colon + 1, nullptr, 10);
    if (kind == "kill-after") f.kind = Fault::Kind::killAfter;
    if (kind == "kill-writing") f.kind = Fault::Kind::killWriting;
    if (kind == "stop-after") f.kind = Fault::Kind::stopAfter;
    return f;
  }();
  return chosen;
}

std::atomic<unsigned long> checkpointsWritten{0};
std::atomic<unsigned long> checkpointsDone{0};  // written and renamed (or failed)

// The checkpoint file of a sweep's point, through the test faults.
bool writeSweepCheckpoint(const std::string& path, const CheckpointSource& c, std::string& error) {
  const unsigned long number = ++checkpointsWritten;
  const Fault& f = fault();
  std::function<void()> halfway;
  if (f.kind == Fault::Kind::killWriting && f.at == number)
    halfway = [number] {
      // Killed halfway through the new file, before the rename; the checkpoints begun before
      // it (on other threads, each synced to the disk) are whole by then, as the tests expect.
      for (int wait = 0; checkpointsDone < number - 1 && wait < 10000; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::raise(SIGKILL);
    };
  const bool written = writeCheckpointFile(path, c, error, halfway);
  ++checkpointsDone;
  if (!written) return false;
  if (f.kind == Fault::Kind::killAfter && f.at == number) std::raise(SIGKILL);
  if (f.kind == Fault::Kind::stopAfter && f.at == number) std::raise(SIGTERM);
  return true;
}

#else
bool writeSweepCheckpoint(const std::string& path, const CheckpointSource& c, std::string& error) {
  return writeCheckpointFile(path, c, error, {});
}
#endif

}  // namespace

double checkpointMinutes(const std::string& text) {
  const std::optional<double> minutes = readNumber(text);
  if (!minutes || !(*minutes >= 0.0) || *minutes > 1e9)
    throw RunRefused("Error in main(): --checkpoint " + text +
                     " is not a number of minutes from 0 (0: at every step)");
  return *minutes;
}

PointCheckpoints::PointCheckpoints(const SweepSetup& setup, int i, const PointRun& run_,
                                   std::uint64_t seed_)
    : enabled(setup.checkpointMinutes >= 0.0),
      minutes(setup.checkpointMinutes),
      resume(setup.resume),
      point(i),
      run(run_),
      seed(seed_),
      path(outputSetOf(setup.tail).checkpoint(i)) {}

void PointCheckpoints::attach(PointHooks& hooks, std::string& seriesBlock) {
  if (resume) {
    if (const std::optional<std::string> bytes = readCheckpointFile(path)) {
      Checkpoint c = decodeCheckpoint(*bytes, path);
      requireFits(c, path, point, run, seed);
      resumeState = std::move(c.state);
      seriesBlock = std::move(c.series);
      hooks.resumeFrom = &resumeState;
#pragma omp critical
      std::cerr << "Point " << point << " continues from its checkpoint " << path << "\n";
    }
  }
  if (!enabled) return;
  lastSave = omp_get_wtime();
  hooks.saveDue = [this] {
    return stopRequested() || omp_get_wtime() - lastSave >= minutes * 60.0;
  };
  hooks.save = [this, &seriesBlock](const StateSource& state) {
    std::string cause;
    if (!writeSweepCheckpoint(path, CheckpointSource{point, run, seed, state, seriesBlock}, cause))
      throw CheckpointError("Error in runSweep: writing the checkpoint " + path +
                            " failed: " + cause);
    lastSave = omp_get_wtime();
    if (stopRequested()) throw PointInterrupted{};
  };
}

void PointCheckpoints::finished() const {
  std::remove(path.c_str());
  std::remove(temporaryPathOf(path).c_str());
}

std::vector<std::string> checkResumeCheckpoints(const SweepSetup& setup,
                                                const std::vector<int>& missing,
                                                const std::map<int, std::uint64_t>& startedSeeds,
                                                const std::vector<int>& finished,
                                                const SeedSource& seeds,
                                                std::map<int, std::uint64_t>& adopted) {
  std::set<std::uint64_t> taken;
  for (const auto& [i, seed] : startedSeeds) taken.insert(seed);
  for (int i : missing) {
    const std::string path = outputSetOf(setup.tail).checkpoint(i);
    try {
      const std::optional<std::string> bytes = readCheckpointFile(path);
      if (!bytes) continue;
      const Checkpoint c = decodeCheckpoint(*bytes, path);
      // A checkpoint at another point's place is named by the point it holds.
      if (c.point != i)
        throw CheckpointError("the checkpoint " + path + " belongs to point " +
                              std::to_string(c.point) + ", not to point " + std::to_string(i));
      std::uint64_t seed = 0;
      const auto started = startedSeeds.find(i);
      if (started != startedSeeds.end()) {
        seed = started->second;
      } else if (seeds.mode() == SeedSource::Mode::number) {
        seed = seedsFromNumber(seeds.number(), setup.grid.n_param).at(i);
      } else if (seeds.mode() == SeedSource::Mode::replay) {
        seed = seeds.recorded().at(i).seed;
      } else {
        // The seeds file lost the point's line (an earlier build cut it back on a resume):
        // under entropy seeding the checkpoint holds the only copy of its seed, which the
        // point takes again, unless another point of the run has it.
        if (taken.count(c.seed))
          throw CheckpointError("the checkpoint " + path + " of point " + std::to_string(i) +
                                " has the seed of another point of the run");
        seed = c.seed;
        adopted[i] = seed;
        taken.insert(seed);
      }
      const PointSettings p =
          derivePoint(i, setup.constants, setup.answers, setup.grid, setup.schedule);
      requireFits(c, path, i, pointRun(setup.constants, setup.answers, p), seed);
    } catch (const CheckpointError& e) {
      throw RunRefused("Error in main(): --resume: " + std::string(e.what()) +
                       "; remove it to run the point from its start");
    }
  }
  std::vector<std::string> stale;
  for (int i : finished) {
    const std::string path = outputSetOf(setup.tail).checkpoint(i);
    struct stat there;
    if (lstat(path.c_str(), &there) == 0) stale.push_back(path);
  }
  return stale;
}

void removeCheckpoints(const OutputSet& files) {
  removePointFiles(files.dir, files.checkpointName(""));
}
