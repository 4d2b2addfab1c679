// The state codec of a measurement run: a point's whole state as bytes, saved while it runs and
// continued bit for bit by a later process. When and where to save is the caller's
// (checkpoint_policy.hpp for the sweep, the Python module's Model.save).
//
// A point's state is its population (PopulationState: entries, records, counters, engine), its
// place in its schedule (generations done, the --settle windows, the measurements taken) and
// what it has measured so far (the sums, the batched sums of the standard errors, the watched
// settling series, and the lines of its --series block). Restored into a model built from the
// same settings and seed, the run goes on as if it had never stopped: every later draw and
// every sum is the same, and so are its records (the wall-clock CPUTimeSec adds the seconds of
// both processes).
//
// A checkpoint file is binary: a magic number, the format version, the program's version and
// commit, the point's index, a digest of its settings and seed, the settings themselves, the
// seed, the state, the series lines and a checksum (FNV-1a over all before it). It is written
// to a temporary file and renamed over the last one, so that a kill at any moment leaves the
// previous checkpoint whole. The state is streamed into the file as it is made, never held
// whole: a first pass only counts its bytes, since the file gives its length before it. A file of
// another format, program, point or set-up, or one whose checksum fails, is refused with a line
// that says which.
#ifndef CHECKPOINT_HPP
#define CHECKPOINT_HPP

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "StateBytes.hpp"
#include "experiment.hpp"
#include "point_errors.hpp"
#include "precision.hpp"
#include "result_records.hpp"
#include "settling.hpp"
#include "text_files.hpp"

class WrightFisherTraitsHap;

// A checkpoint that cannot be used here, with the whole reason.
class CheckpointError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a measurement run stands in its schedule and what it has measured so far.
struct PointPlace {
  explicit PointPlace(int G) : sums(G) {}
  unsigned long done = 0;  // generations since the founding population
  // --settle: windows judged, the last of them, the window being filled and its measurements.
  bool settleFinished = false;
  unsigned long settleWindow = 0, inWindow = 0;
  std::optional<SettlingSeries> previous, window;
  unsigned long settleGenerations = 0;
  bool settleLimitReached = false;
  // The measurements taken and their sums (the batches and the watched series from the first).
  unsigned long measured = 0;
  PointSums sums;
  std::optional<BatchedSums> batches;
  std::optional<SettlingSeries> watched;
  std::optional<PrecisionMeasuring> precision;  // under --precision, from the first measurement
  double secondsBefore = 0.0;  // wall-clock seconds the point ran before this process
};

// Writes a state into `out`. For one checkpoint file it is called twice, first to count the
// bytes, then to write them, and must write the same bytes both times.
using StateSource = std::function<void(StateWriter& out)>;

// The state of a measurement run: the model's, then the place's.
void writePointState(const WrightFisherTraitsHap& model, const PointPlace& place, StateWriter& out);
// Restores both from bytes of writePointState for the same point; throws CheckpointError.
void restorePointState(const std::string& bytes, const PointRun& run, WrightFisherTraitsHap& model,
                       PointPlace& place);

// Every field of PointRun, once, in the struct's order. The checkpoint's codec of the settings
// and the digest go through this table; a test holds it to the struct, so that a new setting
// cannot be left out of the digest (which would let a checkpoint of another setting pass).
struct PointRunField {
  const char* name;
  std::variant<unsigned long PointRun::*, int PointRun::*, double PointRun::*, bool PointRun::*>
      member;
};
const std::vector<PointRunField>& pointRunFields();

// A digest of everything a point's run is made from: its settings and its seed.
std::uint64_t pointDigest(const PointRun& run, std::uint64_t seed);

// The contents of a checkpoint file.
struct Checkpoint {
  int point = 0;  // the point's index in the sweep; kModelCheckpoint for a Python model
  PointRun run;
  std::uint64_t seed = 0;
  std::string state;   // writePointState's bytes (a Python model: its own)
  std::string series;  // the point's --series lines so far
};
constexpr int kModelCheckpoint = -1000;

// A checkpoint to be written: its state written straight into the file by `state`, its series
// lines read where they are.
struct CheckpointSource {
  int point = 0;
  PointRun run;
  std::uint64_t seed = 0;
  StateSource state;
  std::string_view series;
};

// The file's bytes held whole (a pickled Python model).
std::string encodeCheckpoint(const CheckpointSource& c);
std::string encodeCheckpoint(const Checkpoint& c);
// Throws CheckpointError for bytes that are no checkpoint, a damaged one (checksum) or one of
// another format or program; `path` names the file in the message.
Checkpoint decodeCheckpoint(const std::string& bytes, const std::string& path);
// Throws CheckpointError unless the checkpoint is one of point i run with these settings and
// this seed.
void requireFits(const Checkpoint& c, const std::string& path, int i, const PointRun& run,
                 std::uint64_t seed);

// Streams the checkpoint into a new file, synced and renamed over `path` (replaceFileThrough);
// false with the cause in `error`. `halfway`, for the tests of a kill, is called once half of
// the state is in the new file.
bool writeCheckpointFile(const std::string& path, const CheckpointSource& c, std::string& error,
                         const std::function<void()>& halfway = {});
// The whole file, or nothing when there is none; throws CheckpointError for one that is there
// but cannot be read (not a regular file, unreadable, larger than kCheckpointBytes): an
// unreadable checkpoint is never taken for a missing one. A sweep's checkpoints are made by a
// rename and never followed as links.
std::optional<std::string> readCheckpointFile(const std::string& path, Links links = Links::refuse);

#endif
