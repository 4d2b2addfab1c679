// The command line and the answers through the real (test-sized) program: what it refuses,
// that a refusal leaves an earlier run's files exactly as they were, and that the files never
// hold an incomplete record, whatever ends the run.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "program_runner.hpp"
#include "result_records.hpp"

namespace {

// Every file of steadystate/ but the lock files, with its bytes.
std::map<std::string, std::string> snapshot(const WorkDir& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir((dir.path + "/steadystate").c_str());
  for (dirent* e = readdir(d); e != nullptr; e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] != '.') files[name] = dir.read("steadystate/" + name);
  }
  closedir(d);
  return files;
}

// Checks that each file ends with a line end and every data record has its whole stat block
// (G = g + 1 rows, traits in order) and the reverse; returns the number of complete points.
std::size_t expectOnlyCompleteRecords(const WorkDir& dir, const std::string& tail) {
  const std::string data = dir.read("steadystate/data_" + tail);
  const std::string stat = dir.read("steadystate/stat_" + tail);
  for (const std::string* text : {&data, &stat})
    if (!text->empty()) {
      EXPECT_EQ(text->back(), '\n');
    }
  std::map<std::string, int> blocks;
  const auto statLines = lines(stat);
  for (std::size_t row = 1; row < statLines.size();) {
    const auto first = fields(statLines[row]);
    const int G = std::stoi(first[0]) + 1;
    for (int t = 0; t < G; ++t, ++row) {
      EXPECT_LT(row, statLines.size()) << "a stat block is cut short";
      if (row >= statLines.size()) return 0;
      const auto f = fields(statLines[row]);
      EXPECT_EQ(f.size(), 4 + statColumns().size());
      EXPECT_EQ(f[3], std::to_string(t));
    }
    ++blocks[first[0] + "/" + first[1]];
  }
  std::map<std::string, int> records;
  const auto dataLines = lines(data);
  for (std::size_t row = 1; row < dataLines.size(); ++row) {
    const auto f = fields(dataLines[row]);
    EXPECT_EQ(f.size(), 3 + dataColumns().size());
    ++records[f[0] + "/" + f[1]];
  }
  EXPECT_EQ(records, blocks);
  return records.size();
}

class SafeCommandLine : public testing::Test {
 protected:
  WorkDir dir;
  void SetUp() override {
    ASSERT_EQ(dir.run("0\\n7\\n", "-f keep.csv --seed 4").status, 0);
    dir.shell("printf 'i\\tg\\tc\\tg_ess\\tseed\\n-1\\t1\\t0\\t0\\t12' > steadystate/cut_seeds");
  }
};

// Every refusal below once started a sweep, ended in an abort, or emptied the files first.
TEST_F(SafeCommandLine, RefusalsLeaveAnEarlierRunsFilesByteForByte) {
  const auto before = snapshot(dir);
  ASSERT_EQ(before.size(), 8u);
  struct Case {
    std::string answers, args, message;
  } cases[] = {
      {"0\\n7\\n", "--point 3", "Error in main(): The following arguments were not expected"},
      {"0\\n7\\n", "--points", "Error in main(): --points needs a value"},
      {"0\\n7\\n", "-f --points 3", "Error in filehandler: No filename given"},
      {"0\\n7\\n", "--points 1,,2",
       "Error in main(): the point list '1,,2' (--points) is "
       "malformed"},
      {"0\\n7\\n", "--seed=-5", "Error in main(): the seed '-5' (--seed) is not an integer"},
      {"0\\n7\\n", "--points=99", "Error in main(): point 99 lies outside the grid (-1 .. 4)"},
      {"0\\n7\\n", "--points 0-100000000", "Error in main(): point 100000000 lies outside"},
      {"0\\n0x10\\n", "", "Error in main(): could not read g_m: '0x10' is not an integer"},
      {"3.7\\n7\\n", "", "Error in main(): could not read fit_type: '3.7' is not an integer"},
      {"2\\n7\\n", "", "Error in main(): fit_type = 2 has no fitness landscape"},
      {"1\\n0.5\\n7\\n", "", "Error in main(): dupRate = 0.5 is not possible"},
      {"13\\n-1\\n1.0000001\\n7\\n", "", "Error in main(): frac_ess = 1.0000001 is above 1"},
      {"0\\n2147483647\\n", "", "Error in main(): g_m = 2147483647 is above the largest"},
      {"0\\n100000000\\n", "", "Error in main(): g_m = 100000000 is above the largest"},
      {"0\\n7\\n", "--seeds-from steadystate/seeds_keep.csv --points 3,9",
       "Error in main(): point 9 lies outside the grid"},
      {"0\\n8\\n", "--seeds-from steadystate/seeds_keep.csv",
       "Error in main(): point 0 of steadystate/seeds_keep.csv was recorded with g = 7, c = "
       "2000, g_ess = 0, but this run has g = 8, c = 2000, g_ess = 0"},
      {"13\\n-1\\n0.5\\n7\\n", "--seeds-from steadystate/seeds_keep.csv",
       "Error in main(): point 0 of steadystate/seeds_keep.csv was recorded with g = 7, c = "
       "2000, g_ess = 0, but this run has g = 7, c = 2000, g_ess = 3"},
      {"0\\n7\\n", "--seeds-from steadystate/cut_seeds",
       "Error in main(): the last line of the seeds file steadystate/cut_seeds is incomplete"},
      {"0\\n7\\n", "--seeds-from steadystate/absent", "Error in main(): cannot read the seeds"},
      {"0\\n0\\n7\\n", "", ""},  // the overwrite question answered no
      {"0\\n7\\n", "--no-overwrite",
       "Error in filehandler: steadystate/data_keep.csv already exists and --no-overwrite"},
  };
  for (const Case& c : cases) {
    const bool asked = c.answers == "0\\n0\\n7\\n" || c.args == "--no-overwrite";
    const std::string overwrite = asked ? "" : " --overwrite";
    const ProgramRun run = dir.run(c.answers, "-f keep.csv " + c.args + overwrite);
    EXPECT_EQ(run.status, 1) << c.args << " " << c.answers;
    if (!c.message.empty()) {
      EXPECT_NE(run.err.find(c.message), std::string::npos)
          << c.args << " " << c.answers << ": " << run.err;
    }
    EXPECT_EQ(run.err.find("Measure "), std::string::npos) << "a point started: " << c.args;
    EXPECT_EQ(snapshot(dir), before) << c.args << " " << c.answers;
  }
}

TEST_F(SafeCommandLine, HelpAndVersionAskNothing) {
  for (const char* option : {"--help", "--version"}) {
    const ProgramRun run = dir.run("", std::string("-f new.csv ") + option);
    EXPECT_EQ(run.status, 0) << option;
    EXPECT_EQ(run.err, "") << option;
    EXPECT_NE(run.out.find("wftraits"), std::string::npos) << option;
  }
  EXPECT_NE(dir.run("", "--help").out.find("--points"), std::string::npos);
  EXPECT_FALSE(dir.exists("steadystate/data_new.csv"));
}

// Two runs on one tail once both ended with "Fine." and glued their lines together.
TEST_F(SafeCommandLine, ASecondRunOnATailInUseIsRefused) {
  // The first run holds the tail's lock while it waits for its g answer.
  dir.shell("(sleep 2; echo 7) | " + WorkDir::program() +
            " -f busy.csv --fit-type 0 > first_out.txt 2> first_err.txt &");
  ProgramRun second;
  for (int tries = 0; tries < 40; ++tries) {
    dir.shell("sleep 0.05");
    if (dir.read("first_err.txt").find("filename for stationary") != std::string::npos) break;
  }
  second = dir.run("0\\n7\\n", "-f busy.csv --overwrite");
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("Error in filehandler: the tail busy.csv is in use by process "),
            std::string::npos)
      << second.err;
  for (int tries = 0; tries < 200; ++tries) {
    if (dir.read("first_err.txt").find("\n Fine.\n") != std::string::npos) break;
    dir.shell("sleep 0.05");
  }
  EXPECT_EQ(expectOnlyCompleteRecords(dir, "busy.csv"), 6u);
}

TEST_F(SafeCommandLine, OptionsGiveTheSameRecordsAsTheDialog) {
  ASSERT_EQ(dir.run("13\\n-1\\n0.3\\n7\\n", "-f typed.csv --seed 11").status, 0);
  const ProgramRun given = dir.shell(
      WorkDir::program() +
      " -f given.csv --seed 11 --fit-type 13 --dup-rate -1 --frac-ess 0.3 --g 7 < /dev/null"
      " > out.txt 2> err.txt");
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(dir.read("steadystate/info_given.csv"), dir.read("steadystate/info_typed.csv"));
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(lines(dir.read("steadystate/seeds_given.csv"))),
            sorted(lines(dir.read("steadystate/seeds_typed.csv"))));
  // Stat blocks in point order.
  auto blocksOf = [this](const std::string& tail) {
    std::map<std::string, std::string> blocks;
    for (const auto& line : lines(dir.read("steadystate/stat_" + tail)))
      blocks[fields(line)[1]] += line + "\n";
    return blocks;
  };
  EXPECT_EQ(blocksOf("given.csv"), blocksOf("typed.csv"));
  EXPECT_NE(given.err.find("Control input:\t fit_type = 13\tdupRate = -1\tfrac_ess = 0.3\tg_m = 7"),
            std::string::npos);
}

// A full disk once left half a line at the end of the stat file; the message now says why.
TEST_F(SafeCommandLine, AFullDiskLeavesOnlyCompleteRecords) {
  // A file-size limit of 8 blocks (4 KiB under dash) lets a few points of g = 7 through.
  const ProgramRun run = dir.shell("ulimit -f 8 && OMP_NUM_THREADS=3 " + WorkDir::program() +
                                   " -f full.csv --fit-type 0 --g 7 > out.txt 2> err.txt");
  EXPECT_EQ(run.status, 1);
  // Whichever file reaches the limit first (the stat file, its errors, the run record), the
  // message names it and the cause.
  const std::size_t error = run.err.find("Error in ");
  ASSERT_NE(error, std::string::npos) << run.err;
  const std::string line = run.err.substr(error, run.err.find('\n', error) - error);
  EXPECT_NE(line.find(" failed: File too large"), std::string::npos) << line;
  EXPECT_EQ(run.err.find("Fine."), std::string::npos);
  EXPECT_GT(expectOnlyCompleteRecords(dir, "full.csv"), 0u);
}

// A kill between a point's two records once left a data record without its stat block.
TEST_F(SafeCommandLine, AKillAtAnyMomentLeavesOnlyCompleteRecords) {
  for (const char* delay : {"0.05", "0.2", "0.5"}) {
    const std::string tail = std::string("kill") + delay + ".csv";
    dir.shell("OMP_NUM_THREADS=4 " + WorkDir::program() + " -f " + tail +
              " --fit-type 1 --dup-rate -1 --g 0 > /dev/null 2>&1 & sleep " + delay +
              "; kill -9 $! 2>/dev/null; wait");
    expectOnlyCompleteRecords(dir, tail);
  }
}

// A reader that closed standard output early once killed the sweep by SIGPIPE.
TEST_F(SafeCommandLine, AClosedStandardOutputDoesNotEndTheSweep) {
  const ProgramRun run = dir.shell("(" + WorkDir::program() +
                                   " -f pipe.csv --fit-type 0 --g 7 2> err.txt; echo $? > rc.txt)"
                                   " | head -c1 > /dev/null");
  EXPECT_EQ(dir.read("rc.txt"), "0\n");
  EXPECT_EQ(expectOnlyCompleteRecords(dir, "pipe.csv"), 6u);
}

TEST_F(SafeCommandLine, NewSeedsAre32BitsAndDistinct) {
  for (const char* seed : {"", "--seed 18446744073709551615"}) {
    const std::string args = std::string("-f s.csv --overwrite ") + seed;
    ASSERT_EQ(dir.run("0\\n0\\n", args).status, 0) << args;
    const auto seedLines = lines(dir.read("steadystate/seeds_s.csv"));
    std::set<unsigned long long> seeds;
    for (std::size_t k = 1; k < seedLines.size(); ++k) {
      const unsigned long long seed = std::stoull(fields(seedLines[k])[4]);
      EXPECT_LT(seed, 1ULL << 32) << args;
      seeds.insert(seed);
    }
    EXPECT_EQ(seeds.size(), 31u) << args;
  }
}

}  // namespace
