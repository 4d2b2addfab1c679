/*
 * Turns a point in progress into checkpoint bytes and back. On the way out, streamCheckpoint runs
 * the state source twice, once to count its bytes and once to send them through a checksumming
 * sink into a string or a file. On the way in, decodeCheckpoint checks the frame and leaves the
 * state as plain bytes, requireFits compares point, settings and seed with the run's, and
 * restorePointState unpacks the state into a model and its place. The bytes carry no field names,
 * so each writer and its reader must change together, field by field and in the same order.
 */
#include "checkpoint.hpp"

#include <fstream>
#include <sstream>

#include "PopulationState.hpp"
#include "build_info.hpp"
#include "text_files.hpp"

namespace {

constexpr std::uint64_t kMagic = 0x54504b4354465457ULL;  // "WTFCKPT" and a format byte
// kFileFormat covers the frame streamCheckpoint writes, kPlaceFormat the fields writePointState
// puts after the population. A changed layout needs its number raised, or old bytes would be read
// as the new fields.
constexpr std::uint32_t kFileFormat = 1;
constexpr std::uint32_t kPlaceFormat = 3;

// What a checkpoint must have been written by: the model version, not the commit, so that a
// rebuild does not make every checkpoint useless (the file and place formats are checked apart).
std::string programIdentity() {
  return "model " + std::to_string(kModelVersion);
}

// Merges several lambdas into one callable, so that std::visit picks the one that takes the member
// pointer's type. A field of a type without a lambda then fails to compile instead of being left
// out of the file.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The fields go out in the table's order. pointDigest hashes these same bytes, so adding, dropping
// or moving a table entry changes both the file layout and every digest.
void writeRun(StateWriter& out, const PointRun& r) {
  for (const PointRunField& field : pointRunFields())
    std::visit(Overloaded{[&](unsigned long PointRun::*m) { out.u64(r.*m); },
                          [&](int PointRun::*m) { out.i64(r.*m); },
                          [&](double PointRun::*m) { out.f64(r.*m); },
                          [&](bool PointRun::*m) { out.flag(r.*m); }},
               field.member);
}

PointRun readRun(StateReader& in) {
  PointRun r;
  for (const PointRunField& field : pointRunFields())
    std::visit(Overloaded{[&](unsigned long PointRun::*m) { r.*m = in.u64(); },
                          [&](int PointRun::*m) { r.*m = static_cast<int>(in.i64()); },
                          [&](double PointRun::*m) { r.*m = in.f64(); },
                          [&](bool PointRun::*m) { r.*m = in.flag(); }},
               field.member);
  return r;
}

}  // namespace

// The accumulators keep their private members; these read and write them whole.
class PointStateCodec {
 public:
  // Every member of the sums, as pointSumsMembers lists them.
  static void write(StateWriter& out, const PointSums& s) {
    const PointSumsMembers& members = pointSumsMembers();
    for (const auto* list : {&members.perTraitSums, &members.perTraitValues})
      for (auto member : *list) out.f64s(s.*member);
    for (const auto* list : {&members.averagedSums, &members.keptSums, &members.averages})
      for (auto member : *list) out.f64(s.*member);
    for (auto member : members.counts) out.i64(s.*member);
  }
  static void read(StateReader& in, PointSums& s) {
    // `s` must already be sized for its point: Gamma's length, taken before anything is
    // overwritten, is what every loaded per-trait vector has to match.
    const std::size_t G = s.Gamma.size();
    const PointSumsMembers& members = pointSumsMembers();
    for (const auto* list : {&members.perTraitSums, &members.perTraitValues})
      for (auto member : *list) {
        s.*member = in.f64s();
        if ((s.*member).size() != G) throw StateFormatError("sums of another number of traits");
      }
    for (const auto* list : {&members.averagedSums, &members.keptSums, &members.averages})
      for (auto member : *list) s.*member = in.f64();
    for (auto member : members.counts) s.*member = in.i64();
  }

  static void write(StateWriter& out, const BatchedSums& b) {
    out.u64(b.n_measure);
    out.u64(b.batchSize);
    out.flag(b.covariances);
    out.u64(b.batches.size());
    for (const PointSums& s : b.batches) write(out, s);
    for (unsigned long n : b.counts) out.u64(n);
    out.u64(b.neutralBlock);
    out.u64(b.inNeutralBlock);
    out.f64s(b.neutralKept);
    out.f64s(b.neutralBlockSum);
    write(out, b.traitMoments);
    write(out, b.dataMoments);
  }
  static void read(StateReader& in, BatchedSums& b) {
    // The schedule is compared, not loaded, so `b` must have been built for the same one
    // beforehand. Each comparison also consumes a value, and || runs them left to right in the
    // order they were written.
    if (in.u64() != b.n_measure || in.u64() != b.batchSize || in.flag() != b.covariances ||
        in.u64() != b.batches.size())
      throw StateFormatError("batches of another schedule");
    for (PointSums& s : b.batches) read(in, s);
    for (unsigned long& n : b.counts) n = in.u64();
    if (in.u64() != b.neutralBlock) throw StateFormatError("batches of another schedule");
    b.inNeutralBlock = in.u64();
    // Taken from the object as built, before the loaded vector replaces it.
    const std::size_t terms = b.neutralBlockSum.size();
    b.neutralKept = in.f64s();
    b.neutralBlockSum = in.f64s();
    // neutralKept holds whole rows of `terms` values: with 3 terms, 12 values pass and 13 do not.
    // The terms > 0 guards keep the remainder from dividing by zero.
    if (b.neutralBlockSum.size() != terms || (terms > 0 && b.neutralKept.size() % terms != 0) ||
        (terms > 0 && b.inNeutralBlock >= b.neutralBlock))
      throw StateFormatError("damaged batches");
    read(in, b.traitMoments);
    read(in, b.dataMoments);
  }

  static void write(StateWriter& out, const LaggedMoments& m) {
    out.u64(m.n);
    out.f64s(m.sums);
  }
  static void read(StateReader& in, LaggedMoments& m) {
    m.n = in.u64();
    const std::size_t size = m.sums.size();
    m.sums = in.f64s();
    if (m.sums.size() != size) throw StateFormatError("damaged moments");
  }

  static void write(StateWriter& out, const DoublingBatches& b) {
    out.u64(b.batchLength);
    out.u64(b.count);
    for (double x : {b.shift, b.sum, b.sumSq, b.lagSum, b.first, b.last}) out.f64(x);
    out.f64s(b.batchSums);
  }
  static void read(StateReader& in, DoublingBatches& b) {
    b.batchLength = in.u64();
    b.count = in.u64();
    for (double* x : {&b.shift, &b.sum, &b.sumSq, &b.lagSum, &b.first, &b.last}) *x = in.f64();
    b.batchSums = in.f64s();
    if (b.batchSums.size() != kPrecisionBatches || b.batchLength == 0)
      throw StateFormatError("damaged precision batches");
  }
  static void write(StateWriter& out, const PrecisionMeasuring& p) {
    out.u64(p.doublings);
    out.u64(p.series.size());
    for (const DoublingBatches& b : p.series) write(out, b);
  }
  static void read(StateReader& in, PrecisionMeasuring& p) {
    p.doublings = in.u64();
    // The bound on doublings has to hold before the shift in the loop below, since shifting a
    // 64-bit value by 64 or more is undefined.
    if (in.u64() != p.series.size() || p.doublings >= 64)
      throw StateFormatError("precision batches of other columns");
    for (DoublingBatches& b : p.series) {
      read(in, b);
      // The length follows from the doublings: after 3 of them each batch is 8 times
      // kPrecisionFirstBatch long, in every series alike.
      if (b.batchLength != kPrecisionFirstBatch << p.doublings)
        throw StateFormatError("precision batches of another length");
    }
  }

  static void write(StateWriter& out, const SettlingSeries& s) {
    out.u64(s.n_measure);
    out.u64(s.blockSize);
    out.u64(s.inBlock);
    out.u64(s.kept.size());
    for (const std::vector<double>& v : s.kept) out.f64s(v);
    out.f64s(s.blockSum);
  }
  static void read(StateReader& in, SettlingSeries& s) {
    if (in.u64() != s.n_measure || in.u64() != s.blockSize)
      throw StateFormatError("a settling series of another length");
    s.inBlock = in.u64();
    if (in.u64() != s.kept.size()) throw StateFormatError("another number of watched series");
    for (std::vector<double>& v : s.kept) v = in.f64s();
    s.blockSum = in.f64s();
    // There is one running sum per watched series, and inBlock stays below blockSize because it
    // counts only the measurements of a block still being filled.
    if (s.blockSum.size() != s.kept.size() || s.inBlock >= s.blockSize)
      throw StateFormatError("a damaged settling series");
  }
};

namespace {

void writeSeries(StateWriter& out, const std::optional<SettlingSeries>& s) {
  out.flag(s.has_value());
  if (s) PointStateCodec::write(out, *s);
}
// The series is built from `n_measure` before it is read, because the codec only compares the
// length and block size. The caller must pass the number the saved series was made with. A series
// already in `s` is dropped even when none was saved.
void readSeries(StateReader& in, std::optional<SettlingSeries>& s, unsigned long n_measure) {
  s.reset();
  if (!in.flag()) return;
  s.emplace(n_measure);
  PointStateCodec::read(in, *s);
}

}  // namespace

// The order serves the reader: the sums and the precision batches precede the batched sums, whose
// shape is rebuilt from the number of traits and the doublings done. Each optional part follows a
// flag that says whether it is there.
void writePointState(const WrightFisherTraitsHap& model, const PointPlace& p, StateWriter& out) {
  PopulationState::write(model, out);
  out.u32(kPlaceFormat);
  out.u64(p.done);
  out.flag(p.settleFinished);
  out.u64(p.settleWindow);
  out.u64(p.inWindow);
  writeSeries(out, p.previous);
  writeSeries(out, p.window);
  out.u64(p.settleGenerations);
  out.flag(p.settleLimitReached);
  out.u64(p.measured);
  out.flag(p.precision.has_value());
  if (p.precision) PointStateCodec::write(out, *p.precision);
  PointStateCodec::write(out, p.sums);
  out.flag(p.batches.has_value());
  if (p.batches) PointStateCodec::write(out, *p.batches);
  writeSeries(out, p.watched);
  out.f64(p.secondsBefore);
}

void restorePointState(const std::string& bytes, const PointRun& run, WrightFisherTraitsHap& model,
                       PointPlace& p) {
  // `p.sums` must arrive sized for the point's number of traits. A throw can leave `model` and `p`
  // partly overwritten, so neither may be used after one.
  try {
    StateReader in(bytes);
    PopulationState::read(model, in);
    if (in.u32() != kPlaceFormat) throw StateFormatError("a place of another format");
    p.done = in.u64();
    p.settleFinished = in.flag();
    p.settleWindow = in.u64();
    p.inWindow = in.u64();
    readSeries(in, p.previous, kSettleWindowMeasurements);
    readSeries(in, p.window, kSettleWindowMeasurements);
    p.settleGenerations = in.u64();
    p.settleLimitReached = in.flag();
    p.measured = in.u64();
    p.precision.reset();
    if (in.flag()) {
      // Written as a negated comparison so that a NaN precision is refused too.
      if (!(run.precision > 0.0)) throw StateFormatError("precision batches of a fixed schedule");
      p.precision.emplace(run);
      PointStateCodec::read(in, *p.precision);
    }
    PointStateCodec::read(in, p.sums);
    p.batches.reset();
    if (in.flag()) {
      // Under a precision target the batches start out sized for kPrecisionFirstCheck and are then
      // doubled as the original run doubled them: two doublings done mean two calls here. Without
      // this the codec would find another schedule and refuse the state. On a fixed schedule
      // p.precision is empty and the loop does nothing.
      const bool precise = run.precision > 0.0;
      p.batches.emplace(static_cast<int>(p.sums.Gamma.size()),
                        precise ? kPrecisionFirstCheck : run.n_measure, run.g > 1);
      // Batches that have doubled as often as the precision's.
      for (unsigned long k = 0; p.precision && k < p.precision->doublingsDone(); ++k)
        p.batches->doubleBatches();
      PointStateCodec::read(in, *p.batches);
    }
    readSeries(in, p.watched, plannedMeasurements(run));
    p.secondsBefore = in.f64();
    if (!in.atEnd()) throw StateFormatError("bytes after the point's state");
    // Values that are well formed can still contradict the schedule. The counters must stay within
    // their limits, and a point that has begun measuring must have its batches and watched series,
    // and its precision batches when a precision is asked for.
    if (p.measured > plannedMeasurements(run) || p.inWindow > kSettleWindowMeasurements ||
        p.settleWindow > kSettleWindows || (p.measured > 0 && (!p.batches || !p.watched)) ||
        (p.measured > 0 && run.precision > 0.0 && !p.precision))
      throw StateFormatError("a place outside the point's schedule");
  } catch (const std::runtime_error& e) {
    // Only runtime errors are reworded as a CheckpointError; std::bad_alloc, for one, passes
    // through unchanged.
    throw CheckpointError(std::string("the saved state does not fit its point: ") + e.what());
  }
}

// The single list of settings that are saved, restored and hashed. A PointRun member left out of
// it is neither kept in a checkpoint nor noticed by requireFits when it differs.
const std::vector<PointRunField>& pointRunFields() {
  static const std::vector<PointRunField> fields = {
      {"t_intro", &PointRun::t_intro},
      {"n_measure", &PointRun::n_measure},
      {"t_interval", &PointRun::t_interval},
      {"g", &PointRun::g},
      {"N", &PointRun::N},
      {"L", &PointRun::L},
      {"mu", &PointRun::mu},
      {"rho", &PointRun::rho},
      {"c", &PointRun::c},
      {"w", &PointRun::w},
      {"EstarBar", &PointRun::EstarBar},
      {"v", &PointRun::v},
      {"VarEstar", &PointRun::VarEstar},
      {"EffectDist", &PointRun::EffectDist},
      {"fit_type", &PointRun::fit_type},
      {"duplicationEdge", &PointRun::duplicationEdge},
      {"g_ess", &PointRun::g_ess},
      {"dupRate", &PointRun::dupRate},
      {"settle", &PointRun::settle},
      {"precision", &PointRun::precision},
      {"maxGenerations", &PointRun::maxGenerations},
      {"precisionColumns", &PointRun::precisionColumns},
  };
  return fields;
}

// Hashes the settings and the seed but not the point's index, which is why requireFits compares
// the index separately.
std::uint64_t pointDigest(const PointRun& run, std::uint64_t seed) {
  StateWriter out;
  writeRun(out, run);
  out.u64(seed);
  return fnv1a64(out.bytes().data(), out.bytes().size());
}

namespace {

// Counts the bytes handed on and keeps none of them.
struct CountingSink final : StateSink {
  std::uint64_t bytes = 0;
  void put(const char*, std::size_t size) override { bytes += size; }
};

// Hands the bytes on with their count and running checksum.
struct ChecksummingSink final : StateSink {
  explicit ChecksummingSink(StateSink& to_) : to(to_) {}
  void put(const char* data, std::size_t size) override {
    // Each piece continues from the previous sum, so the result does not depend on how the writer
    // cuts up its output, and decodeCheckpoint can check it with one call over the whole buffer.
    sum = fnv1a64(data, size, sum);
    bytes += size;
    to.put(data, size);
  }
  StateSink& to;
  std::uint64_t sum = fnv1a64(nullptr, 0);
  std::uint64_t bytes = 0;
};

struct StringSink final : StateSink {
  std::string text;
  void put(const char* data, std::size_t size) override { text.append(data, size); }
};

// Writes to a new checkpoint file; a failed write ends the checkpoint (Failed, the cause in
// `error`).
struct FileSink final : StateSink {
  struct Failed {};
  FileSink(int fd_, std::string& error_) : fd(fd_), error(error_) {}
  void put(const char* data, std::size_t size) override {
    // The piece that reaches the halfway mark is split there. With 500 bytes to go and two pieces
    // of 300, the first lowers the count to 200; the second writes 200 bytes, makes the call, then
    // writes its last 100.
    if (halfway && size >= untilHalfway) {
      const std::size_t first = static_cast<std::size_t>(untilHalfway);
      write(data, first);
      const std::function<void()> call = std::move(halfway);
      // A moved-from std::function is left in an unspecified state, so it is cleared explicitly,
      // and before the call, to make sure it runs only once.
      halfway = nullptr;
      call();
      data += first;
      size -= first;
    } else if (halfway) {
      untilHalfway -= size;
    }
    write(data, size);
  }
  void write(const char* data, std::size_t size) {
    if (size > 0 && !writeAllTo(fd, data, size, error)) throw Failed{};
  }
  int fd;
  std::string& error;
  std::function<void()> halfway;  // called once `untilHalfway` more bytes are written
  std::uint64_t untilHalfway = 0;
};

// A state that wrote other bytes than its count: the file would be damaged.
struct StateChanged : std::logic_error {
  using std::logic_error::logic_error;
};

// The checkpoint into `sink`: the state counted, then written after its length;
// `stateBegins` hears the length just before the state's first byte goes out.
void streamCheckpoint(const CheckpointSource& c, StateSink& sink,
                      const std::function<void(std::uint64_t)>& stateBegins) {
  // Counting first yields the length prefix without holding the state in memory. The price is that
  // c.state runs twice and must write the same bytes both times.
  CountingSink counted;
  {
    StateWriter count(counted);
    c.state(count);
    count.flush();
  }
  ChecksummingSink summed(sink);
  StateWriter out(summed);
  out.u64(kMagic);
  out.u32(kFileFormat);
  out.str(programIdentity());
  out.i64(c.point);
  out.u64(pointDigest(c.run, c.seed));
  writeRun(out, c.run);
  out.u64(c.seed);
  // This length and the raw state bytes after it together form what decodeCheckpoint reads back
  // with str(); the series below is written the same way.
  out.u64(counted.bytes);
  // Pushes the header out of the writer first, so that the callback's halfway count and `before`
  // both start exactly at the state's first byte.
  out.flush();
  if (stateBegins) stateBegins(counted.bytes);
  const std::uint64_t before = summed.bytes;
  c.state(out);
  out.flush();
  // The length has already gone out and cannot be corrected. After a count of 1000 and 1008 bytes
  // written, a reader would take the last 8 state bytes for the length of the series.
  if (summed.bytes - before != counted.bytes)
    throw StateChanged("the state wrote " + std::to_string(summed.bytes - before) +
                       " bytes after a count of " + std::to_string(counted.bytes));
  out.u64(c.series.size());
  out.raw(c.series.data(), c.series.size());
  out.flush();
  // The checksum covers everything before it.
  StateWriter tail(sink);
  // Goes straight to `sink`, past the checksumming one, so the sum is not part of its own input
  // and forms the last 8 bytes.
  tail.u64(summed.sum);
  tail.flush();
}

}  // namespace

std::string encodeCheckpoint(const CheckpointSource& c) {
  StringSink bytes;
  streamCheckpoint(c, bytes, [&](std::uint64_t stateBytes) {
    // The header is already in the text at this point. The extra 16 bytes are the series length
    // and the checksum, 8 each, so appending the rest needs no regrowth.
    bytes.text.reserve(bytes.text.size() + stateBytes + c.series.size() + 16);
  });
  // A member of a local object is not moved implicitly on return; without std::move the whole
  // checkpoint would be copied.
  return std::move(bytes.text);
}

std::string encodeCheckpoint(const Checkpoint& c) {
  const StateSource state = [&](StateWriter& out) { out.raw(c.state.data(), c.state.size()); };
  return encodeCheckpoint(CheckpointSource{c.point, c.run, c.seed, state, c.series});
}

Checkpoint decodeCheckpoint(const std::string& bytes, const std::string& path) {
  const auto refuse = [&](const std::string& why) -> CheckpointError {
    return CheckpointError("the checkpoint " + path + " " + why);
  };
  // The 20 bytes are the magic number, the format and the checksum. Anything shorter would make
  // the size - 8 arithmetic below reach before the buffer or wrap.
  if (bytes.size() < 8 + 4 + 8) throw refuse("is not a checkpoint of wftraits");
  StateReader head(bytes);
  // Tested ahead of the checksum so that a foreign file is reported as no checkpoint rather than
  // as a damaged one.
  if (head.u64() != kMagic) throw refuse("is not a checkpoint of wftraits");
  StateReader tail(bytes.data() + bytes.size() - 8, 8);
  if (tail.u64() != fnv1a64(bytes.data(), bytes.size() - 8))
    throw refuse("is damaged: its checksum does not match (cut short or changed)");
  try {
    StateReader in(bytes.data(), bytes.size() - 8);
    in.u64();
    const std::uint32_t format = in.u32();
    // The format is settled before anything further is read, since the layout of all that follows
    // depends on it.
    if (format != kFileFormat)
      throw refuse("has format " + std::to_string(format) + "; this program reads format " +
                   std::to_string(kFileFormat));
    const std::string program = in.str();
    if (program != programIdentity())
      throw refuse("was written by wftraits " + program + "; this is wftraits " +
                   programIdentity());
    Checkpoint c;
    c.point = static_cast<int>(in.i64());
    const std::uint64_t digest = in.u64();
    c.run = readRun(in);
    c.seed = in.u64();
    if (digest != pointDigest(c.run, c.seed)) throw refuse("is damaged: its digest does not match");
    c.state = in.str();
    c.series = in.str();
    if (!in.atEnd()) throw refuse("is damaged: bytes after its series");
    return c;
  } catch (const StateFormatError& e) {
    throw refuse(std::string("is damaged: ") + e.what());
  }
}

void requireFits(const Checkpoint& c, const std::string& path, int i, const PointRun& run,
                 std::uint64_t seed) {
  if (c.point != i)
    throw CheckpointError("the checkpoint " + path + " belongs to point " +
                          std::to_string(c.point) + ", not to point " + std::to_string(i));
  // Both digests are computed here from the settings themselves, so a field added to
  // pointRunFields is compared without a change to this function.
  if (pointDigest(c.run, c.seed) != pointDigest(run, seed))
    throw CheckpointError("the checkpoint " + path + " of point " + std::to_string(i) +
                          " was made with other settings or another seed than this run's");
}

bool writeCheckpointFile(const std::string& path, const CheckpointSource& c, std::string& error,
                         const std::function<void()>& halfway) {
  const auto write = [&](int fd, std::string& cause) {
    FileSink file(fd, cause);
    // The countdown is set only when the state begins, so header bytes do not count: for a state
    // of 1000 bytes `halfway` runs after its 500th. An empty `halfway` leaves put() writing
    // straight through.
    const auto stateBegins = [&](std::uint64_t stateBytes) {
      file.halfway = halfway;
      file.untilHalfway = stateBytes / 2;
    };
    try {
      streamCheckpoint(c, file, stateBegins);
      return true;
    } catch (const FileSink::Failed&) {
      return false;
    } catch (const StateChanged& e) {
      // A failed write has already left its reason in `cause` through the sink's reference; a
      // changed state carries its reason in the exception, so it is copied here.
      cause = e.what();
      return false;
    }
  };
  return replaceFileThrough(path, write, error);
}

std::optional<std::string> readCheckpointFile(const std::string& path, Links links) {
  try {
    return readFileIfPresent(path, kCheckpointBytes, links);
  } catch (const UnreadableFile& e) {
    // Rethrown with its text as the type decodeCheckpoint and requireFits also throw, so callers
    // can handle an unusable checkpoint in one place.
    throw CheckpointError(e.what());
  }
}
