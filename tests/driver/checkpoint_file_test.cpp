// The checkpoint file as it is streamed: the bytes of the whole encoding, piece by piece; a kill
// halfway leaves the last checkpoint whole; a state that fails while it is written leaves no
// new file and the old one as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

#include "WrightFisherTraitsHap.hpp"
#include "build_info.hpp"
#include "checkpoint.hpp"

namespace {

// The checkpoint format written out field by field with the state held whole, as the program
// wrote it before its checkpoints were streamed: the streamed file must keep these bytes.
std::string wholeEncoding(int point, const PointRun& run, std::uint64_t seed,
                          const std::string& state, const std::string& series) {
  StateWriter out;
  out.u64(0x54504b4354465457ULL);
  out.u32(1);
  out.str("model " + std::to_string(kModelVersion));
  out.i64(point);
  out.u64(pointDigest(run, seed));
  for (const PointRunField& field : pointRunFields())
    std::visit(
        [&](auto member) {
          using Value = std::decay_t<decltype(run.*member)>;
          if constexpr (std::is_same_v<Value, double>)
            out.f64(run.*member);
          else if constexpr (std::is_same_v<Value, bool>)
            out.flag(run.*member);
          else
            out.u64(static_cast<std::uint64_t>(run.*member));
        },
        field.member);
  out.u64(seed);
  out.str(state);
  out.str(series);
  out.u64(fnv1a64(out.bytes().data(), out.bytes().size()));
  return out.take();
}

// Equal bytes, or where they first differ (a diff of megabytes helps nobody).
::testing::AssertionResult sameBytes(const std::string& a, const std::string& b) {
  if (a == b) return ::testing::AssertionSuccess();
  std::size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  return ::testing::AssertionFailure()
         << a.size() << " and " << b.size() << " bytes, first differing at byte " << k;
}

std::string held(const StateSource& state) {
  StateWriter out;
  state(out);
  return out.take();
}

// A point within its measurements at g = 64: its state spans several pieces of the writer.
struct SavedPoint {
  SavedPoint() : place(modelTraitCount(64, 0)) {
    run.g = 64;
    run.N = 200;
    run.n_measure = 100;
    model = makeModel(run, 3);
    model->runGenerationsIntro(300);
    place.batches.emplace(modelTraitCount(64, 0), run.n_measure, true);
    place.watched.emplace(run.n_measure);
    place.done = 300;
  }
  StateSource state() const {
    return [this](StateWriter& out) { writePointState(*model, place, out); };
  }
  PointRun run;
  std::unique_ptr<WrightFisherTraitsHap> model;
  PointPlace place;
};

class CheckpointFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/wftraits_checkpoint_file_XXXXXX";
    dir = mkdtemp(templ);
    path = dir + "/ckpt_p3";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool hasNewFile() const { return std::filesystem::exists(temporaryPathOf(path)); }

  std::string dir, path;
};

}  // namespace

TEST_F(CheckpointFile, AStreamedCheckpointHasTheBytesOfTheWholeEncoding) {
  const SavedPoint point;
  std::string lines;
  for (int k = 0; lines.size() < 3 * StateWriter::kPiece; ++k)
    lines += std::to_string(k) + "\t0.25\t-1e-300\n";
  // Runs of bytes that end on, cross and fill the writer's pieces, between single fields.
  const StateSource pieces = [](StateWriter& out) {
    out.u8(7);
    out.raw(std::string(StateWriter::kPiece - 2, 'a').data(), StateWriter::kPiece - 2);
    out.u64(0x0102030405060708ULL);
    out.raw(std::string(StateWriter::kPiece, 'b').data(), StateWriter::kPiece);
    out.str(std::string(3 * StateWriter::kPiece + 5, 'c'));
    out.f64(-0.0);
  };
  const struct Case {
    const char* name;
    StateSource state;
    std::string series;
  } cases[] = {
      {"a point's state and series", point.state(), lines},
      {"a point's state alone", point.state(), ""},
      {"runs across the pieces", pieces, "one line\n"},
      {"nothing", [](StateWriter&) {}, ""},
  };
  for (const Case& c : cases) {
    const std::string state = held(c.state);
    const std::string expected = wholeEncoding(3, point.run, 11, state, c.series);
    const CheckpointSource source{3, point.run, 11, c.state, c.series};
    EXPECT_TRUE(sameBytes(encodeCheckpoint(source), expected)) << c.name;
    EXPECT_TRUE(
        sameBytes(encodeCheckpoint(Checkpoint{3, point.run, 11, state, c.series}), expected))
        << c.name;
    std::string error;
    ASSERT_TRUE(writeCheckpointFile(path, source, error)) << c.name << ": " << error;
    EXPECT_TRUE(sameBytes(contents(path), expected)) << c.name;
    EXPECT_FALSE(hasNewFile()) << c.name;
    const Checkpoint back = decodeCheckpoint(contents(path), path);
    EXPECT_TRUE(sameBytes(back.state, state)) << c.name;
    EXPECT_TRUE(sameBytes(back.series, c.series)) << c.name;
  }
}

TEST_F(CheckpointFile, HalfwayThroughItsStateTheNewFileIsHalfWrittenAndTheLastOneWhole) {
  SavedPoint point;
  const std::string series = "a line\n";
  std::string error;
  ASSERT_TRUE(writeCheckpointFile(path, {3, point.run, 11, point.state(), ""}, error)) << error;
  const std::string last = contents(path);
  point.place.secondsBefore = 1.5;  // the next checkpoint differs
  const std::string state = held(point.state());
  const std::string next = wholeEncoding(3, point.run, 11, state, series);
  const std::size_t head = next.size() - state.size() - 8 - series.size() - 8;
  int calls = 0;
  const auto halfway = [&] {
    ++calls;
    EXPECT_TRUE(sameBytes(contents(path), last)) << "the last checkpoint stays until the rename";
    EXPECT_TRUE(
        sameBytes(contents(temporaryPathOf(path)), next.substr(0, head + state.size() / 2)));
  };
  ASSERT_TRUE(writeCheckpointFile(path, {3, point.run, 11, point.state(), series}, error, halfway))
      << error;
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(sameBytes(contents(path), next));
}

// A state must write the same bytes when it is counted and when it is written; a write the disk
// refuses and a state that throws leave no new file behind and the last checkpoint as it was.
TEST_F(CheckpointFile, AWriteThatFailsLeavesTheLastCheckpointAsItWas) {
  const PointRun run;
  std::string error;
  ASSERT_TRUE(
      writeCheckpointFile(path, {3, run, 11, [](StateWriter& out) { out.u64(1); }, ""}, error))
      << error;
  const std::string last = contents(path);
  int passes = 0;
  const StateSource grows = [&](StateWriter& out) {
    const std::size_t n = 100 + passes++;
    out.raw(std::string(n, 'x').data(), n);
  };
  error.clear();
  EXPECT_FALSE(writeCheckpointFile(path, {3, run, 11, grows, ""}, error));
  EXPECT_EQ(error, "the state wrote 101 bytes after a count of 100");
  EXPECT_TRUE(sameBytes(contents(path), last));
  EXPECT_FALSE(hasNewFile());

  passes = 0;
  const StateSource fails = [&](StateWriter& out) {
    out.u64(1);
    if (++passes == 2) throw std::runtime_error("out of memory");
  };
  EXPECT_THROW(writeCheckpointFile(path, {3, run, 11, fails, ""}, error), std::runtime_error);
  EXPECT_TRUE(sameBytes(contents(path), last));
  EXPECT_FALSE(hasNewFile());

  // A file size limit makes the disk refuse the new file's second piece (EFBIG).
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  if (before.rlim_cur != RLIM_INFINITY && before.rlim_cur < 4 * StateWriter::kPiece)
    GTEST_SKIP() << "the file size limit is already below the test's checkpoint";
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = StateWriter::kPiece + 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const StateSource large = [](StateWriter& out) {
    out.str(std::string(3 * StateWriter::kPiece, 'y'));
  };
  error.clear();
  const bool written = writeCheckpointFile(path, {3, run, 11, large, ""}, error);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, std::strerror(EFBIG));
  EXPECT_TRUE(sameBytes(contents(path), last));
  EXPECT_FALSE(hasNewFile());
}
