// Runs that end early or meet bad input through the real program: a stop by a signal, a resume
// that must check what it reads, and values the model's arithmetic cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

// Five short points (g = 4 and 16, c = 20 and 2, the reference point) of about a second each.
const std::string kShort =
    "--seed 3 --fit-type 0 --g 0 --g-list 4,16 --c-list 20,2 --burn-in 20000 --interval 400 "
    "--measurements 200";

// Shell words that wait until a point of the tail's run has started (its seed is recorded),
// so that a signal finds the sweep running, whatever the machine's pace.
std::string untilAPointRuns(const std::string& tail) {
  const std::string seeds = "steadystate/seeds_" + tail;
  // At most ten seconds, so that a run that never starts fails the test instead of hanging it.
  return "for k in $(seq 500); do [ \"$(wc -l < " + seeds +
         " 2>/dev/null || echo 0)\" -ge 2 ] && break; sleep 0.02; done; ";
}

nlohmann::json runRecord(const WorkDir& dir, const std::string& tail) {
  return nlohmann::json::parse(dir.read("steadystate/run_" + tail + ".json"));
}

// A stopped run once kept "running" in its record and said nothing.
TEST(Reliability, AStopSignalEndsTheRunMarkedAndResumable) {
  WorkDir dir;
  ASSERT_EQ(dir.run("", "-f whole.csv " + kShort).status, 0);
  const ProgramRun stopped =
      dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() + " -f cut.csv " + kShort +
                " > out.txt 2> err.txt & " + untilAPointRuns("cut.csv") + "kill -TERM $!; wait $!");
  EXPECT_EQ(stopped.status, 128 + 15) << stopped.err;
  EXPECT_NE(stopped.err.find("Interrupted: the run was stopped by SIGTERM with "),
            std::string::npos)
      << stopped.err;
  EXPECT_EQ(stopped.err.find("Fine."), std::string::npos);
  const nlohmann::json record = runRecord(dir, "cut.csv");
  EXPECT_EQ(record["state"], "interrupted");
  EXPECT_TRUE(record["ended"].is_string());
  for (const nlohmann::json& p : record["points"]) EXPECT_NE(p["state"], "running");

  const ProgramRun resumed = dir.run("", "-f cut.csv --resume " + kShort);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  for (const char* kind : {"data", "stat", "dataSE", "statSE"})
    EXPECT_EQ(sortedRecords(dir, kind, "cut.csv"), sortedRecords(dir, kind, "whole.csv")) << kind;
  EXPECT_EQ(runRecord(dir, "cut.csv")["state"], "finished");
}

// A resume reads a record and a seeds file that may have changed since the run; it checks them
// instead of trusting them, and mends a record that lags the result files.
TEST(Reliability, ResumeChecksWhatItReads) {
  WorkDir dir;
  ASSERT_EQ(dir.run("", "-f a.csv " + kShort).status, 0);
  const std::string record = dir.read("steadystate/run_a.csv.json");

  // A point whose index is a string once aborted the resume (status 134).
  nlohmann::json edited = nlohmann::json::parse(record);
  edited["points"][0]["i"] = "x";
  dir.shell("cat > steadystate/run_a.csv.json << 'EOF'\n" + edited.dump() + "\nEOF");
  const ProgramRun refused = dir.run("", "-f a.csv --resume " + kShort);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Error in main(): --resume: steadystate/run_a.csv.json is not a "
                             "valid run record: a point has no integer index i"),
            std::string::npos)
      << refused.err;

  // A record that still calls a complete point running (written before the point ended).
  nlohmann::json lagging = nlohmann::json::parse(record);
  lagging["points"][1]["state"] = "running";
  lagging["points"].erase(2);
  lagging["state"] = "running";
  dir.shell("cat > steadystate/run_a.csv.json << 'EOF'\n" + lagging.dump() + "\nEOF");
  ASSERT_EQ(dir.run("", "-f a.csv --resume " + kShort).status, 0);
  const nlohmann::json mended = runRecord(dir, "a.csv");
  EXPECT_EQ(mended["state"], "finished");
  ASSERT_EQ(mended["points"].size(), 5u);
  for (const nlohmann::json& p : mended["points"]) EXPECT_EQ(p["state"], "finished") << p.dump();

  // A record whose resumed entries are not a list.
  nlohmann::json oddResumed = nlohmann::json::parse(record);
  oddResumed["resumed"] = 5;
  dir.shell("cat > steadystate/run_a.csv.json << 'EOF'\n" + oddResumed.dump() + "\nEOF");
  const ProgramRun notAList = dir.run("", "-f a.csv --resume " + kShort);
  EXPECT_EQ(notAList.status, 1);
  EXPECT_NE(notAList.err.find("Error in main(): --resume: steadystate/run_a.csv.json is not a "
                              "valid run record: its resumed is not a list"),
            std::string::npos)
      << notAList.err;

  // A replay whose seeds file changed before the resume.
  const std::string replay = " --seeds-from steadystate/seeds_a.csv";
  const std::string noSeed = kShort.substr(kShort.find(" --fit-type"));
  dir.shell("cp steadystate/seeds_a.csv steadystate/seeds_a.csv.kept");
  dir.shell("OMP_NUM_THREADS=1 " + WorkDir::program() + " -f r.csv" + replay + noSeed +
            " > out.txt 2> err.txt & " + untilAPointRuns("r.csv") + "kill -9 $!; wait");
  dir.shell("sed -i '2s/\\t[0-9]*$/\\t12345/' steadystate/seeds_a.csv");
  const ProgramRun changed = dir.run("", "-f r.csv --resume" + replay + noSeed);
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.err.find("Error in main(): --resume: this run's seeding"), std::string::npos)
      << changed.err;
}

// What a run cannot do is refused before anything of the tail is created or said to be
// overwritten: file names too long for the directory, a thread count the OpenMP runtime wraps,
// points outside the grid of an existing set under --overwrite.
TEST(Reliability, ARunThatCannotBeDoneTouchesNothing) {
  WorkDir dir;
  ASSERT_EQ(dir.run("", "-f old.csv " + kShort).status, 0);
  const std::string before = dir.shell("ls -a steadystate > out.txt").out;
  const std::string data = dir.read("steadystate/data_old.csv");
  const std::string tail243 = std::string(239, 't') + ".csv";
  struct Case {
    std::string env, args, message;
  } cases[] = {
      {"", "-f " + tail243, "Error in filehandler: the tail '" + tail243 + "' is too long: "},
      {"OMP_NUM_THREADS=99999999999 ", "-f old.csv --overwrite",
       "Error in main(): OMP_NUM_THREADS=99999999999 asks for 99999999999 worker threads; a run "
       "takes from 1 to 4096"},
      {"", "-f old.csv --overwrite --points 99", "Error in main(): point 99 lies outside the grid"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = dir.shell(c.env + WorkDir::program() + " " + c.args + " " + kShort +
                                     " > out.txt 2> err.txt");
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(run.err.find("overwritten"), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(dir.shell("ls -a steadystate > out.txt").out, before) << c.args;
    EXPECT_EQ(dir.read("steadystate/data_old.csv"), data) << c.args;
  }
  // Every name of the longest tail that fits, the checkpoints of its points included.
  const std::string tail242 = std::string(238, 't') + ".csv";
  EXPECT_EQ(dir.run("", "-f " + tail242 + " --checkpoint 0 " + kShort).status, 0);
}

// Values whose arithmetic the model cannot hold end the run before any file is touched.
TEST(Reliability, RunTimeValuesTheArithmeticCannotHoldAreRefused) {
  WorkDir dir;
  struct Case {
    std::string args, message;
  } cases[] = {
      {"--mu 1e8", "point -1: mu = 1e+08 gives"},
      {"--mu 1000 --g-list 64",
       "point 0: mu = 1000 gives 3.25e+09 mutations per generation at g = 64"},
      {"--c-list 1e308,1e300", "point 0: c = 1e+308 with g = 4 gives log-fitness values up to"},
      {"--N 100000",
       "the compiled g list holds g = 1024, above the largest number of traits a "
       "point can hold at N = 100000, 995"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = dir.run("", "-f bad.csv --fit-type 0 --g 0 " + c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_NE(run.err.find("Error in main(): " + c.message), std::string::npos)
        << c.args << ": " << run.err;
    EXPECT_FALSE(dir.exists("steadystate/data_bad.csv")) << c.args;
  }
}

}  // namespace
