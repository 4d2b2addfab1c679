// Checkpoints within a point through the real program: runs killed at chosen moments (by the
// fault hook WFTRAITS_CHECKPOINT_FAULT of the tests' build wftraits_fault_hooks, so that no test
// waits on a clock) and resumed write the
// records of the uninterrupted run, and a checkpoint that does not fit is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

// Two grid points of g = 3 and 5 and the reference point, each with a burn-in of four steps
// and six measurements: one checkpoint after every step under --checkpoint 0.
const std::string kRun =
    "--fit-type 13 --dup-rate -1 --frac-ess 0.4 --g 0 --g-list 3,5 --c-list 20,2 "
    "--rho 0.5 --burn-in 40 --measurements 6 --series";

// --settle windows of 200 single generations of a small population, which settles after a few.
const std::string kSettle = "--settle --interval 1 --N 100";

// The run of the tail with further options (--settle runs kSettle, the others 10 generations
// between two measurements; --seed 3 unless another is given), under a fault when one is given.
ProgramRun runWith(const WorkDir& dir, const std::string& tail, const std::string& args,
                   const std::string& fault = "") {
  const std::string env = fault.empty() ? "" : "WFTRAITS_CHECKPOINT_FAULT=" + fault + " ";
  const std::string interval = args.find("--settle") == std::string::npos ? " --interval 10" : "";
  const std::string seed = args.find("--seed") == std::string::npos ? " --seed 3" : "";
  const std::string program = fault.empty() ? WorkDir::program() : WorkDir::faultProgram();
  return dir.shell(env + "OMP_NUM_THREADS=2 " + program + " -f " + tail + " " + kRun + interval +
                   seed + " " + args + " > out.txt 2> err.txt");
}

// The checkpoints in place; `withNew` also the new files a kill left before their rename (a
// kill at one point's checkpoint may catch another thread writing its own).
std::vector<std::string> checkpointsOf(const WorkDir& dir, const std::string& tail,
                                       bool withNew = true) {
  std::vector<std::string> names;
  for (const std::string& name : lines(dir.shell("ls steadystate > out.txt").out))
    if (name.rfind("ckpt_" + tail, 0) == 0 &&
        (withNew || name.size() < 4 || name.compare(name.size() - 4, 4, ".new") != 0))
      names.push_back(name);
  return names;
}

void expectRecordsOfTheWholeRun(const WorkDir& dir, const std::string& tail,
                                const std::string& what) {
  for (const char* kind : {"data", "stat", "seeds", "dataSE", "statSE", "series"})
    EXPECT_EQ(sortedRecords(dir, kind, tail), sortedRecords(dir, kind, "whole.csv"))
        << kind << " after " << what;
}

class CheckpointRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(runWith(dir, "whole.csv", "").status, 0); }
  WorkDir dir;
};

// A kill may come at any moment: in the burn-in, in the measurements, while a checkpoint is
// being written, and again in the resumed run.
TEST_F(CheckpointRun, KilledAndResumedRunsWriteTheRecordsOfTheWholeRun) {
  struct Case {
    std::vector<std::string> faults;  // one killed run per fault, then an undisturbed resume
    bool settle;
  } cases[] = {
      {{"kill-after:1"}, false},                    // the first step of the burn-in
      {{"kill-after:3"}, false},                    // within the burn-in
      {{"kill-after:9"}, false},                    // within the measurements
      {{"kill-after:22"}, false},                   // at the end of a point's measurements
      {{"kill-writing:2"}, false},                  // halfway through writing a checkpoint
      {{"kill-writing:12"}, false},                 // ... in the measurements
      {{"kill-after:4", "kill-writing:6"}, false},  // killed again while resuming
      {{"kill-after:150"}, true},                   // in a --settle window
      {{"kill-after:500", "kill-after:300"}, true},
  };
  ASSERT_EQ(runWith(dir, "settled.csv", kSettle).status, 0);
  int n = 0;
  for (const Case& c : cases) {
    const std::string tail = "cut" + std::to_string(n++) + ".csv";
    const std::string settle = c.settle ? " " + kSettle : "";
    bool first = true;
    for (const std::string& fault : c.faults) {
      const ProgramRun killed =
          runWith(dir, tail, "--checkpoint 0" + settle + (first ? "" : " --resume"), fault);
      EXPECT_NE(killed.status, 0) << fault;
      first = false;
    }
    // Checkpoints or not, a resume continues from them.
    const ProgramRun resumed = runWith(dir, tail, "--resume" + settle);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("continues from its checkpoint"), std::string::npos)
        << c.faults.back();
    for (const char* kind : {"data", "stat", "seeds", "dataSE", "statSE", "series"})
      EXPECT_EQ(sortedRecords(dir, kind, tail),
                sortedRecords(dir, kind, c.settle ? "settled.csv" : "whole.csv"))
          << kind << " after " << c.faults.back();
    EXPECT_TRUE(checkpointsOf(dir, tail).empty()) << "finished points leave no checkpoint";
  }
}

// SIGTERM (as a batch system sends at its time limit): every running point saves its state
// and the run ends with "Interrupted"; a resume without --checkpoint continues it.
TEST_F(CheckpointRun, AStoppedRunSavesItsPointsAndEndsWithInterrupted) {
  const ProgramRun stopped = runWith(dir, "stop.csv", "--checkpoint 60", "stop-after:0");
  EXPECT_EQ(stopped.status, 0) << "no checkpoint was due, so no stop was asked for";
  const ProgramRun interrupted = runWith(dir, "term.csv", "--checkpoint 0", "stop-after:5");
  EXPECT_EQ(interrupted.status, 128 + 15);
  EXPECT_NE(interrupted.err.find("Interrupted: the run was stopped by SIGTERM with "),
            std::string::npos)
      << interrupted.err;
  EXPECT_NE(interrupted.err.find("; the running points saved their state to "
                                 "steadystate/ckpt_term.csv_p<i>. Continue it with the same "
                                 "command and --resume."),
            std::string::npos)
      << interrupted.err;
  EXPECT_FALSE(checkpointsOf(dir, "term.csv").empty());
  const nlohmann::json record = nlohmann::json::parse(dir.read("steadystate/run_term.csv.json"));
  EXPECT_EQ(record["checkpoint_minutes"], 0.0);
  const ProgramRun resumed = runWith(dir, "term.csv", "--resume");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  expectRecordsOfTheWholeRun(dir, "term.csv", "SIGTERM");
  EXPECT_TRUE(checkpointsOf(dir, "term.csv").empty());
}

// A checkpoint that is damaged, of another point or of another set-up is refused before any
// file is touched, with a line that names it.
TEST_F(CheckpointRun, ACheckpointThatDoesNotFitIsRefused) {
  ASSERT_NE(runWith(dir, "k.csv", "--checkpoint 0", "kill-after:6").status, 0);
  const std::vector<std::string> left = checkpointsOf(dir, "k.csv", false);
  // Both threads run a point when the kill comes (which points depends on the threads' pace).
  ASSERT_GE(left.size(), 2u);
  const std::string victim = "steadystate/" + left[0];
  const std::string point = victim.substr(victim.rfind("_p") + 2);
  const std::string otherName = "steadystate/" + left[1];
  const std::string other = otherName.substr(otherName.rfind("_p") + 2);
  // The same point under another seed.
  ASSERT_NE(
      runWith(dir, "s4.csv", "--checkpoint 0 --seed 4 --points " + point, "kill-after:1").status,
      0);
  ASSERT_TRUE(dir.exists("steadystate/ckpt_s4.csv_p" + point));
  dir.shell("cp " + victim + " saved_victim && cp " + otherName + " saved_other");
  // A point of the grid the run has not started.
  std::string unstarted;
  for (const char* i : {"-1", "0", "1", "2", "3"})
    if (dir.read("steadystate/seeds_k.csv").find(std::string("\n") + i + "\t") == std::string::npos)
      unstarted = "steadystate/ckpt_k.csv_p" + std::string(i);
  ASSERT_FALSE(unstarted.empty());
  struct Case {
    const char* name;
    std::string command;  // spoils a checkpoint
    std::string message;
  } cases[] = {
      {"a changed byte", "printf 'X' | dd of=" + victim + " bs=1 seek=200 conv=notrunc 2>/dev/null",
       victim + " is damaged: its checksum does not match (cut short or changed)"},
      {"a cut file", "truncate -s 100 " + victim,
       victim + " is damaged: its checksum does not match (cut short or changed)"},
      {"no checkpoint at all", "echo hello > " + victim,
       victim + " is not a checkpoint of wftraits"},
      {"another seed's", "cp steadystate/ckpt_s4.csv_p" + point + " " + victim,
       victim + " of point " + point +
           " was made with other settings or another seed than this run's"},
      {"another point's", "cp saved_victim " + otherName,
       otherName + " belongs to point " + point + ", not to point " + other},
      {"at a point never started", "cp saved_victim " + unstarted,
       unstarted + " belongs to point " + point + ", not to point " +
           unstarted.substr(unstarted.rfind("_p") + 2)},
  };
  const std::string dataBefore = dir.read("steadystate/data_k.csv");
  const std::string recordBefore = dir.read("steadystate/run_k.csv.json");
  for (const Case& c : cases) {
    dir.shell("rm -f " + unstarted + " && cp saved_victim " + victim + " && cp saved_other " +
              otherName + " && " + c.command);
    const ProgramRun refused = runWith(dir, "k.csv", "--resume");
    EXPECT_EQ(refused.status, 1) << c.name;
    EXPECT_NE(refused.err.find("Error in main(): --resume: the checkpoint " + c.message +
                               "; remove it to run the point from its start"),
              std::string::npos)
        << c.name << ": " << refused.err;
    EXPECT_EQ(dir.read("steadystate/data_k.csv"), dataBefore) << c.name;
    EXPECT_EQ(dir.read("steadystate/run_k.csv.json"), recordBefore) << c.name;
  }
  // Put right, the run continues to the records of the whole run.
  dir.shell("rm -f " + unstarted + " && cp saved_victim " + victim + " && cp saved_other " +
            otherName);
  const ProgramRun resumed = runWith(dir, "k.csv", "--resume");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  expectRecordsOfTheWholeRun(dir, "k.csv", "the refusals");
}

nlohmann::json recordOf(const WorkDir& dir, const std::string& tail) {
  return nlohmann::json::parse(dir.read("steadystate/run_" + tail + ".json"));
}

// What the run record says a point found, by point.
std::map<int, nlohmann::json> findingsOf(const nlohmann::json& record) {
  std::map<int, nlohmann::json> found;
  for (const nlohmann::json& p : record["points"])
    found[p["i"].get<int>()] = {p["state"], p.value("settling", nlohmann::json())};
  return found;
}

// A kill leaves a record that lags the files (it is written at most once a second): the
// resume mends it with what each complete point found, its settling verdict included, and
// the resumed record says what the uninterrupted run's says.
TEST_F(CheckpointRun, AResumeMendsALaggingRecordWithTheVerdicts) {
  ASSERT_NE(runWith(dir, "lag.csv", "--checkpoint 0", "kill-after:25").status, 0);
  ASSERT_GE(lines(dir.read("steadystate/data_lag.csv")).size(), 2u) << "a point complete";
  // The record as a kill within a second of the points' ends leaves it.
  nlohmann::json lagging = recordOf(dir, "lag.csv");
  for (nlohmann::json& p : lagging["points"]) {
    p["state"] = "running";
    p.erase("settling");
  }
  dir.shell("cat > steadystate/run_lag.csv.json << 'EOF'\n" + lagging.dump() + "\nEOF");
  const ProgramRun resumed = runWith(dir, "lag.csv", "--resume");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(findingsOf(recordOf(dir, "lag.csv")), findingsOf(recordOf(dir, "whole.csv")));
  expectRecordsOfTheWholeRun(dir, "lag.csv", "a lagging record");
}

// A stopped run leaves the checkpoints of two points; a resume on one thread killed before the
// second of them runs again must not lose its seed, nor may any later one.
TEST_F(CheckpointRun, ResumesKilledEarlyKeepTheSeedsOfCheckpointedPoints) {
  ASSERT_EQ(runWith(dir, "two.csv", "--checkpoint 0", "stop-after:5").status, 128 + 15);
  ASSERT_EQ(checkpointsOf(dir, "two.csv", false).size(), 2u);
  for (int n = 0; n < 2; ++n)
    ASSERT_NE(dir.shell("WFTRAITS_CHECKPOINT_FAULT=kill-after:1 OMP_NUM_THREADS=1 " +
                        WorkDir::faultProgram() + " -f two.csv " + kRun +
                        " --interval 10 --seed 3 --checkpoint 0 --resume > out.txt 2> err.txt")
                  .status,
              0);
  const ProgramRun resumed = runWith(dir, "two.csv", "--resume");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  expectRecordsOfTheWholeRun(dir, "two.csv", "two killed resumes");

  // Under entropy seeding a seed line the seeds file lost (as an earlier build's resume cut it
  // back) comes back from the point's checkpoint, its only copy.
  const std::string entropy = " -f ent.csv " + kRun + " --interval 10";
  ASSERT_EQ(dir.shell("WFTRAITS_CHECKPOINT_FAULT=stop-after:5 OMP_NUM_THREADS=2 " +
                      WorkDir::faultProgram() + entropy + " --checkpoint 0 > out.txt 2> err.txt")
                .status,
            128 + 15);
  ASSERT_EQ(checkpointsOf(dir, "ent.csv", false).size(), 2u);
  const std::vector<std::string> seedLines = lines(dir.read("steadystate/seeds_ent.csv"));
  ASSERT_EQ(seedLines.size(), 3u);
  dir.shell("sed -i 3d steadystate/seeds_ent.csv");
  const ProgramRun adopted = dir.shell("OMP_NUM_THREADS=1 " + WorkDir::program() + entropy +
                                       " --resume > out.txt 2> err.txt");
  ASSERT_EQ(adopted.status, 0) << adopted.err;
  EXPECT_NE(dir.read("steadystate/seeds_ent.csv").find(seedLines[2] + "\n"), std::string::npos);
}

// The seeds file of an interrupted run is checked against what the run gave its points; a
// replay into the tail's own seeds file keeps that file, and can be resumed.
TEST_F(CheckpointRun, AResumeChecksTheSeedsFile) {
  ASSERT_NE(runWith(dir, "ed.csv", "--checkpoint 0", "kill-after:25").status, 0);
  const std::vector<std::string> seedLines = lines(dir.read("steadystate/seeds_ed.csv"));
  ASSERT_GE(seedLines.size(), 3u);
  const std::string point = fields(seedLines[1])[0];
  dir.shell("sed -i '2s/\\t[0-9]*$/\\t12345/' steadystate/seeds_ed.csv");
  const std::string dataBefore = dir.read("steadystate/data_ed.csv");
  const ProgramRun refused = runWith(dir, "ed.csv", "--resume");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Error in main(): --resume: point " + point +
                             " has the seed 12345 in steadystate/seeds_ed.csv, but "),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(dir.read("steadystate/data_ed.csv"), dataBefore);

  dir.shell("cp steadystate/seeds_whole.csv steadystate/seeds_own.csv");
  const std::string replay = "--seeds-from steadystate/seeds_own.csv";
  ASSERT_NE(runWith(dir, "own.csv", replay + " --overwrite --checkpoint 0", "kill-after:15").status,
            0);
  const ProgramRun replayed = runWith(dir, "own.csv", replay + " --resume");
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  expectRecordsOfTheWholeRun(dir, "own.csv", "a replay into its own tail");
}

// What the tools would refuse after the run is refused by the resume, before it touches
// anything: standard-error files gone, lines of a complete point's series deleted or repeated.
TEST_F(CheckpointRun, AResumeRefusesWhatTheToolsWouldRefuse) {
  ASSERT_NE(runWith(dir, "br.csv", "--checkpoint 0", "kill-after:25").status, 0);
  dir.shell("mkdir kept && cp steadystate/*_br.csv* kept/");
  struct Case {
    const char* spoil;
    std::string message;
  } cases[] = {
      {"rm steadystate/dataSE_br.csv steadystate/statSE_br.csv",
       "steadystate/dataSE_br.csv and steadystate/statSE_br.csv are missing, but the run's "
       "program (version "},
      {"sed -i 3d steadystate/series_br.csv", "steadystate/series_br.csv"},
      {"sed -i 3p steadystate/series_br.csv", "steadystate/series_br.csv"},
      {"sed -i '3{h;d};4G' steadystate/series_br.csv",
       "line 3 of steadystate/series_br.csv: measurement 2 of point "},
  };
  for (const Case& c : cases) {
    dir.shell("cp kept/* steadystate/ && " + std::string(c.spoil));
    const std::string data = dir.read("steadystate/data_br.csv");
    const ProgramRun refused = runWith(dir, "br.csv", "--resume");
    EXPECT_EQ(refused.status, 1) << c.spoil;
    EXPECT_NE(refused.err.find("Error in main(): --resume: "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.spoil << ": " << refused.err;
    EXPECT_EQ(dir.read("steadystate/data_br.csv"), data) << c.spoil;
  }
  dir.shell("cp kept/* steadystate/");
  ASSERT_EQ(runWith(dir, "br.csv", "--resume").status, 0);
  expectRecordsOfTheWholeRun(dir, "br.csv", "the refusals");
}

// A rebuild from another commit of the same model continues a run and its checkpoints; the
// record keeps the commit the run began with and names the one each resume ran.
TEST_F(CheckpointRun, AnotherCommitOfTheSameModelResumesTheRun) {
  ASSERT_NE(runWith(dir, "re.csv", "--checkpoint 0", "kill-after:25").status, 0);
  ASSERT_FALSE(checkpointsOf(dir, "re.csv", false).empty());
  nlohmann::json record = recordOf(dir, "re.csv");
  const std::string commit = record["program"]["commit"];
  record["program"]["commit"] = "0ther";
  dir.shell("cat > steadystate/run_re.csv.json << 'EOF'\n" + record.dump() + "\nEOF");
  const ProgramRun resumed = runWith(dir, "re.csv", "--resume");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("continues from its checkpoint"), std::string::npos);
  expectRecordsOfTheWholeRun(dir, "re.csv", "a resume of another commit");
  const nlohmann::json after = recordOf(dir, "re.csv");
  EXPECT_EQ(after["program"]["commit"], "0ther");
  EXPECT_EQ(after["resumed"].back()["commit"], commit);
  // Another model version is another model: refused.
  record["program"]["model"] = 0;
  dir.shell("cat > steadystate/run_re.csv.json << 'EOF'\n" + record.dump() + "\nEOF");
  EXPECT_EQ(runWith(dir, "re.csv", "--resume").status, 1);
}

TEST(CheckpointOption, IsANumberOfMinutesFromZero) {
  WorkDir dir;
  for (const char* value : {"-1", "abc", "nan", "inf"}) {
    const ProgramRun run = dir.run("", std::string("--checkpoint ") + value + " " + kRun);
    EXPECT_EQ(run.status, 1) << value;
    EXPECT_NE(run.err.find(std::string("Error in main(): --checkpoint ") + value +
                           " is not a number of minutes from 0"),
              std::string::npos)
        << value << ": " << run.err;
  }
}

}  // namespace
