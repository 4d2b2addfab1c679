// --replicates R with the options and resumes that know a point's populations one by one:
// --precision per replicate, the undecided note, the done files that mend a record, the
// resume's checks of every replicate's seeds file and the names a tail's set must fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

nlohmann::json runRecord(const WorkDir& dir, const std::string& tail) {
  return nlohmann::json::parse(dir.read("steadystate/run_" + tail + ".json"));
}

// Replicate r's seed of point i in its seeds file ("" when it has none).
std::string replicateSeed(const WorkDir& dir, const std::string& tail, int r, int i) {
  for (const std::string& line :
       lines(dir.read("steadystate/seeds-r" + std::to_string(r) + "_" + tail)))
    if (fields(line)[0] == std::to_string(i)) return fields(line)[4];
  return "";
}

const std::string kSweep = " --seed 8 --fit-type 1 --dup-rate -1 --g 0 --replicates 3";

// A run of kSweep on two threads, killed by SIGKILL as soon as a point is complete (its data
// record, the last of its records, is there; its done file stays until the run ends).
void killAfterAPoint(WorkDir& dir, const std::string& tail) {
  dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() + " -f " + tail + kSweep +
            " > /dev/null 2>&1 & for n in $(seq 1000); do [ \"$(cat steadystate/data_" + tail +
            " 2>/dev/null | wc -l)\" -ge 2 ] && break; sleep 0.005; done; kill -9 $! "
            "2>/dev/null; wait");
}

}  // namespace

// Under --precision every replicate measures until its own errors reach the target: each
// replicate's entry holds its length and precision, the point's n_measure is the fewest, and
// a replicate replayed alone from its seeds file measures as it did.
TEST(ReplicatesCombined, EachReplicateMeasuresToItsOwnPrecision) {
  WorkDir dir;
  const std::string precision = " --quick --fit-type 0 --g 0 --points 0-2 --precision 0.3";
  ASSERT_EQ(dir.run("", "-f rp.csv --seed 6 --replicates 2" + precision, 2).status, 0);
  const nlohmann::json record = runRecord(dir, "rp.csv");
  ASSERT_EQ(record["points"].size(), 3u);
  for (const nlohmann::json& point : record["points"]) {
    ASSERT_EQ(point["replicates"].size(), 2u);
    unsigned long fewest = 0;
    for (const nlohmann::json& replicate : point["replicates"]) {
      ASSERT_TRUE(replicate.contains("precision")) << replicate.dump(1);
      const unsigned long M = replicate["n_measure"];
      EXPECT_EQ(replicate["precision"]["measurements"], M);
      EXPECT_EQ(replicate["settling"]["measurements"], M);
      fewest = fewest == 0 ? M : std::min(fewest, M);
    }
    EXPECT_EQ(point["n_measure"], fewest) << point.dump(1);
    EXPECT_FALSE(point.contains("precision")) << "the point's error is the replicates' spread";
  }
  for (const char* r : {"0", "1"}) {
    const std::string own = std::string("alone") + r + ".csv";
    ASSERT_EQ(
        dir.run("", "-f " + own + " --seeds-from steadystate/seeds-r" + r + "_rp.csv" + precision,
                2)
            .status,
        0);
    std::vector<std::string> replayed = lines(dir.read("steadystate/stat_" + own)),
                             kept =
                                 lines(dir.read(std::string("steadystate/stat-r") + r + "_rp.csv"));
    std::sort(replayed.begin(), replayed.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(replayed, kept) << "replicate " << r;
  }
}

// A quick sweep's points are mostly too short to test: a point of replicates is undecided when
// none of its replicates is still settling and one is undecided, and the run's one note counts
// the points so.
TEST(ReplicatesCombined, TheUndecidedNoteCountsPointsOfReplicates) {
  WorkDir dir;
  const ProgramRun run =
      dir.run("", "-f u.csv --quick --seed 1 --fit-type 0 --g 0 --replicates 2", 2);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json points = runRecord(dir, "u.csv")["points"];
  int undecided = 0;
  for (const nlohmann::json& point : points) {
    bool unsettled = false, someUndecided = false;
    for (const nlohmann::json& replicate : point["replicates"]) {
      const nlohmann::json& s = replicate["settling"];
      unsettled = unsettled || (!s["settled"].get<bool>() && s["decided"].get<bool>());
      someUndecided = someUndecided || !s["decided"].get<bool>();
    }
    undecided += !unsettled && someUndecided;
  }
  ASSERT_GT(undecided, 0);
  EXPECT_NE(run.err.find("Note: " + std::to_string(undecided) + " of the " +
                         std::to_string(points.size()) + " points of this run are undecided"),
            std::string::npos)
      << run.err;
}

// A record that lost its points is mended from the done files of the complete points: every
// replicate keeps its seed and its settling verdict.
TEST(ReplicatesCombined, ADoneFileKeepsEveryReplicatesSeedAndVerdict) {
  WorkDir dir;
  killAfterAPoint(dir, "k.csv");
  nlohmann::json lost = runRecord(dir, "k.csv");
  lost["points"] = nlohmann::json::array();
  dir.shell("cat > steadystate/run_k.csv.json <<'EOF'\n" + lost.dump() + "\nEOF");
  ASSERT_EQ(dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() + " -f k.csv" + kSweep +
                      " --resume > out.txt 2> err.txt")
                .status,
            0);
  int mended = 0;
  const nlohmann::json record = runRecord(dir, "k.csv");  // a range over a temporary would dangle
  for (const nlohmann::json& point : record["points"]) {
    if (!point.value("mended_on_resume", false)) continue;
    ++mended;
    ASSERT_EQ(point["replicates"].size(), 3u) << point.dump(1);
    for (int r = 0; r < 3; ++r) {
      const nlohmann::json& replicate = point["replicates"][r];
      EXPECT_TRUE(replicate["settling"]["settled"].is_boolean()) << point.dump(1);
      EXPECT_EQ(std::to_string(replicate["seed"].get<std::uint64_t>()),
                replicateSeed(dir, "k.csv", r, point["i"].get<int>()));
    }
  }
  EXPECT_GT(mended, 0) << "the kill came after a point had finished";
}

// A replicate's seeds file whose seed of a point is not the one the run gave it is refused,
// before anything is touched: the records of a complete point were made with that seed.
TEST(ReplicatesCombined, AResumeRefusesAReplicatesSeedTheRunDidNotGive) {
  WorkDir dir;
  killAfterAPoint(dir, "s.csv");
  const std::vector<std::string> seeds = lines(dir.read("steadystate/seeds-r1_s.csv"));
  ASSERT_GT(seeds.size(), 1u);
  const std::string i = fields(seeds[1])[0], seed = fields(seeds[1])[4];
  dir.shell("sed -i '2s/\\t" + seed + "$/\\t12345/' steadystate/seeds-r1_s.csv");
  const std::string data = dir.read("steadystate/data-r1_s.csv");
  const ProgramRun resumed = dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() + " -f s.csv" +
                                       kSweep + " --resume > out.txt 2> err.txt");
  EXPECT_EQ(resumed.status, 1);
  EXPECT_NE(resumed.err.find("Error in main(): --resume: replicate 1 of point " + i +
                             " has the seed 12345 in "),
            std::string::npos)
      << resumed.err;
  EXPECT_NE(resumed.err.find("nothing was touched"), std::string::npos) << resumed.err;
  EXPECT_EQ(dir.read("steadystate/data-r1_s.csv"), data);
}

// The names of the replicates' files count towards the tail's length: the longest tail of a
// run without replicates is too long for one whose replicates' files have longer names.
TEST(ReplicatesCombined, TheReplicatesFileNamesMustFit) {
  WorkDir dir;
  const std::string tail = std::string(238, 't') + ".csv";
  const ProgramRun run =
      dir.run("", "-f " + tail + " --quick --fit-type 0 --g 0 --points 0 --replicates 2");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Error in filehandler: the tail '" + tail +
                         "' is too long: the file "
                         "dataSE-r1_" +
                         tail + ".new"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(dir.shell("ls steadystate | wc -l > out.txt").out, "0\n");
}
