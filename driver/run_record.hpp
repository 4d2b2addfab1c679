// The provenance record of a run, steadystate/run_<tail>.json: how the results were made (the
// program and its build, the command line, every answer, constant and derived value, the grid,
// the schedule, the seeding, the threads and the host) and, per point, its seed, its state and
// its wall-clock time.
//
// It is rewritten whole through a new file renamed over the old one, so that it is valid JSON
// at every moment, even after a kill: when the run begins and ends, and as points start and
// finish, at most once a second (a grid of many short points would otherwise spend its time
// rewriting the record); a change that came too soon is written by writePending a second
// later. After a kill it may therefore lag the result files by a second;
// --resume takes the points from the files and mends the record. The tools use it to
// tell compatible runs apart, and --resume to continue a run.
#ifndef RUN_RECORD_HPP
#define RUN_RECORD_HPP

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "experiment.hpp"
#include "seeds.hpp"

class RunRecord {
 public:
  // The record of a new run. `words` is the command line as given.
  RunRecord(std::string path, const SweepSetup& setup, const SeedSource& seeds,
            const std::vector<std::string>& words);
  // The record of an interrupted run continued by --resume: `recorded` keeps its finished
  // points; the others are taken out, to be run again. A finished point that the record lost
  // or still calls running (it lags the files by up to a second) gets its entry from
  // `savedEntries` (the entries its done file kept, settling verdict included) or, without one,
  // anew from the set-up and its seed; either way marked mended_on_resume.
  RunRecord(std::string path, nlohmann::json recorded, const std::vector<int>& finished,
            const std::map<int, std::uint64_t>& finishedSeeds, const SweepSetup& setup,
            const std::vector<std::string>& words,
            const std::map<int, nlohmann::json>& savedEntries = {});

  // Each writes the record anew; false with the cause in `error` when that fails. Called inside
  // the sweep's critical section.
  bool write(std::string& error);
  bool pointStarted(int i, const PointSettings& p, std::uint64_t seed, std::string& error);
  // `findings` (an object) adds what the run found out about the point, such as its settling.
  bool pointFinished(int i, double wallSeconds, const nlohmann::json& findings, std::string& error);
  // Adds `fields` (an object) to point i's entry, written with the next write.
  void addToPoint(int i, const nlohmann::json& fields);
  // The entry pointFinished gives point i, without writing it: what the point's done file
  // keeps beside the records until the record itself holds it.
  nlohmann::json finishedEntry(int i, double wallSeconds, const nlohmann::json& findings) const;
  bool runFinished(std::string& error);
  // The run ended early: `state` "interrupted" (a signal) or "failed", with the reason.
  bool runEnded(const std::string& state, const std::string& reason, std::string& error);
  // Writes a change that came within a second of the last write and was put off, once that
  // second has passed; the sweep calls it while points run.
  bool writePending(std::string& error);

  nlohmann::json json() const;
  // A top-level entry outside the settings a resume compares (such as "checkpoint_minutes").
  void note(const std::string& key, nlohmann::json value) { doc[key] = std::move(value); }
  RunRecord& operator=(RunRecord&&) = default;

 private:
  nlohmann::json& pointEntry(int i);
  // Writes the record unless it was written less than a second ago (and `now` is false).
  bool writeSoon(std::string& error, bool now = false);
  std::string path;
  nlohmann::json doc;                     // without its points, which are kept apart:
  std::map<int, nlohmann::json> entries;  // the points by index
  double lastWrite = -1e300;
  bool pending = false;  // a change not yet written
};

// A point's entry in the record: its index, g, c, g_ess, schedule, seed and state, and its
// wall-clock seconds once it has finished (null until then).
nlohmann::json pointEntryOf(int i, const PointSettings& p, std::uint64_t seed,
                            const std::string& state);

// A top-level key of the run record. Those that shape the results say how they were made: runs
// that agree on all of them are one experiment and can be merged (seeds, points, threads, host
// and times may differ). A resume requires the keys it must match to be this run's.
struct RecordKey {
  const char* name;
  bool shapesResults;
  bool matchOnResume;
};
// Every key the program writes, the ones a resume matches in the order it compares them.
const std::vector<RecordKey>& recordKeys();

// Adds the schedule keys that older records lack, with the values they had then.
void addScheduleDefaults(nlohmann::json& schedule);

// The current time in UTC, ISO 8601 ("2026-12-22T09:40:00Z").
std::string utcNow();

#endif
