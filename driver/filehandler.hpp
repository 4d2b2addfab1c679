// Output files: the file-name tail, the paths of a tail's file set inside the output
// directory, the lock that keeps a second run off a tail in use, the overwrite question, and
// the opening of the files once every input has been checked.
#ifndef FILEHANDLER_HPP
#define FILEHANDLER_HPP

#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sweep_output.hpp"

// True when anything (file or directory) exists under `path`.
bool fileExists(const std::string& path);

// The directory every run writes its files to.
constexpr const char* kOutputDirectory = "steadystate";

// The files of one tail: dir + "/" + kind + "_" + tail.
struct OutputSet {
  std::string dir;
  std::string tail;
  std::string path(const char* kind) const { return dir + "/" + kind + "_" + tail; }
  std::string data() const { return path("data"); }
  std::string stat() const { return path("stat"); }
  std::string info() const { return path("info"); }
  std::string seeds() const { return path("seeds"); }
  // The standard errors of the data and stat records, in their layouts.
  std::string dataErrors() const { return path("dataSE"); }
  std::string statErrors() const { return path("statSE"); }
  std::string series() const { return path("series"); }  // under --series
  // The tail already ends in .csv; the run record adds .json to it.
  std::string runRecord() const { return path("run") + ".json"; }
  // Point i's checkpoint (checkpoint_policy.hpp), its name in dir and its path: ckpt_<tail>_p<i>.
  std::string checkpointName(const std::string& point) const {
    return "ckpt_" + tail + "_p" + point;
  }
  std::string checkpoint(int i) const { return dir + "/" + checkpointName(std::to_string(i)); }
  // Point i's done file, done_<tail>_p<i>: its finished entry of the run record (JSON, settling
  // verdict included), written just before its records and kept until the run ends, so that a
  // resume mends a record that lagged the files with what the point found.
  std::string doneName(const std::string& point) const { return "done_" + tail + "_p" + point; }
  std::string done(int i) const { return dir + "/" + doneName(std::to_string(i)); }
  // Every file a run of the tail writes, the data file first, the run record last.
  std::vector<std::string> all() const;
};

// The files of a tail in kOutputDirectory.
inline OutputSet outputSetOf(const std::string& tail) {
  return OutputSet{kOutputDirectory, tail};
}

// Holds the exclusive lock on a tail for the life of the process (the lock file
// dir + "/.lock_" + tail, which keeps the holder's process id).
class TailLock {
 public:
  TailLock() = default;
  TailLock(TailLock&& other) noexcept : fd(other.fd) { other.fd = -1; }
  TailLock& operator=(TailLock&& other) noexcept;
  ~TailLock();

 private:
  friend TailLock lockTail(const OutputSet& files);
  int fd = -1;
};

// Prints the names of the data, info and stat files, checks that the directory can be opened
// (the directory error on `out`, then the end of the process with status 1), takes the tail's
// lock and asks before an existing file of the set is overwritten (the answer from `overwrite`
// when the command line gives it). Opens nothing. Throws RunRefused when the tail is in use
// or the overwrite is refused (quietly for the typed answer 0). With `deferred` the line that
// confirms --overwrite is kept there, to be said only once every later check has passed and
// the files are replaced (the typed answer's "overwritten." follows the answer, as the
// dialog's order has it).
TailLock prepareOutputFiles(const OutputSet& files, std::optional<bool> overwrite,
                            std::istream& in = std::cin, std::ostream& err = std::cerr,
                            std::ostream& out = std::cout, std::string* deferred = nullptr);

// Throws RunRefused when a file name of the set (its files, the new files they are replaced
// through, the lock, and the checkpoints and done files of the points up to `maxIndex`) would
// be longer than the directory allows: checked before anything of the set is created. `more`:
// further names of files in the set's directory (a run of replicates' own files), checked with
// the new files they are replaced through.
void requireNamesFit(const OutputSet& files, int maxIndex,
                     const std::vector<std::string>& more = {});

// Throws RunRefused unless every file of the set can be created or replaced (checked before
// any of them is truncated).
void requireWritable(const OutputSet& files);

// Takes the lock on a tail; throws RunRefused naming the process that holds it.
TailLock lockTail(const OutputSet& files);

// True when both paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

// Removes the files dir/<prefix><i> (and the new files <prefix><i>.new a kill left) of every
// point index i: a tail's checkpoints or done files.
void removePointFiles(const std::string& dir, const std::string& prefix);

// Opens the files of a new run of the set, truncating them (the series file only with
// `series`; without it an earlier run's series file goes), and writes the info record and the
// seeds header. With `keepSeeds` (a replay of the tail's own seeds file) the seeds file stays as
// it is, every point's line in place. Throws RunRefused for a file that cannot be opened; a
// failed write of the two ends the process.
void openNewRun(const OutputSet& files, const std::string& infoRecord, bool series,
                SweepOutput& output, bool keepSeeds = false);

// Where the complete records of an interrupted run of the tail end (resume.hpp finds them).
struct RecordedFiles {
  long long dataBytes = 0, statBytes = 0;  // where the complete records end
  // The same for the standard-error files and the series file. A run made before the
  // standard errors were written has no such files (`withErrors` false) and goes on without.
  long long dataErrorsBytes = 0, statErrorsBytes = 0, seriesBytes = 0;
  bool withErrors = true;
  bool headersWritten = false;  // the data and stat headers are in place
  std::string seedsText;        // the seeds file's header and every complete line
  std::set<int> seedsListed;    // the points of those lines
};

// Continues the files of an interrupted run after their complete records: the seeds file is
// rewritten with its complete lines (a line cut short by a kill goes), every other file cut back to
// its last complete record. Throws RunRefused for a file that cannot be opened or rewritten.
void continueRun(const OutputSet& files, const RecordedFiles& recorded, bool series,
                 SweepOutput& output);

// Numbered file sets: prefix k + tail + "_" first_index "_" second_index ".csv" for stream k.
// Safe to call inside a parallel region.
void filehandlerN(std::vector<std::ofstream*> streams, std::vector<const char*> prefixes, int argc,
                  char** argv, const char* dir, int first_index, int second_index,
                  std::istream& in = std::cin, std::ostream& err = std::cerr,
                  std::ostream& out = std::cout);

#endif
