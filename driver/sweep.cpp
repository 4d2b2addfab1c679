#include "sweep.hpp"

#include <omp.h>

#include <algorithm>
#include <boost/math/special_functions/round.hpp>
#include <cmath>
#include <iostream>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>

#include "FitnessLandscapes.hpp"
#include "checkpoint_policy.hpp"
#include "filehandler.hpp"
#include "measure_point.hpp"
#include "process_exit.hpp"
#include "progress.hpp"
#include "replicate_means.hpp"
#include "replicates.hpp"
#include "run_record.hpp"
#include "series_file.hpp"
#include "settling.hpp"
#include "stop_signals.hpp"
#include "text_files.hpp"

// Starting with the longest points keeps one of them from running alone at the end while the other
// threads idle. Estimates of 5, 9 and 5 seconds for points 0, 1 and 2 give the order 1, 0, 2.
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

// The replicates of one point under --replicates R > 1, as they start and finish; touched
// inside the critical section only, and by the point's last replicate once all are done.
struct ReplicatedPoint {
  bool started = false;
  std::vector<std::uint64_t> seeds;  // by replicate, drawn when the first of them starts
  std::vector<PointResult> results;
  std::vector<std::pair<unsigned long, unsigned long>> generations;  // done, total
  int remaining = 0;
};

// One population's records of point p, in the layouts of the data, stat and error files.
template <class Records>
void fillRecords(Records& records, const PointSettings& p, const PointResult& result) {
  records.statBlock = statBlock(p.g, p.c, p.g_ess, result.sums);
  records.statErrorBlock = statErrorBlock(p.g, p.c, p.g_ess, result.sums, result.errors);
  records.dataErrorRecord = dataErrorRecord(p.g, p.c, p.g_ess, result.errors);
  records.dataRecord = dataRecord(p.g, p.c, p.g_ess, result.sums);
}

// What one population's run found, for its run-record entry: its settling verdict, the
// generations --settle added and under --precision its length and errors.
nlohmann::json findingsOf(const PointSettings& p, const PointResult& result) {
  nlohmann::json findings = {{"settling", settlingJson(result.settling, result.measurements)}};
  if (p.settle) {
    findings["settle_generations"] = result.settleGenerations;
    findings["settle_limit_reached"] = result.settleLimitReached;
  }
  if (result.precision) {
    findings["n_measure"] = result.measurements;
    findings["precision"] = precisionJson(*result.precision);
  }
  return findings;
}

// The warning lines of one population's run of point i: a --settle that ran out of windows, a
// --precision that met its cap, a population that had not settled.
std::string warningsOf(int i, const PointSettings& p, const PointResult& result) {
  return (result.settleLimitReached ? settleLimitWarning(i, p.g, p.c, result.settleGenerations)
                                    : std::string()) +
         (result.precision ? precisionWarning(i, p.g, p.c, *result.precision) : std::string()) +
         settlingWarning(i, p.g, p.c, result.settling, result.measurements);
}

// What the points of a sweep share, and the run of one of them.
struct SweepRun {
  const SweepSetup& setup;
  SeedSource& seeds;
  SweepOutput& output;
  RunRecord& record;
  SweepProgress& progress;
  ReplicateOutput* replicates;  // with R > 1
  double start;                 // when the sweep began
  int finished = 0;             // points of this run complete
  // Of them, those too short to test whether they had settled.
  int undecided = 0;
  // With R > 1: every point's replicates, made before the threads start.
  std::map<int, ReplicatedPoint> replicated = {};

  // Ends the run after an error: the record says why, every record written so far stays whole.
  [[noreturn]] void fail(const std::string& message) {
    std::string cause;
#pragma omp critical
    record.runEnded("failed", message, cause);
    exitWithError(message.back() == '\n' ? message : message + "\n");
  }

  // The seeds of every replicate of point i, drawn when its first replicate starts: the
  // point's own seed for replicate 0, and written to the replicates' seeds files before any of
  // them runs.
  bool startReplicates(int i, const PointSettings& p, std::uint64_t pointSeed,
                       std::string& failure) {
    ReplicatedPoint& rp = replicated.at(i);
    rp.started = true;
    rp.seeds = {pointSeed};
    for (int r = 1; r < setup.replicates; ++r) rp.seeds.push_back(seeds.replicateSeedFor(i, r));
    nlohmann::json list = nlohmann::json::array();
    for (int r = 0; r < setup.replicates; ++r) {
      list.push_back({{"replicate", r}, {"seed", rp.seeds[r]}});
      if (!replicates->recordSeed(r, i, seedLine(i, p, rp.seeds[r]), failure)) return false;
    }
    record.addToPoint(i, {{"replicates", list}});
    return true;
  }

  // Unit (i, r) on thread `me`: replicate r of point i (r = 0 without --replicates). The first
  // unit of a point to start records the point's start in the record and the seeds files; each
  // runs its population (continued from its checkpoint under --resume); the point's records
  // are written and its end recorded when its last unit is done. Returns early, its records
  // unwritten, when a signal stopped it.
  void runUnit(int i, int r, int me) {
    const ModelConstants& k = setup.constants;
    const int R = setup.replicates;
    const PointSettings p = derivePoint(i, k, setup.answers, setup.grid, setup.schedule);
    std::string failure;
    std::uint64_t seed = 0;
#pragma omp critical
    {
      bool first = false;
      const bool begins = R == 1 || !replicated.at(i).started;
      if (begins) {
        seed = seeds.seedFor(i);
        std::string cause;
        if (!record.pointStarted(i, p, seed, cause))
          failure = "Error in runSweep: writing the run record failed: " + cause;
        progress.pointStarted(i, omp_get_wtime() - start);
        if (failure.empty() && output.writeHeadersOnce("g", "c", first, failure) &&
            output.recordSeed(i, seedLine(i, p, seed), failure) &&
            (R == 1 || (replicates->writeHeadersOnce("g", "c", failure) &&
                        startReplicates(i, p, seed, failure))))
          std::cout << (first ? 1 : 0) << "\t" << std::flush;
      }
      if (R > 1 && failure.empty()) seed = replicated.at(i).seeds.at(r);
      if (failure.empty()) {
        std::cerr << "t_intro = " << p.t_intro << "\tmu = " << k.mu << "\tL = " << k.L << std::endl;
        std::cerr << "Measure " << (i + 1) << " me = " << me << ": \t g = " << p.g
                  << "\t g_ess = " << p.g_ess << " \t v = " << k.v << "\t c = " << p.c
                  << "\t w = " << p.w << "\t r2 = " << k.VarEstar
                  << (R > 1 ? "\t replicate = " + std::to_string(r) : std::string()) << std::endl;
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
        if (R > 1) {
          // The point's progress is that of all its replicates together.
          auto& generations = replicated.at(i).generations;
          generations.at(r) = {done, total};
          done = total = 0;
          for (const auto& g : generations) {
            done += g.first;
            total += g.second;
          }
        }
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
      if (R == 1) checkpoints.attach(hooks, seriesBlock);  // replicates save no state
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
    if (R > 1) {
      bool last = false;
#pragma omp critical
      {
        ReplicatedPoint& rp = replicated.at(i);
        rp.results.at(r) = std::move(result);
        last = --rp.remaining == 0;
      }
      if (last) finishReplicatedPoint(i, p);
      return;
    }
    const PointSums& sums = result.sums;
    SweepOutput::PointRecords records;
    fillRecords(records, p, result);
    records.seriesBlock = std::move(seriesBlock);
    const nlohmann::json findings = findingsOf(p, result);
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
        std::cerr << warningsOf(i, p, result);
        std::cerr << progress.pointFinished(i, omp_get_wtime() - start, sums.CPUTimeSec)
                  << std::flush;
        if (!record.pointFinished(i, sums.CPUTimeSec, findings, cause))
          failure = "Error in runSweep: writing the run record failed: " + cause;
      }
    }
    if (!failure.empty()) fail(failure);
    checkpoints.finished();
  }

  // Point i once all its replicates are done: each replicate's records to its own files, then
  // the means and their between-replicate errors to the tail's, and its end in the record. Each
  // replicate's entry has its own verdict, length and precision (under --precision every
  // replicate measures until its own errors are small enough); the point's n_measure is the
  // fewest measurements a replicate took.
  void finishReplicatedPoint(int i, const PointSettings& p) {
    ReplicatedPoint& rp = replicated.at(i);
    std::vector<const PointSums*> each;
    std::vector<ReplicateOutput::Records> own(rp.results.size());
    nlohmann::json list = nlohmann::json::array();
    double cost = 0.0;
    unsigned long fewest = 0;
    bool anyPrecision = false;
    std::vector<const PointSettling*> verdicts;
    for (std::size_t r = 0; r < rp.results.size(); ++r) {
      const PointResult& result = rp.results[r];
      each.push_back(&result.sums);
      verdicts.push_back(&result.settling);
      fillRecords(own[r], p, result);
      nlohmann::json entry = findingsOf(p, result);
      entry["replicate"] = r;
      entry["seed"] = rp.seeds[r];
      entry["wall_seconds"] = result.sums.CPUTimeSec;
      anyPrecision = anyPrecision || result.precision.has_value();
      fewest = r == 0 ? result.measurements : std::min(fewest, result.measurements);
      list.push_back(entry);
      cost += result.sums.CPUTimeSec;
    }
    const ReplicateMeans means = replicateMeans(each);
    const PointSums& first = rp.results[0].sums;
    SweepOutput::PointRecords records;
    records.statBlock = meanStatBlock(p.g, p.c, p.g_ess, first, means);
    records.statErrorBlock = statErrorBlock(p.g, p.c, p.g_ess, first, means.errors);
    records.dataErrorRecord = dataErrorRecord(p.g, p.c, p.g_ess, means.errors);
    records.dataRecord = meanDataRecord(p.g, p.c, p.g_ess, means);
    nlohmann::json findings = {{"replicates", list}};
    if (anyPrecision) findings["n_measure"] = fewest;
    std::string failure;
#pragma omp critical
    {
      std::string cause;
      // The point's entry, its replicates' seeds and verdicts with it, goes beside the records
      // first (as for a single population); then the replicates' records, and the tail's data
      // record last of all.
      const std::string done = outputSetOf(setup.tail).done(i);
      if (!replaceFileAtomically(done, record.finishedEntry(i, cost, findings).dump(2) + "\n",
                                 cause)) {
        failure = "Error in runSweep: writing " + done + " failed: " + cause;
      } else if (replicates->commitPoint(own, failure)) {
        if (output.commitPoint(records, failure)) {
          ++finished;
          if (replicatesUndecided(verdicts)) ++undecided;
          std::cerr << "\nDone with param 1 = " << p.g << ", param2 = " << p.c << " ("
                    << rp.results.size() << " replicates)" << std::endl;
          for (std::size_t r = 0; r < rp.results.size(); ++r) {
            const std::string warnings = warningsOf(i, p, rp.results[r]);
            if (!warnings.empty()) std::cerr << "Replicate " << r << ":\n" << warnings;
          }
          std::cerr << progress.pointFinished(i, omp_get_wtime() - start, cost) << std::flush;
          if (!record.pointFinished(i, cost, findings, cause))
            failure = "Error in runSweep: writing the run record failed: " + cause;
        } else {
          replicates->rollBackLastPoint();
        }
      }
    }
    if (!failure.empty()) fail(failure);
    rp.results.clear();  // the point's populations' sums are written: a sweep need not hold them
  }
};

}  // namespace

void runSweep(const SweepSetup& setup, SeedSource& seeds, SweepOutput& output, RunRecord& record,
              SweepProgress& progress, ReplicateOutput* replicates) {
  SweepRun sweep{setup, seeds, output, record, progress, replicates, omp_get_wtime()};
  const std::vector<int> order = costliestFirst(setup);
  const int n_points = static_cast<int>(order.size());
  const int R = setup.replicates;
  if (R > 1 && (replicates == nullptr || replicates->count() != R))
    throw std::logic_error("runSweep: the replicates' files are not open");
  // The units of work: the replicates of each point in turn, the costliest points first, so
  // that threads left idle by the last long points take their replicates.
  std::vector<std::pair<int, int>> units;
  for (int i : order) {
    if (R > 1) {
      ReplicatedPoint& rp = sweep.replicated[i];
      rp.results.assign(static_cast<std::size_t>(R), PointResult{});
      rp.generations.assign(static_cast<std::size_t>(R), {0, 0});
      rp.remaining = R;
    }
    for (int r = 0; r < R; ++r) units.emplace_back(i, r);
  }
  const int n_units = static_cast<int>(units.size());
#pragma omp parallel
  {
    const int me = omp_get_thread_num();
    // Points differ in cost by orders of magnitude: hand them out one at a time.
#pragma omp for schedule(dynamic, 1)
    for (int n = 0; n < n_units; ++n) {
      if (stopRequested()) continue;  // a stopped run starts no further point
      sweep.runUnit(units[n].first, units[n].second, me);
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
