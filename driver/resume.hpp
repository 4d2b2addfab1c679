// Continuing an interrupted run of a tail (--resume): which points are complete, where their
// records end, and which seeds the missing points get.
//
// A point is complete when its data record and its whole stat block are in the files. The files
// hold complete records only, apart from what a kill can leave at their ends (a stat block whose
// data record never came, half a line); that is cut off. The missing points run again with the
// seeds the interrupted run gave them (or would have given them, under --seed), so the continued
// files hold the same records as an uninterrupted run.
#ifndef RESUME_HPP
#define RESUME_HPP

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "experiment.hpp"
#include "filehandler.hpp"
#include "seeds.hpp"

// What a resume continues: where the files' complete records end (RecordedFiles), and the
// points and seeds of the interrupted run.
struct ResumePlan : RecordedFiles {
  nlohmann::json recorded;                     // the interrupted run's provenance record
  std::vector<int> finished;                   // complete points, ascending
  std::vector<int> missing;                    // points still to run, ascending
  std::map<int, std::uint64_t> startedSeeds;   // seeds of points that started but did not finish
  std::map<int, std::uint64_t> finishedSeeds;  // and of the complete ones
  std::set<std::uint64_t> usedSeeds;           // every seed the run has handed out
  // The entries the done files of complete points kept, to mend a record that lagged.
  std::map<int, nlohmann::json> savedEntries;
};

// Reads the run record and the files of the tail. Throws RunRefused when there is nothing to
// resume, when this run's options or answers differ from the recorded run's, when the files
// are not the records of that run, or when a seed of the seeds file is not the one the run
// gave the point (as the run record, the done files, --seed or the replayed file tell it).
// Touches nothing.
ResumePlan planResume(const OutputSet& files, const SweepSetup& setup, const SeedSource& seeds,
                      const nlohmann::json& thisRun);

// Where the records of the complete points end in a file whose records come in blocks, one
// block per point in the order the points finished (a standard-error, series or replicate's
// file). Only blocks of complete points are kept; what a kill left after them is cut off.
// `pointOf` names the point of a record (one of no complete point for none), `rowsOf` the length
// of its block (0: every following record of the same point). Throws RunRefused when the file
// lacks its header or a complete point's block, or breaks a block.
long long completeBlocksEnd(const std::string& path, const std::string& header,
                            const std::set<int>& complete,
                            const std::function<int(const std::vector<std::string>&)>& pointOf,
                            const std::function<std::size_t(int)>& rowsOf);

#endif
