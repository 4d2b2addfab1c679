// Research runs through the real program: parameters given at run time, the provenance record,
// progress lines, and resuming an interrupted run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.hpp"

namespace {

// Parsing throws on text that is not whole JSON. A half-written record would therefore fail the
// test that reads it, and the resume test relies on this right after a kill.
nlohmann::json runRecord(const WorkDir& dir, const std::string& tail) {
  return nlohmann::json::parse(dir.read("steadystate/run_" + tail + ".json"));
}

// Two g times two c make points 0 to 3, and point -1 comes on top, hence five records below. The
// replay must repeat these options, because a seeds file recorded with another g, c or g_ess for a
// point is refused.
const std::string kOwnGrid =
    "--N 200 --L 50 --mu 0.05 --rho 0.5 --g-list 3,5 --c-list 10,1 --fit-type 13 --dup-rate -1 "
    "--frac-ess 0.4 --g 0";

TEST(ResearchRuns, ParametersAtRunTimeReachRecordsAndReplay) {
  WorkDir dir;
  const ProgramRun run =
      dir.shell(WorkDir::program() + " -f own.csv --seed 5 " + kOwnGrid + " > out.txt 2> err.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines(dir.read("steadystate/info_own.csv"))[1],
            "200\t50\t0.05\t0.5\t12.5\t35\t35\t0\t0\t13\t0.4");
  EXPECT_NE(run.err.find("No of parameters: 4\tn_c = 2\t n_g = 2\n"), std::string::npos);
  // c fastest: point 1 is g = 3, c = 1; point 2 is g = 5, c = 10 with floor(0.4 * 5) = 2
  // essential genes.
  const auto data = sortedRecords(dir, "data", "own.csv");
  // One header line, then points -1 to 3.
  ASSERT_EQ(data.size(), 1u + 5u);
  const nlohmann::json record = runRecord(dir, "own.csv");
  EXPECT_EQ(record["constants"]["N"], 200);
  EXPECT_EQ(record["constants"]["VarEstar"], 12.5);
  EXPECT_EQ(record["grid"]["g_list"], nlohmann::json({3.0, 5.0}));
  EXPECT_EQ(record["grid"]["c_list"], nlohmann::json({10.0, 1.0}));
  EXPECT_EQ(record["schedule"]["quick"], true);
  // 80 / 100 is below one generation, yet the record must show 1, the least that --interval
  // accepts.
  EXPECT_EQ(record["schedule"]["t_interval"], 1);  // 200 / 0.05 / 50 = 80, quick / 100
  EXPECT_EQ(record["seeding"], nlohmann::json({{"mode", "seed"}, {"seed", 5}}));
  EXPECT_EQ(record["state"], "finished");
  ASSERT_EQ(record["points"].size(), 5u);
  // The list starts at point -1, so position 3 holds point 2, whose g is 5.
  EXPECT_EQ(record["points"][3]["i"], 2);
  EXPECT_EQ(record["points"][3]["g_ess"], 2);

  // Replays point 2 alone from its recorded seed. The new tail leaves the files of own.csv in
  // place for the comparison.
  const ProgramRun replay = dir.shell(
      WorkDir::program() + " -f again.csv --points 2 --seeds-from steadystate/seeds_own.csv " +
      kOwnGrid + " > out.txt 2> err.txt");
  ASSERT_EQ(replay.status, 0) << replay.err;
  const auto again = sortedRecords(dir, "stat", "again.csv");
  const auto whole = sortedRecords(dir, "stat", "own.csv");
  // The replay holds one point out of five, so its rows are looked up among those of the whole run
  // instead of comparing the two lists. Rows are compared as text, down to the last printed digit.
  for (const std::string& row : again)
    EXPECT_TRUE(std::find(whole.begin(), whole.end(), row) != whole.end()) << row;
}

TEST(ResearchRuns, BadParametersAreRefusedBeforeAnyQuestion) {
  WorkDir dir;
  // The messages are beginnings or parts of the full error text. Some cases pass each single range
  // and fail on a combination: L N = 100000 * 100000 = 1e10, or 4000 + 2147483647 * 2147483647,
  // about 4.6e18 generations.
  struct Case {
    std::string args, message;
  } cases[] = {
      {"--N 1", "--N = 1 must lie between 2 and 10000000"},
      {"--N 1e3", "--N '1e3' is not an integer"},
      {"--mu -0.1", "--mu = -0.1 must be above 0"},
      {"--mu 0", "--mu = 0 must be above 0"},
      {"--rho -1", "--rho = -1 must be at least 0"},
      {"--L 0", "--L = 0 must lie between 1"},
      {"--effect-dist 3", "--effect-dist = 3 must lie between 0 and 2"},
      {"--g-list ''", "--g-list '' is empty"},
      {"--g-list 4,,16", "--g-list: '' is not an integer"},
      {"--g-list 4.5", "--g-list: '4.5' is not an integer"},
      {"--g-list 0", "--g-list: g = 0 must lie between 1 and 68376"},
      {"--N 10000 --g-list 20000", "--g-list: g = 20000 must lie between 1 and 9557"},
      {"--c-list -2", "--c-list: c = -2 must be at least 0"},
      {"--c-list 2,2", "--c-list: the values 2 and 2 are the same in the result files"},
      {"--N 100000 --L 100000", "--L = 100000 and --N = 100000 give L N = 10000000000 mutable"},
      {"--mu 1e-9", "a burn-in of 10 N / mu / L = 1e+11 generations is longer"},
      {"--burn-in -5", "--burn-in -5 is not a whole number of generations from 0 to 2147483647"},
      {"--burn-in 1.5", "--burn-in 1.5 is not a whole number of generations"},
      {"--burn-in x", "--burn-in 'x' is not a number"},
      {"--interval 0", "--interval 0 is not a whole number of generations from 1 to"},
      {"--measurements 0", "--measurements 0 is not a whole number of measurements from 1"},
      {"--measurements 3e9", "--measurements 3e+09 is not a whole number of measurements"},
      {"--interval 2147483647 --measurements 2147483647",
       "a burn-in of 4000 generations and 2147483647 measurements 2147483647 generations apart "
       "make 4.6116860141324247e+18 generations, more than a point can count"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = dir.run("", c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    // The prefix is joined to the message, so the refusal must begin with these words and not
    // merely contain them somewhere.
    EXPECT_NE(run.err.find("Error in main(): " + c.message), std::string::npos)
        << c.args << ": " << run.err;
    // The dialog's first question must be missing from the error stream, which shows that the
    // options were checked before it.
    EXPECT_EQ(run.err.find("Select type"), std::string::npos) << c.args;
  }
}

TEST(ResearchRuns, ProgressLineAfterEveryPoint) {
  WorkDir dir;
  const ProgramRun run = dir.run("0\\n7\\n", "-f p.csv", 3);
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> progress;
  for (const std::string& line : lines(run.err))
    if (line.rfind("Progress: ", 0) == 0) progress.push_back(line);
  // With g = 7 the grid runs from -1 to 4, six points. The counter tells how many are done, not
  // which, so the order in which threads finish does not matter.
  ASSERT_EQ(progress.size(), 6u);
  EXPECT_EQ(progress.front().find("Progress: 1 of 6 points done, "), 0u);
  EXPECT_NE(progress.front().find(" left"), std::string::npos);
  EXPECT_EQ(progress.back().find("Progress: 6 of 6 points done, "), 0u);
  EXPECT_EQ(run.err.find("Quick mode (--quick)"), 0u) << "the quick mode is named first";
}

TEST(ResearchRuns, ListPointsPrintsTheGridAndTouchesNothing) {
  WorkDir dir;
  const ProgramRun run =
      dir.run("", "--list-points --fit-type 15 --dup-rate -1 --g 7 --points 0-1");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "i\tg\tc\tg_ess\n0\t7\t2000\t1\n1\t7\t200\t1\n");
  EXPECT_FALSE(dir.exists("steadystate/data_.csv"));
}

// The record shows a point as running soon after it starts, although the start comes within a
// second of the run's first write: the write put off then is made up a second later.
TEST(ResearchRuns, TheRunRecordShowsARunningPointWithinTwoSeconds) {
  WorkDir dir;
  // One point of about 8 s (2 million generations of N = 1000 genomes of 5 traits), stopped
  // once the record has shown it running.
  const std::string command = "cd " + dir.path + " && OMP_NUM_THREADS=1 exec " +
                              std::string(WFTRAITS_BIN) +
                              " -f live.csv --seed 3 --fit-type 0 --g 0 --points 0 --g-list 4 "
                              "--c-list 20 --burn-in 2000000 --interval 100 --measurements 1000 "
                              "> out.txt 2> err.txt";
  // The record has to be read while the program runs, so the test forks instead of waiting for a
  // shell command. The exec in the command replaces the shell, which makes pid the program's own
  // and lets SIGTERM reach it.
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit keeps the child from returning into the test code as a
    // second copy of the test program.
    _exit(127);
  }
  // This must precede the calls below: after a failed fork pid is -1, and kill(-1, ...) would
  // signal every process the user may signal.
  ASSERT_GT(pid, 0);
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> written, running;  // the record's first sight, the point's
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child is alive. The loop thus also ends if the program
  // exits early, and then the child is already reaped.
  while (!running && waitpid(pid, &status, WNOHANG) == 0) {
    const std::string text = dir.read("steadystate/run_live.csv.json");
    if (!text.empty()) {
      const Clock::time_point now = Clock::now();
      if (!written) written = now;
      // A record without points yet yields null or an empty array here; both count as empty, and
      // polling goes on.
      const nlohmann::json points = nlohmann::json::parse(text)["points"];
      if (!points.empty() && points[0]["state"] == "running") running = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Without a running point the loop ended because waitpid had collected the child, so pid may no
  // longer be used.
  if (running) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  // Both times must be set before they are dereferenced below.
  ASSERT_TRUE(written) << "no run record";
  ASSERT_TRUE(running) << "the record never showed the point running";
  EXPECT_LE(std::chrono::duration<double>(*running - *written).count(), 2.0);
}

// Starts a default folding sweep with --seed in the background and kills it after `delay`
// seconds.
void startAndKill(const WorkDir& dir, const std::string& tail, const std::string& delay) {
  dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() + " -f " + tail +
            " --seed 8 --fit-type 1 --dup-rate -1 --g 0 > /dev/null 2>&1 & sleep " + delay +
            "; kill -9 $! 2>/dev/null; wait");
}

// An interrupted sweep once could not be continued but by hand.
TEST(ResearchRuns, AResumedRunHoldsTheRecordsOfAnUninterruptedOne) {
  WorkDir dir;
  ASSERT_EQ(
      dir.shell(WorkDir::program() +
                " -f whole.csv --seed 8 --fit-type 1 --dup-rate -1 --g 0 > out.txt 2> err.txt")
          .status,
      0);
  // The delays stop the sweep at different stages, and each has its own tail, such as cut0.05.csv,
  // so no resume sees another's files.
  for (const char* delay : {"0.05", "0.3", "0.8"}) {
    const std::string tail = std::string("cut") + delay + ".csv";
    startAndKill(dir, tail, delay);
    // The record is valid JSON whenever the run was killed.
    EXPECT_NO_THROW(runRecord(dir, tail)) << delay;
    // The seed and answers must be given again as in the killed run; a resume with different ones
    // is refused.
    const ProgramRun resumed =
        dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() + " -f " + tail +
                  " --resume --seed 8 --fit-type 1 --dup-rate -1 --g 0 > out.txt 2> err.txt");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("Resuming: "), std::string::npos);
    for (const char* kind : {"data", "stat", "seeds", "dataSE", "statSE"})
      EXPECT_EQ(sortedRecords(dir, kind, tail), sortedRecords(dir, kind, "whole.csv"))
          << kind << " after a kill at " << delay << " s";
    const nlohmann::json record = runRecord(dir, tail);
    EXPECT_EQ(record["state"], "finished");
    // Points finished before the kill and those run afterwards must add up to 31, with none lost
    // or listed twice.
    EXPECT_EQ(record["points"].size(), 31u);
  }
}

TEST(ResearchRuns, ResumeIsRefusedWhenTheRunDiffers) {
  WorkDir dir;
  startAndKill(dir, "r.csv", "0.2");
  const WorkDir& d = dir;
  // The files as the kill left them. The run record alone carries .json after the tail, which the
  // test on the letter r adds.
  std::map<std::string, std::string> before;
  for (const char* kind : {"data_", "stat_", "seeds_", "info_", "run_"})
    before[kind] =
        d.read(std::string("steadystate/") + kind + "r.csv" + (kind[0] == 'r' ? ".json" : ""));
  // The killed run had seed 8, fit type 1, duplication rate -1 and g 0. Each case departs from
  // that in one respect, and the message must name the part of the record that differs: --N 500
  // the constants, --burn-in 5 the schedule.
  struct Case {
    std::string args, message;
  } cases[] = {
      {"--seed 8 --fit-type 13 --dup-rate -1 --frac-ess 0.1 --g 0", "this run's answers"},
      {"--seed 9 --fit-type 1 --dup-rate -1 --g 0", "this run's seeding"},
      {"--seed 8 --fit-type 1 --dup-rate -1 --g 7", "this run's answers"},
      {"--seed 8 --fit-type 1 --dup-rate -1 --g 0 --N 500", "this run's constants"},
      {"--seed 8 --fit-type 1 --dup-rate -1 --g 0 --points 0-3", "this run's points_requested"},
      {"--seed 8 --fit-type 1 --dup-rate -1 --g 0 --burn-in 5", "this run's schedule"},
      {"--seed 8 --fit-type 1 --dup-rate -1 --g 0 --settle", "this run's schedule"},
  };
  for (const Case& c : cases) {
    const ProgramRun run =
        dir.shell(WorkDir::program() + " -f r.csv --resume " + c.args + " > out.txt 2> err.txt");
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_NE(run.err.find("Error in main(): --resume: " + c.message), std::string::npos)
        << run.err;
    // Compared after each refusal, so a case that changed a file is named in the failure.
    for (const auto& [kind, text] : before)
      EXPECT_EQ(
          d.read(std::string("steadystate/") + kind + "r.csv" + (kind[0] == 'r' ? ".json" : "")),
          text)
          << kind << " " << c.args;
  }
  // No run was started on this tail, so there is no record to continue from, and the refusal must
  // name the absent file.
  const ProgramRun nothing = dir.run("0\\n7\\n", "-f none.csv --resume");
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("run_none.csv.json does not exist"), std::string::npos);
}

}  // namespace
