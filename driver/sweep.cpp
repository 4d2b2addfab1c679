#include "sweep.hpp"

#include <omp.h>

#include <algorithm>
#include <boost/math/special_functions/round.hpp>
#include <cmath>
#include <iostream>
#include <new>
#include <sstream>

#include "FitnessLandscapes.hpp"
#include "checkpoint_policy.hpp"
#include "filehandler.hpp"
#include "measure_point.hpp"
#include "process_exit.hpp"
#include "progress.hpp"
#include "run_record.hpp"
#include "series_file.hpp"
#include "settling.hpp"
#include "stop_signals.hpp"
#include "text_files.hpp"

std::vector<int> costliestFirst(const SweepSetup& setup) {
  std::vector<std::pair<double, int>> costs;
  for (int i : setup.points)
    costs.emplace_back(estimatedPointSeconds(derivePoint(i, setup.constants, setup.answers,
                                                         setup.grid, setup.schedule),
                                             setup.answers.fit_type),
                       i);
  // Longest first; equal costs keep the index order.
  std::stable_sort(costs.begin(), costs.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<int> order;
  for (const auto& c : costs) order.push_back(c.second);
  return order;
}

namespace {

// Thrown between two steps of a point when a signal asked the run to stop.
struct StopRequested {};

// What the points of a sweep share, and the run of one of them.
struct SweepRun {
  const SweepSetup& setup;
  SeedSource& seeds;
  SweepOutput& output;
  RunRecord& record;
  SweepProgress& progress;
  double start;      // when the sweep began
  int finished = 0;  // points of this run complete
  // Of them, those too short to test whether they had settled.
  int undecided = 0;

  // Ends the run after an error: the record says why, every record written so far stays whole.
  [[noreturn]] void fail(const std::string& message) {
    std::string cause;
#pragma omp critical
    record.runEnded("failed", message, cause);
    exitWithError(message.back() == '\n' ? message : message + "\n");
  }

  // Point i on thread `me`: its start in the record and the seeds file, its measurement run
  // (continued from its checkpoint under --resume), its records and its end in the record.
  // Returns early, its records unwritten, when a signal stopped it.
  void runPoint(int i, int me) {
    const ModelConstants& k = setup.constants;
    const PointSettings p = derivePoint(i, k, setup.answers, setup.grid, setup.schedule);
    std::string failure;
    std::uint64_t seed = 0;
#pragma omp critical
    {
      bool first = false;
      seed = seeds.seedFor(i);
      std::string cause;
      if (!record.pointStarted(i, p, seed, cause))
        failure = "Error in runSweep: writing the run record failed: " + cause;
      progress.pointStarted(i, omp_get_wtime() - start);
      if (failure.empty() && output.writeHeadersOnce("g", "c", first, failure) &&
          output.recordSeed(i, seedLine(i, p, seed), failure)) {
        std::cout << (first ? 1 : 0) << "\t" << std::flush;
        std::cerr << "t_intro = " << p.t_intro << "\tmu = " << k.mu << "\tL = " << k.L << std::endl;
        std::cerr << "Measure " << (i + 1) << " me = " << me << ": \t g = " << p.g
                  << "\t g_ess = " << p.g_ess << " \t v = " << k.v << "\t c = " << p.c
                  << "\t w = " << p.w << "\t r2 = " << k.VarEstar << std::endl;
      }
    }
    if (!failure.empty()) fail(failure);
    std::cerr << "mu = " << k.mu << std::endl;

    PointHooks hooks;
    std::string seriesBlock;
    if (setup.series)
      hooks.observe = [&](const Measurement& m) { seriesBlock += seriesLine(i, m); };
    double lastLook = omp_get_wtime();
    hooks.advanced = [&](unsigned long done, unsigned long total) {
      // Under --checkpoint the point first saves its state and then ends (PointInterrupted).
      if (stopRequested() && !hooks.saveDue) throw StopRequested{};
      // A look at the clock is cheap; the shared progress is asked once a second at most.
      const double now = omp_get_wtime();
      if (now - lastLook < 1.0) return;
      lastLook = now;
      std::string cause;
      bool written = true;
#pragma omp critical
      {
        std::cerr << progress.pointAdvanced(i, done, total, now - start) << std::flush;
        // A point's start or end that came too soon after the last write is written now.
        written = record.writePending(cause);
      }
      if (!written) fail("Error in runSweep: writing the run record failed: " + cause);
    };
    const PointRun run = pointRun(k, setup.answers, p);
    PointCheckpoints checkpoints(setup, i, run, seed);
    PointResult result;
    try {
      checkpoints.attach(hooks, seriesBlock);
      result = measurePoint(run, seed, std::cerr, hooks);
    } catch (const StopRequested&) {
      return;  // the point runs again from its start when the run is resumed
    } catch (const PointInterrupted&) {
      return;  // its state is saved, to be continued by --resume
    } catch (const std::bad_alloc&) {
      std::ostringstream message;
      message << "Error in runSweep: out of memory at point " << i << " (g = " << p.g
              << ", N = " << k.N << "): the machine cannot hold the point's population; "
              << "every record written so far is complete";
      fail(message.str());
    } catch (const std::exception& e) {
      // An error of the model ends the whole run.
      fail(e.what());
    }
    const PointSums& sums = result.sums;
    SweepOutput::PointRecords records;
    records.statBlock = statBlock(p.g, p.c, p.g_ess, sums);
    records.statErrorBlock = statErrorBlock(p.g, p.c, p.g_ess, sums, result.errors);
    records.dataErrorRecord = dataErrorRecord(p.g, p.c, p.g_ess, result.errors);
    records.seriesBlock = std::move(seriesBlock);
    records.dataRecord = dataRecord(p.g, p.c, p.g_ess, sums);
    nlohmann::json findings = {{"settling", settlingJson(result.settling, result.measurements)}};
    if (p.settle) {
      findings["settle_generations"] = result.settleGenerations;
      findings["settle_limit_reached"] = result.settleLimitReached;
    }
    if (result.precision) {
      findings["n_measure"] = result.measurements;
      findings["precision"] = precisionJson(*result.precision);
    }
#pragma omp critical
    {
      std::string cause;
      // The point's entry goes beside the records first: should the run be killed before the
      // record holds it, a resume mends the record with its settling verdict.
      const std::string done = outputSetOf(setup.tail).done(i);
      if (!replaceFileAtomically(
              done, record.finishedEntry(i, sums.CPUTimeSec, findings).dump(2) + "\n", cause))
        failure = "Error in runSweep: writing " + done + " failed: " + cause;
      else if (output.commitPoint(records, failure)) {
        ++finished;
        if (result.settling.undecided()) ++undecided;
        std::cerr << "\nDone with param 1 = " << p.g << ", param2 = " << p.c << std::endl;
        if (result.settleLimitReached)
          std::cerr << settleLimitWarning(i, p.g, p.c, result.settleGenerations);
        if (result.precision) std::cerr << precisionWarning(i, p.g, p.c, *result.precision);
        std::cerr << settlingWarning(i, p.g, p.c, result.settling, result.measurements);
        std::cerr << progress.pointFinished(i, omp_get_wtime() - start, sums.CPUTimeSec)
                  << std::flush;
        if (!record.pointFinished(i, sums.CPUTimeSec, findings, cause))
          failure = "Error in runSweep: writing the run record failed: " + cause;
      }
    }
    if (!failure.empty()) fail(failure);
    checkpoints.finished();
  }
};

}  // namespace

void runSweep(const SweepSetup& setup, SeedSource& seeds, SweepOutput& output, RunRecord& record,
              SweepProgress& progress) {
  SweepRun sweep{setup, seeds, output, record, progress, omp_get_wtime()};
  const std::vector<int> order = costliestFirst(setup);
  const int n_points = static_cast<int>(order.size());
#pragma omp parallel
  {
    const int me = omp_get_thread_num();
    // Points differ in cost by orders of magnitude: hand them out one at a time.
#pragma omp for schedule(dynamic, 1)
    for (int n = 0; n < n_points; ++n) {
      if (stopRequested()) continue;  // a stopped run starts no further point
      sweep.runPoint(order[n], me);
    }
  }
  const int finished = sweep.finished;
  // One note for all undecided points rather than one a point: in a quick sweep most are.
  if (sweep.undecided > 0)
    std::cerr << undecidedNote(sweep.undecided, finished,
                               setup.schedule.shortened() && !setup.schedule.measurements);
  if (const int signal = stopRequested()) {
    std::ostringstream reason;
    reason << "stopped by " << signalName(signal) << " with " << finished << " of " << n_points
           << " points of this run complete";
    std::string cause;
    record.runEnded("interrupted", reason.str(), cause);
    const std::string saved = setup.checkpointMinutes >= 0.0
                                  ? "; the running points saved their state to " +
                                        outputSetOf(setup.tail).dir + "/" +
                                        outputSetOf(setup.tail).checkpointName("<i>")
                                  : "";
    exitWithStatus("\nInterrupted: the run was " + reason.str() +
                       "; the records written are complete" + saved +
                       ". Continue it with the same command and --resume.\n",
                   128 + signal);
  }
}
