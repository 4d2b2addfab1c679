// --replicates R: every point of a run measured as R independent populations. The point's data,
// stat and standard-error records hold the means over its replicates and their between-replicate
// standard errors (replicate_means.hpp); each replicate's own records go to a file set of its
// own, in the layouts of a single-population run, so that the replicate's seeds file replays it
// with --seeds-from as an ordinary run:
//
//   steadystate/<kind>-r<r>_<tail> for kind data, stat, dataSE, statSE and seeds, r = 0 .. R - 1.
//
// The "-r" keeps these names apart from every tail's own files (<kind>_<tail>), whose lock
// covers them. Replicate 0 runs from the point's seed, so R = 1 is the run without replicates.
#ifndef REPLICATES_HPP
#define REPLICATES_HPP

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "experiment.hpp"
#include "filehandler.hpp"
#include "record_file.hpp"
#include "replicate_means.hpp"

// The kinds of a replicate's files.
const std::vector<const char*>& replicateKinds();
// The path of replicate r's file of one kind.
std::string replicatePath(const OutputSet& files, const char* kind, int r);

// The number of replicates of --replicates as typed; throws RunRefused unless it is an integer
// from 1 to kMaxReplicates.
int replicateCount(const std::string& text);

// The options a run of more than one replicate refuses, as RunRefused: every one of them is
// about a single population (its series, its saved state, its seeds to replay).
struct CommandLine;
void checkReplicateOptions(const CommandLine& line, int replicates);

// Removes the replicate files an earlier run of the tail left (any r), for a new run.
void removeReplicateFiles(const OutputSet& files);

// --resume of a run of replicates. A point's replicates are written together with its own
// records, so the complete points (those of the tail's files, `tail.finished`) have their records
// in every replicate's files, and what follows them there (a kill between the two) is cut off. An
// unfinished point runs all its replicates again, from the seeds the interrupted run gave them:
// nothing is lost but the time they took.
struct ReplicateResume {
  struct Files {
    long long data = 0, stat = 0, dataErrors = 0, statErrors = 0;  // where their records end
    std::string seedsText;  // the seeds header and the started points' lines
    std::set<int> listed;   // the points of those lines
  };
  std::vector<Files> replicates;
  std::map<std::pair<int, int>, std::uint64_t> startedSeeds;   // (i, r) of unfinished points
  std::map<std::pair<int, int>, std::uint64_t> finishedSeeds;  // and of the complete ones
  std::set<std::uint64_t> usedSeeds;
};
// Reads every replicate's files; throws RunRefused when one lacks the records of a complete
// point or breaks its layout, or when a replicate's seed is not the one the run gave it (as the
// tail's seeds file, the run record, the done files or --seed tell it). Touches nothing.
struct ResumePlan;
class SeedSource;
ReplicateResume planReplicateResume(const OutputSet& files, const SweepSetup& setup,
                                    const SeedSource& seeds, const ResumePlan& tail);
// A complete point whose entry the resumed record mended without its done file (the record
// lagged the files, and the done file is gone) gets its replicates' seeds from their seeds
// files; their verdicts are lost with the entry. A done file keeps the replicates' list whole.
class RunRecord;
void mendReplicateSeeds(RunRecord& record, const std::vector<int>& finished,
                        const ReplicateResume& plan);

// The files of every replicate of a run, each written like the tail's own: records whole, a
// point's records all at once.
class ReplicateOutput {
 public:
  struct Files {
    RecordFile data, stat, dataErrors, statErrors, seeds;
  };
  // Creates the files of replicates 0 .. R - 1 with the seeds header. Throws RunRefused for a
  // file that cannot be opened; a failed write of the header ends the process.
  void openNewRun(const OutputSet& files, int R);
  // Continues the files of an interrupted run after the complete points' records (the seeds
  // files rewritten with the started points' lines). Throws RunRefused for a file that cannot be
  // opened.
  void continueRun(const OutputSet& files, const ReplicateResume& plan, bool headersWritten);
  int count() const { return static_cast<int>(replicates.size()); }

  // Called inside the sweep's critical section.
  // The data and stat headers of every replicate's files, once.
  bool writeHeadersOnce(const std::string& name1, const std::string& name2, std::string& error);
  // Replicate r's seed line of point i, unless its seeds file lists the point already.
  bool recordSeed(int r, int i, const std::string& line, std::string& error);
  // One point's records of replicate r: the error blocks first, then the stat block and the
  // data record, as a single-population run writes them.
  struct Records {
    std::string statBlock, statErrorBlock, dataErrorRecord, dataRecord;
  };
  // Writes the point's records of every replicate (records[r]); on a failure takes them all
  // back and says why.
  bool commitPoint(const std::vector<Records>& records, std::string& error);
  // Takes back the records of the last commitPoint (when the tail's own records then fail).
  void rollBackLastPoint();

 private:
  std::vector<std::unique_ptr<Files>> replicates;
  // Per replicate: its files' sizes before the last point.
  std::vector<std::vector<long long>> before;
  // Per replicate: the points its seeds file lists.
  std::vector<std::set<int>> listed;
  bool headersWritten = false;
};

#endif
