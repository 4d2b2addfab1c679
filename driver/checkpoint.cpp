/*
 * Turns the state of a running point into a checksummed file and back, and hooks saving and
 * resuming into the run. Two layers nest: savePointState and restorePointState handle the model
 * and its accumulators, and encodeCheckpoint and decodeCheckpoint wrap those bytes with the
 * settings, the seed and a checksum. Each reader has to take its fields in exactly the order its
 * writer put them. PointCheckpoints serves one point: attach loads an old file and installs the
 * hooks, the save hook replaces the file, and finished removes it. checkResumeCheckpoints applies
 * the same decoding and matching to the points a resumed run still has to do.
 */
#include "checkpoint.hpp"

#include <omp.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "PopulationState.hpp"
#include "build_info.hpp"
#include "number_text.hpp"
#include "run_refused.hpp"
#include "stop_signals.hpp"
#include "text_files.hpp"

namespace {

constexpr std::uint64_t kMagic = 0x54504b4354465457ULL;  // "WTFCKPT" and a format byte
constexpr std::uint32_t kFileFormat = 1;
// Versions the inner place separately from the file around it. It is written after the population
// and compared in restorePointState.
constexpr std::uint32_t kPlaceFormat = 2;

// Compared as a whole string in decodeCheckpoint, so a build from another commit refuses a
// checkpoint even where the layout has stayed the same.
std::string programIdentity() {
  return std::string(programVersion()) + " (commit " + programCommit() + ")";
}

// The order here is the format, and readRun mirrors it. The same bytes feed pointDigest, so a
// setting added here also takes part in deciding whether a checkpoint belongs to a run.
void writeRun(StateWriter& out, const PointRun& r) {
  out.u64(r.t_intro);
  out.u64(r.n_measure);
  out.u64(r.t_interval);
  out.i64(r.g);
  out.i64(r.N);
  out.i64(r.L);
  for (double x : {r.mu, r.rho, r.c, r.w, r.EstarBar, r.v, r.VarEstar}) out.f64(x);
  out.i64(r.EffectDist);
  out.i64(r.fit_type);
  out.f64(r.duplicationEdge);
  out.i64(r.g_ess);
  out.f64(r.dupRate);
  out.flag(r.settle);
}

// The int fields were widened to 64 bits by writeRun, so narrowing them back restores the saved
// values.
PointRun readRun(StateReader& in) {
  PointRun r;
  r.t_intro = in.u64();
  r.n_measure = in.u64();
  r.t_interval = in.u64();
  r.g = static_cast<int>(in.i64());
  r.N = static_cast<int>(in.i64());
  r.L = static_cast<int>(in.i64());
  for (double* x : {&r.mu, &r.rho, &r.c, &r.w, &r.EstarBar, &r.v, &r.VarEstar}) *x = in.f64();
  r.EffectDist = static_cast<int>(in.i64());
  r.fit_type = static_cast<int>(in.i64());
  r.duplicationEdge = in.f64();
  r.g_ess = static_cast<int>(in.i64());
  r.dupRate = in.f64();
  r.settle = in.flag();
  return r;
}

// One list serves both directions, so the orders of writing and reading cannot drift apart. Each
// vector listed must be as long as Gamma, or reading refuses it. An accumulator missing from these
// lists would keep its fresh value after a resume.
std::vector<std::vector<double>*> vectorsOf(PointSums& s) {
  return {&s.Gamma,  &s.GammaSq,  &s.Delta,      &s.DeltaSq,   &s.F,        &s.FSq, &s.FDiv,
          &s.FDivSq, &s.Distance, &s.DistanceSq, &s.DLambdaSq, &s.inactive, &s.c_i};
}
// Doubles only: the two integer counts are written and read separately, after these.
std::vector<double*> scalarsOf(PointSums& s) {
  return {&s.CovF1F2,   &s.CovG1G2, &s.Ftot,   &s.FtotSq,   &s.FtotDiv, &s.FtotDivSq,
          &s.Phi,       &s.PhiSq,   &s.PhiSel, &s.PhiSelSq, &s.PhiMut,  &s.PhiMutSq,
          &s.MeanSbSum, &s.SbSqSum, &s.NoBene, &s.MeanSb,   &s.SbSq,    &s.DuplicationRate,
          &s.CPUTimeSec};
}

}  // namespace

// The accumulators keep their private members; these read and write them whole.
class PointStateCodec {
 public:
  // The cast is there because the lists hand out mutable pointers for the reader's sake; nothing
  // is changed through them here.
  static void write(StateWriter& out, const PointSums& sums) {
    PointSums& s = const_cast<PointSums&>(sums);
    for (std::vector<double>* v : vectorsOf(s)) out.f64s(*v);
    for (double* x : scalarsOf(s)) out.f64(*x);
    out.i64(s.NoBeneCount);
    out.i64(s.DuplicationCount);
  }
  static void read(StateReader& in, PointSums& s) {
    // Taken before the loop, whose first step replaces Gamma itself. Asked afterwards, a wrong
    // length would be compared with itself and pass.
    const std::size_t G = s.Gamma.size();
    for (std::vector<double>* v : vectorsOf(s)) {
      *v = in.f64s();
      if (v->size() != G) throw StateFormatError("sums of another number of traits");
    }
    for (double* x : scalarsOf(s)) *x = in.f64();
    s.NoBeneCount = in.i64();
    s.DuplicationCount = in.i64();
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
  }
  // The target must already be built for the same schedule: its shape is compared with the saved
  // one, not adopted from it.
  static void read(StateReader& in, BatchedSums& b) {
    // The reads sit inside the condition and rely on || going from left to right, which keeps them
    // in the written order. A mismatch skips the remaining reads, which does no harm as the
    // restore is given up.
    if (in.u64() != b.n_measure || in.u64() != b.batchSize || in.flag() != b.covariances ||
        in.u64() != b.batches.size())
      throw StateFormatError("batches of another schedule");
    for (PointSums& s : b.batches) read(in, s);
    for (unsigned long& n : b.counts) n = in.u64();
    if (in.u64() != b.neutralBlock) throw StateFormatError("batches of another schedule");
    b.inNeutralBlock = in.u64();
    // The length expected by the constructed object, kept before the saved vector overwrites it.
    const std::size_t terms = b.neutralBlockSum.size();
    b.neutralKept = in.f64s();
    b.neutralBlockSum = in.f64s();
    // The kept values come in whole rows of `terms`: with terms = 3, 12 values pass and 13 are
    // refused. The open block must also still be short of full.
    if (b.neutralBlockSum.size() != terms || (terms > 0 && b.neutralKept.size() % terms != 0) ||
        (terms > 0 && b.inNeutralBlock >= b.neutralBlock))
      throw StateFormatError("damaged batches");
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
    // One running sum belongs to each watched series, and a block that is already full would have
    // been closed before the save.
    if (s.blockSum.size() != s.kept.size() || s.inBlock >= s.blockSize)
      throw StateFormatError("a damaged settling series");
  }
};

namespace {

void writeSeries(StateWriter& out, const std::optional<SettlingSeries>& s) {
  out.flag(s.has_value());
  if (s) PointStateCodec::write(out, *s);
}
// Clears the target first, so a series absent from the saved state is absent afterwards too.
// n_measure must be the length the saved series was built with, otherwise the read refuses it.
void readSeries(StateReader& in, std::optional<SettlingSeries>& s, unsigned long n_measure) {
  s.reset();
  if (!in.flag()) return;
  s.emplace(n_measure);
  PointStateCodec::read(in, *s);
}

}  // namespace

std::string savePointState(const WrightFisherTraitsHap& model, const PointPlace& p) {
  StateWriter out;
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
  PointStateCodec::write(out, p.sums);
  out.flag(p.batches.has_value());
  if (p.batches) PointStateCodec::write(out, *p.batches);
  writeSeries(out, p.watched);
  out.f64(p.secondsBefore);
  return out.take();
}

// Overwrites model and p while it reads, so after an exception both may be half replaced and
// should be discarded. p.sums must come in with the point's number of traits, since that length is
// what the saved sums are checked against.
void restorePointState(const std::string& bytes, const PointRun& run, WrightFisherTraitsHap& model,
                       PointPlace& p) {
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
    PointStateCodec::read(in, p.sums);
    p.batches.reset();
    if (in.flag()) {
      // Built from the run's own settings, with covariances only for g > 1. The read then confirms
      // that the saved batches have this shape.
      p.batches.emplace(static_cast<int>(p.sums.Gamma.size()), run.n_measure, run.g > 1);
      PointStateCodec::read(in, *p.batches);
    }
    readSeries(in, p.watched, run.n_measure);
    p.secondsBefore = in.f64();
    if (!in.atEnd()) throw StateFormatError("bytes after the point's state");
    // A place right after the last measurement is valid: with n_measure = 100, measured = 100
    // passes and 101 does not. Once anything has been measured, both the batches and the watched
    // series must exist.
    if (p.measured > run.n_measure || p.inWindow > kSettleWindowMeasurements ||
        p.settleWindow > kSettleWindows || (p.measured > 0 && (!p.batches || !p.watched)))
      throw StateFormatError("a place outside the point's schedule");
  } catch (const std::runtime_error& e) {
    throw CheckpointError(std::string("the saved state does not fit its point: ") + e.what());
  }
}

// Settings are compared through their written bytes, so there is no tolerance for a nearly equal
// double.
std::uint64_t pointDigest(const PointRun& run, std::uint64_t seed) {
  StateWriter out;
  writeRun(out, run);
  out.u64(seed);
  return fnv1a64(out.bytes().data(), out.bytes().size());
}

std::string encodeCheckpoint(const Checkpoint& c) {
  StateWriter out;
  // The 512 bytes are room for the small fields around the two large strings. The figure affects
  // reallocation, not the result.
  out.reserve(c.state.size() + c.series.size() + 512);
  out.u64(kMagic);
  out.u32(kFileFormat);
  out.str(programIdentity());
  out.i64(c.point);
  out.u64(pointDigest(c.run, c.seed));
  writeRun(out, c.run);
  out.u64(c.seed);
  out.str(c.state);
  out.str(c.series);
  // Computed before it is appended, so it covers every byte in front of it and not itself.
  const std::uint64_t sum = fnv1a64(out.bytes().data(), out.bytes().size());
  out.u64(sum);
  return out.take();
}

// Checks go from the general to the particular, so that the message names the broadest cause: a
// foreign file is called that, not damaged. Whether the checkpoint belongs to a certain point is
// left to requireFits.
Checkpoint decodeCheckpoint(const std::string& bytes, const std::string& path) {
  const auto refuse = [&](const std::string& why) -> CheckpointError {
    return CheckpointError("the checkpoint " + path + " " + why);
  };
  // Magic, format and checksum take 20 bytes. Without this test the unsigned size() - 8 below
  // would wrap around for a file of, say, 5 bytes.
  if (bytes.size() < 8 + 4 + 8) throw refuse("is not a checkpoint of wftraits");
  StateReader head(bytes);
  if (head.u64() != kMagic) throw refuse("is not a checkpoint of wftraits");
  StateReader tail(bytes.data() + bytes.size() - 8, 8);
  if (tail.u64() != fnv1a64(bytes.data(), bytes.size() - 8))
    throw refuse("is damaged: its checksum does not match (cut short or changed)");
  try {
    // Leaves the checksum out, so that atEnd after the series means that nothing unexpected
    // follows.
    StateReader in(bytes.data(), bytes.size() - 8);
    in.u64();
    // Tested before anything further is read, because the meaning of the later bytes depends on
    // it.
    const std::uint32_t format = in.u32();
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
    // Encodes the settings just read once more. This can also expose a readRun that no longer
    // matches writeRun, which the checksum cannot.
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
  // Asked before the digest, so that a file under the wrong point's name gets the more precise
  // message.
  if (c.point != i)
    throw CheckpointError("the checkpoint " + path + " belongs to point " +
                          std::to_string(c.point) + ", not to point " + std::to_string(i));
  if (pointDigest(c.run, c.seed) != pointDigest(run, seed))
    throw CheckpointError("the checkpoint " + path + " of point " + std::to_string(i) +
                          " was made with other settings or another seed than this run's");
}

// The index may be -1, which gives a name ending in "_p-1"; removeCheckpoints allows for that
// minus sign.
std::string checkpointPath(const std::string& tail, int i) {
  return "steadystate/ckpt_" + tail + "_p" + std::to_string(i);
}

namespace {

// A fault for the tests of a kill at a given moment, chosen by WFTRAITS_CHECKPOINT_FAULT:
// "kill-after:K" (SIGKILL right after the K-th checkpoint of the process is in place),
// "kill-writing:K" (SIGKILL halfway through writing the K-th), "stop-after:K" (SIGTERM after
// the K-th). Counted over all the points of the process.
struct Fault {
  enum class Kind { none, killAfter, killWriting, stopAfter } kind = Kind::none;
  unsigned long at = 0;
};

// The environment is read once, at the first checkpoint written; the static's initialisation is
// thread-safe. "kill-after:3" gives at = 3. Without a colon at stays 0, which no checkpoint
// matches as their numbers start at 1, and an unknown kind leaves the fault off.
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

// Atomic, so that points saving on different threads get distinct numbers.
std::atomic<unsigned long> checkpointsWritten{0};

}  // namespace

bool writeCheckpointFile(const std::string& path, const std::string& bytes, std::string& error) {
  // Taken before the write, so an attempt that fails uses up a number too.
  const unsigned long number = ++checkpointsWritten;
  const Fault& f = fault();
  if (f.kind == Fault::Kind::killWriting && f.at == number) {
    // Killed halfway through the new file, before the rename.
    std::ofstream out(temporaryPathOf(path), std::ios::trunc | std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    // SIGKILL runs no destructors, so bytes still in the stream's buffer would never reach the
    // file.
    out.flush();
    std::raise(SIGKILL);
  }
  if (!replaceFileAtomically(path, bytes, error)) return false;
  if (f.kind == Fault::Kind::killAfter && f.at == number) std::raise(SIGKILL);
  if (f.kind == Fault::Kind::stopAfter && f.at == number) std::raise(SIGTERM);
  return true;
}

// A file that cannot be opened counts as no checkpoint, whatever the reason. An empty file yields
// an empty string, which decodeCheckpoint refuses as too short.
std::optional<std::string> readCheckpointFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double checkpointMinutes(const std::string& text) {
  const std::optional<double> minutes = readNumber(text);
  // Written as !(x >= 0) so that NaN is refused as well; x < 0 would let it through. The upper
  // bound also keeps infinity out.
  if (!minutes || !(*minutes >= 0.0) || *minutes > 1e9)
    throw RunRefused("Error in main(): --checkpoint " + text +
                     " is not a number of minutes from 0 (0: at every step)");
  return *minutes;
}

// Negative minutes switch saving off. Resuming is independent of that: a point can continue from
// its file without writing new ones.
PointCheckpoints::PointCheckpoints(const SweepSetup& setup, int i, const PointRun& run_,
                                   std::uint64_t seed_)
    : enabled(setup.checkpointMinutes >= 0.0),
      minutes(setup.checkpointMinutes),
      resume(setup.resume),
      point(i),
      run(run_),
      seed(seed_),
      path(checkpointPath(setup.tail, i)) {}

// The hooks keep this object's address and a reference to seriesBlock, and resumeFrom points at a
// member. Both must therefore outlive the hooks, and this object must stay where it is.
void PointCheckpoints::attach(PointHooks& hooks, std::string& seriesBlock) {
  if (resume) {
    if (const std::optional<std::string> bytes = readCheckpointFile(path)) {
      Checkpoint c = decodeCheckpoint(*bytes, path);
      requireFits(c, path, point, run, seed);
      // Moved into the member because the hook needs it after this block, where c is gone.
      resumeState = std::move(c.state);
      seriesBlock = std::move(c.series);
      hooks.resumeFrom = &resumeState;
#pragma omp critical
      std::cerr << "Point " << point << " continues from its checkpoint " << path << "\n";
    }
  }
  if (!enabled) return;
  // The clock starts here, so the first save is a full interval away, after a resume too.
  lastSave = omp_get_wtime();
  hooks.saveDue = [this] {
    // With minutes = 10 a save is due after 600 s, with 0 each time it is asked. A requested stop
    // makes it due at once, so the work since the last save is kept.
    return stopRequested() || omp_get_wtime() - lastSave >= minutes * 60.0;
  };
  // seriesBlock is read through the reference at the moment of the save, so the file pairs the
  // state with the series text of the same moment.
  hooks.save = [this, &seriesBlock](std::string state) {
    const std::string bytes =
        encodeCheckpoint(Checkpoint{point, run, seed, std::move(state), seriesBlock});
    std::string cause;
    if (!writeCheckpointFile(path, bytes, cause))
      throw CheckpointError("Error in runSweep: writing the checkpoint " + path +
                            " failed: " + cause);
    lastSave = omp_get_wtime();
    // Thrown only once the file is in place, so the interrupted point can continue from here.
    // Asking again also catches a stop that arrived during a save the clock had triggered.
    if (stopRequested()) throw PointInterrupted{};
  };
}

// Either file may be absent; the failed removal is then ignored.
void PointCheckpoints::finished() const {
  std::remove(path.c_str());
  std::remove(temporaryPathOf(path).c_str());
}

// A missing point without a checkpoint is accepted, and the first one whose checkpoint does not
// fit ends the check with RunRefused. The state's bytes are not restored into a model here.
// Checkpoints of finished points are returned, not deleted.
std::vector<std::string> checkResumeCheckpoints(const SweepSetup& setup,
                                                const std::vector<int>& missing,
                                                const std::map<int, std::uint64_t>& startedSeeds,
                                                const std::vector<int>& finished) {
  for (int i : missing) {
    const std::string path = checkpointPath(setup.tail, i);
    const std::optional<std::string> bytes = readCheckpointFile(path);
    if (!bytes) continue;
    try {
      const Checkpoint c = decodeCheckpoint(*bytes, path);
      const auto seed = startedSeeds.find(i);
      if (seed == startedSeeds.end())
        throw CheckpointError("the checkpoint " + path + " belongs to point " + std::to_string(i) +
                              ", which the run never started");
      // Derived afresh from the present set-up, so a changed option shows up as a different
      // digest.
      const PointSettings p =
          derivePoint(i, setup.constants, setup.answers, setup.grid, setup.schedule);
      requireFits(c, path, i, pointRun(setup.constants, setup.answers, p), seed->second);
    } catch (const CheckpointError& e) {
      throw RunRefused("Error in main(): --resume: " + std::string(e.what()) +
                       "; remove it to run the point from its start");
    }
  }
  std::vector<std::string> stale;
  for (int i : finished) {
    const std::string path = checkpointPath(setup.tail, i);
    // Presence is enough: the file is not decoded, so a damaged leftover is listed as well.
    if (readCheckpointFile(path)) stale.push_back(path);
  }
  return stale;
}

void removeCheckpoints(const std::string& tail) {
  const std::string prefix = "ckpt_" + tail + "_p";
  std::error_code error;
  // With the error code, a directory that does not exist gives an empty loop, not an exception.
  for (const auto& file : std::filesystem::directory_iterator("steadystate", error)) {
    const std::string name = file.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    std::string rest = name.substr(prefix.size());
    // A new file that a kill left before its rename goes too.
    const std::string unfinished = temporaryPathOf("");
    // temporaryPathOf("") serves as the bare suffix of an unfinished file; cutting it off lets
    // both kinds of name go through the same test below.
    if (rest.size() > unfinished.size() &&
        rest.compare(rest.size() - unfinished.size(), unfinished.size(), unfinished) == 0)
      rest.resize(rest.size() - unfinished.size());
    if (!rest.empty() && rest[0] == '-') rest.erase(0, 1);
    // What remains must be a plain number, which spares runs whose tail merely begins alike. For
    // the tail "a", "ckpt_a_p-1" leaves "1" and is removed, while "ckpt_a_p2_p3", a file of the
    // tail "a_p2", leaves "2_p3" and stays.
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) continue;
    std::filesystem::remove(file.path(), error);
  }
}
