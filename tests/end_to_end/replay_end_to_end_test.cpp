// Recorded seeds, chosen points and exact replay, through the test-sized program.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

// Records keyed by their g and c columns, with the CPUTimeSec column dropped from data records.
std::map<std::string, std::string> recordsByPoint(const std::string& text, bool data) {
  std::map<std::string, std::string> records;
  const auto all = lines(text);
  for (std::size_t k = 1; k < all.size(); ++k) {
    auto f = fields(all[k]);
    // The time is the last column and differs from run to run, so leaving it in would break every
    // comparison of equal runs.
    if (data) f.pop_back();
    std::string joined;
    for (const std::string& x : f) joined += x + "\t";
    // Appending keeps all records of a point, in file order, under one key such as "7/200".
    // Comparing maps therefore ignores the order in which different points wrote their records,
    // but not the order within a point.
    records[f[0] + "/" + f[1]] += joined + "\n";
  }
  return records;
}

TEST(Seeds, EveryPointRecordsItsSeedOnce) {
  WorkDir dir;
  ASSERT_EQ(dir.run("13\\n-1\\n0.5\\n7\\n", "-f s.csv", 3).status, 0);
  const auto seeds = lines(dir.read("steadystate/seeds_s.csv"));
  // One header and six points: the reference point -1 and the single g = 7 with each of the five c
  // values.
  ASSERT_EQ(seeds.size(), 7u);
  EXPECT_EQ(seeds[0], "i\tg\tc\tg_ess\tseed");
  std::set<std::string> indices;
  for (std::size_t k = 1; k < seeds.size(); ++k) {
    const auto f = fields(seeds[k]);
    ASSERT_EQ(f.size(), 5u);
    indices.insert(f[0]);
    EXPECT_EQ(f[3], f[0] == "-1" ? "0" : "3");  // floor(0.5 * 7) essential genes
  }
  // Six record lines and six distinct indices together show that no point is recorded twice.
  EXPECT_EQ(indices, (std::set<std::string>{"-1", "0", "1", "2", "3", "4"}));
}

TEST(Seeds, ChosenPointsRunAloneAndBadListsAreRefused) {
  WorkDir dir;
  // The list mixes single indices, a negative one and an inclusive range, out of order. At g = 7
  // the index selects c from 2000, 200, 20, 2, 0.2, so 1, 2 and 4 give 200, 20 and 0.2, while -1
  // is the point 1/0.
  const ProgramRun run = dir.run("0\\n7\\n", "-f p.csv --points 4,-1,1-2");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto data = recordsByPoint(dir.read("steadystate/data_p.csv"), true);
  std::set<std::string> points;
  for (const auto& p : data) points.insert(p.first);
  EXPECT_EQ(points, (std::set<std::string>{"1/0", "7/200", "7/20", "7/0.2"}));
  EXPECT_EQ(run.out, "1\t0\t0\t0\t");

  // Covers an empty entry, a non-number, a reversed range, an index below -1, an open range and an
  // empty list.
  for (const char* bad : {"1,,2", "x", "3-1", "-2", "1-", ""}) {
    WorkDir fresh;
    const ProgramRun refused = fresh.run("0\\n7\\n", std::string("--points '") + bad + "'");
    EXPECT_EQ(refused.status, 1) << bad;
    EXPECT_NE(refused.err.find("Error in main(): "), std::string::npos) << bad;
    EXPECT_FALSE(fresh.exists("steadystate/data_.csv")) << bad;
  }
  WorkDir outside;
  // The list is well formed, so it can only be refused against the grid; the valid point 0 must
  // not run either.
  const ProgramRun beyond = outside.run("0\\n7\\n", "--points 0,5");
  EXPECT_EQ(beyond.status, 1);
  EXPECT_NE(beyond.err.find("Error in main(): point 5 lies outside the grid (-1 .. 4)"),
            std::string::npos);
  EXPECT_EQ(lines(outside.read("steadystate/data_.csv")).size(), 0u);  // no point ran
}

TEST(Seeds, ReplayReproducesEveryRecordButTheTime) {
  WorkDir dir;
  ASSERT_EQ(dir.run("1\\n-1\\n7\\n", "-f first.csv", 3).status, 0);
  // Replays two of the six points, so each seed has to be found by its point and not by its
  // position in the run.
  const ProgramRun replay = dir.run(
      "1\\n-1\\n7\\n", "-f again.csv --points -1,3 --seeds-from steadystate/seeds_first.csv", 2);
  ASSERT_EQ(replay.status, 0) << replay.err;
  const auto first = recordsByPoint(dir.read("steadystate/data_first.csv"), true);
  const auto again = recordsByPoint(dir.read("steadystate/data_again.csv"), true);
  ASSERT_EQ(again.size(), 2u);
  for (const auto& p : again) EXPECT_EQ(p.second, first.at(p.first)) << p.first;
  // Stat records have no time column to drop, so they are compared whole.
  const auto firstStat = recordsByPoint(dir.read("steadystate/stat_first.csv"), false);
  for (const auto& p : recordsByPoint(dir.read("steadystate/stat_again.csv"), false))
    EXPECT_EQ(p.second, firstStat.at(p.first)) << p.first;

  WorkDir other;
  // Leaves a seeds file that covers point 0 only, so the next run finds no seed for point 1.
  other.run("0\\n7\\n", "-f few.csv --points 0");
  const ProgramRun missing =
      other.run("0\\n7\\n", "-f more.csv --points 0,1 --seeds-from steadystate/seeds_few.csv");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Error in main(): point 1 has no seed in"), std::string::npos);
}

TEST(Seeds, OneNumberMakesTheWholeSweepRepeatable) {
  WorkDir dir;
  ASSERT_EQ(dir.run("0\\n7\\n", "-f a.csv --seed 99", 3).status, 0);
  ASSERT_EQ(dir.run("0\\n7\\n", "-f b.csv --seed 99", 2).status, 0);
  ASSERT_EQ(dir.run("0\\n7\\n", "-f c.csv --seed 100", 2).status, 0);
  EXPECT_EQ(recordsByPoint(dir.read("steadystate/data_a.csv"), true),
            recordsByPoint(dir.read("steadystate/data_b.csv"), true));
  // A different seed must change the records, otherwise the equality above could hold for a run
  // that ignores --seed.
  EXPECT_NE(recordsByPoint(dir.read("steadystate/data_a.csv"), true),
            recordsByPoint(dir.read("steadystate/data_c.csv"), true));
  auto seedsOf = [&dir](const char* name) {
    std::set<std::string> seeds;
    const auto seedLines = lines(dir.read(name));
    // Column 4 is the seed. The set merges equal seeds, so a size of 6 means that all six points
    // have different ones.
    for (std::size_t k = 1; k < seedLines.size(); ++k) seeds.insert(fields(seedLines[k])[4]);
    return seeds;
  };
  EXPECT_EQ(seedsOf("steadystate/seeds_a.csv").size(), 6u);  // no two points share a stream
  EXPECT_EQ(seedsOf("steadystate/seeds_a.csv"), seedsOf("steadystate/seeds_b.csv"));
  // Both options set the seeds, so giving them together is refused.
  const ProgramRun both = dir.run("0\\n7\\n", "--seed 1 --seeds-from steadystate/seeds_a.csv");
  EXPECT_EQ(both.status, 1);
}

}  // namespace
