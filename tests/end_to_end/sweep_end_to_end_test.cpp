// The whole program through the test-sized binary (a shortened schedule per point), with the
// answers piped in and a temporary working directory.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "program_runner.hpp"
#include "result_records.hpp"

namespace {

// The header lines without their line ends, from the column tables.
const std::string kDataHeader = dataHeader("g", "c").substr(0, dataHeader("g", "c").size() - 1);
const std::string kStatHeader = statHeader("g", "c").substr(0, statHeader("g", "c").size() - 1);
// A data row starts with three key fields, g, c and one more, before the measured columns; a stat
// row has a fourth, the trait index, which is read below as field 3.
const std::size_t kDataFields = 3 + dataColumns().size();
const std::size_t kStatFields = 4 + statColumns().size();

// Checks the data and stat files of a finished sweep: layouts, one record per point, and every
// point's stat block whole and in trait order.
void expectCompleteSweep(const WorkDir& dir, const std::string& tail, std::size_t points,
                         int extraTraits) {
  // A failed ASSERT leaves only this helper, so the calling test carries on with its own checks.
  const auto data = lines(dir.read("steadystate/data_" + tail));
  ASSERT_EQ(data.size(), points + 1);
  EXPECT_EQ(data[0], kDataHeader);
  std::map<std::string, int> traitsPerPoint;
  for (std::size_t k = 1; k < data.size(); ++k) {
    const auto f = fields(data[k]);
    ASSERT_EQ(f.size(), kDataFields) << data[k];
    // The trait count is g + 1 plus any extra: g = 7 gives 8 stat rows, and g = 4 with one extra
    // gives 6. Points are keyed by their text, such as "7/0.2", so a repeated point would collapse
    // and fail the size check below.
    traitsPerPoint[f[0] + "/" + f[1]] = std::stoi(f[0]) + 1 + extraTraits;
    if (f[0] == "1" && f[1] == "0") {
      EXPECT_EQ(f[3], "0");
      EXPECT_EQ(f[4], "0");
    }
  }
  EXPECT_EQ(traitsPerPoint.size(), points);
  EXPECT_EQ(traitsPerPoint.count("1/0"), 1u);

  const auto stat = lines(dir.read("steadystate/stat_" + tail));
  ASSERT_FALSE(stat.empty());
  EXPECT_EQ(stat[0], kStatHeader);
  std::size_t expectedRows = 0;
  // With g = 7 the reference point gives 2 rows and the other five give 8 each: 42 rows, 43 lines
  // with the header.
  for (const auto& p : traitsPerPoint) expectedRows += p.second;
  ASSERT_EQ(stat.size(), expectedRows + 1);
  std::size_t row = 1;
  // Blocks may come in any point order, but each must be contiguous. The inner loop advances the
  // row, and it cannot run past the end because the block lengths add up to the row count asserted
  // above.
  while (row < stat.size()) {
    const auto first = fields(stat[row]);
    ASSERT_EQ(first.size(), kStatFields);
    const std::string point = first[0] + "/" + first[1];
    ASSERT_EQ(traitsPerPoint.count(point), 1u) << point;
    for (int t = 0; t < traitsPerPoint[point]; ++t, ++row) {
      const auto f = fields(stat[row]);
      ASSERT_EQ(f[0] + "/" + f[1], point) << "row " << row;
      ASSERT_EQ(f[3], std::to_string(t)) << "row " << row;
    }
    // Once erased, a second block of the same point fails the count check above.
    traitsPerPoint.erase(point);
  }
}

TEST(SweepEndToEnd, FixedNumberOfTraitsWritesSixPointsInIndexOrderOnOneThread) {
  WorkDir dir;
  // The answers are the fitness type, then the number of traits.
  const ProgramRun run = dir.run("0\\n7\\n", "-f x.csv", 1);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1\t0\t0\t0\t0\t0\t");
  // Guards the subtraction below, which would wrap around on a shorter text; the closing message
  // is 8 characters long.
  ASSERT_GE(run.err.size(), 8u);
  EXPECT_EQ(run.err.substr(run.err.size() - 8), "\n Fine.\n");
  EXPECT_NE(run.err.find("No of parameters: 5\tn_c = 5\t n_g = 1\n"), std::string::npos);
  expectCompleteSweep(dir, "x.csv", 6, 0);
  EXPECT_EQ(dir.read("steadystate/info_x.csv"),
            "N \tL \tmu \trho \tVarEstar \tEstarBar \tduplicationEdge \tv \tEffectDist\t fit_type "
            "\t fracEss\n1000\t100\t0.025\t0\t25\t70\t70\t0\t0\t0\t0\n");
  // Each search starts at the previous match, so the messages must appear in index order. After a
  // miss the position is npos and the later searches fail too.
  std::size_t at = 0;
  for (int m = 0; m <= 5; ++m) {
    at = run.err.find("Measure " + std::to_string(m) + " me = 0: \t g = " + (m ? "7" : "1"), at);
    EXPECT_NE(at, std::string::npos) << m;
  }
  const auto data = lines(dir.read("steadystate/data_x.csv"));
  EXPECT_EQ(fields(data[1])[1], "0");  // the reference point finishes first
  EXPECT_EQ(fields(data[6])[1], "0.2");
}

TEST(SweepEndToEnd, DefaultGridRunsEveryPointUnderSeveralThreads) {
  WorkDir dir;
  const ProgramRun run = dir.run("0\\n0\\n", "", 4);
  EXPECT_EQ(run.status, 0) << run.err;
  // Without -f the tail is just ".csv". The 31 points are the reference point and 30 others.
  expectCompleteSweep(dir, ".csv", 31, 0);
  std::string digits = "1\t";
  for (int k = 0; k < 30; ++k) digits += "0\t";
  EXPECT_EQ(run.out, digits);
}

TEST(SweepEndToEnd, StepLandscapeCarriesOneMoreTrait) {
  WorkDir dir;
  // Fitness type 15 takes one more answer before the number of traits, here 4.
  const ProgramRun run = dir.run("15\\n-1\\n4\\n", "-F step.csv", 3);
  EXPECT_EQ(run.status, 0) << run.err;
  expectCompleteSweep(dir, "step.csv", 6, 1);
  const auto data = lines(dir.read("steadystate/data_step.csv"));
  for (std::size_t k = 1; k < data.size(); ++k) EXPECT_EQ(fields(data[k])[2], "1");
}

TEST(SweepEndToEnd, ASecondRunWithTheSameTailTruncatesEveryFile) {
  WorkDir dir;
  ASSERT_EQ(dir.run("0\\n7\\n", "-f same").status, 0);
  // The second answer, 0, declines to overwrite; the six records and the header must survive.
  const ProgramRun refused = dir.run("0\\n0\\n7\\n", "-f same");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(lines(dir.read("steadystate/data_same")).size(), 7u);  // untouched

  // A different fitness type, 5, lets the info file show that it was rewritten.
  const ProgramRun again = dir.run("5\\n1\\n7\\n", "-f same");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("already exists. Overwrite? (1=yes or 0=no)\toverwritten.\n"),
            std::string::npos);
  expectCompleteSweep(dir, "same", 6, 0);
  EXPECT_NE(dir.read("steadystate/info_same").find("\t5\t0\n"), std::string::npos);
}

TEST(SweepEndToEnd, SetUpErrorsEndBeforeAnyFileIsWritten) {
  // The false argument leaves out the output directory, and the program must not create it itself.
  WorkDir noOutputDir(false);
  const ProgramRun missing = noOutputDir.run("0\\n7\\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out,
            "Error: Directory ./steadystate does not exists. Or sth. else occured with the "
            "directory (permissions etc.)\n");
  EXPECT_NE(
      missing.err.find("filename: steadystate/data_.csv\t info file: steadystate/info_.csv\n"),
      std::string::npos);
  EXPECT_FALSE(noOutputDir.exists("steadystate"));

  WorkDir dir;
  // Here -f is the last argument and has no value, so the run ends before the file names are
  // reported.
  const ProgramRun trailing = dir.run("0\\n7\\n", "-f");
  EXPECT_EQ(trailing.status, 1);
  EXPECT_NE(trailing.err.find("Error in filehandler: No filename given\n"), std::string::npos);
  EXPECT_EQ(trailing.err.find("filename: "), std::string::npos);

  const ProgramRun notANumber = dir.run("quadratic\\n");
  EXPECT_EQ(notANumber.status, 1);
  EXPECT_NE(notANumber.err.find("Error in main(): could not read fit_type"), std::string::npos);
  EXPECT_FALSE(dir.exists("steadystate/data_.csv"));
}

}  // namespace
