/*
 * Runs the measuring code from model set-up to written records. The first test checks how fit type
 * and gene counts configure a model. The next two carry a short run through measurePoint and turn
 * its sums into a data record and a stat block, checking layout and dependence on the seed. The
 * last drives the single-call form into files that refuse writes, in child processes because a
 * failure ends the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "WrightFisherTraitsHap.hpp"
#include "dialog.hpp"
#include "measure_point.hpp"
#include "sweep.hpp"
#include "varntraits.hpp"

namespace {

TEST(MeasurementSetUp, TraitsEssentialGenesAndTheirStrengths) {
  struct Case {
    // G counts trait 0, which has no selection, on top of g: 16 gives 17. Fit type 15 adds one
    // more, so 4 gives 6.
    int g, fit_type, g_ess, G;
    std::vector<unsigned long> essential;
  } cases[] = {
      {4, 15, 1, 6, {1}}, {16, 13, 1, 17, {1}}, {4, 0, 0, 5, {}}, {8, 13, 3, 9, {1, 2, 3}}};
  for (const Case& c : cases) {
    const int G = modelTraitCount(c.g, c.fit_type);
    EXPECT_EQ(G, c.G);
    WrightFisherTraitsHap model(1000, G, 100, 0.025, 0.0, 20.0, 0.0, 70.0, 0.0, 25.0, 0, c.fit_type,
                                1);
    configureModel(model, c.fit_type, 20.0, 1000, 70.0, c.g_ess, -1.0);
    EXPECT_EQ(model.getEssentialGenes(), c.essential);
    EXPECT_EQ(model.getSelection(0), 0.0);
    // Traits 1 to g_ess get ten times the strength of the others, here 0.2 against 0.02.
    for (int k = 1; k < G; ++k)
      EXPECT_EQ(model.getSelection(k), k <= c.g_ess ? 10.0 * 20.0 / 1000 : 20.0 / 1000);
    EXPECT_EQ(model.getDuplicationRate(), c.fit_type == 0 ? 0.0 : -1.0);
    EXPECT_EQ(model.getduplicationEdge(), 70.0);
  }
}

// A tab at the very end yields no further empty field, and a final newline stays in the last
// field, so cut it off where that matters.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  std::string f;
  while (std::getline(s, f, '\t')) out.push_back(f);
  return out;
}

TEST(MeasurementRun, NeutralReferencePointHasNoBeneficialMutations) {
  PointRun run;
  run.t_intro = 50;
  run.n_measure = 5;
  run.t_interval = 10;
  std::ostringstream err;
  const PointSums s = measurePoint(run, 42, err).sums;
  EXPECT_EQ(err.str(),
            "done with t_intro gen. Now measuring 5 times with evolution intervals of 10 "
            "generations... \n");
  // Three key fields come first, so field i is data column i - 3; the NaN fields 16 and 17 are
  // columns 13 and 14.
  const auto f = fields(dataRecord(1.0, 0.0, 0, s));
  ASSERT_EQ(f.size(), 3 + dataColumns().size());
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(f[1], "0");
  EXPECT_EQ(f[3], "0");
  EXPECT_EQ(f[4], "0");
  EXPECT_EQ(f[15], "0");
  EXPECT_TRUE(std::isnan(std::stod(f[16])));
  EXPECT_TRUE(std::isnan(std::stod(f[17])));
  const std::string block = statBlock(1.0, 0.0, 0, s);
  // One line per trait, each with four key fields before its columns.
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 2);
  EXPECT_EQ(fields(block.substr(0, block.find('\n'))).size(), 4 + statColumns().size());
}

TEST(MeasurementRun, TheSameSeedGivesTheSameRecords) {
  PointRun run;
  run.t_intro = 20;
  run.n_measure = 4;
  run.t_interval = 5;
  run.g = 3;
  run.c = 20.0;
  std::ostringstream err;
  PointSums a = measurePoint(run, 7, err).sums, b = measurePoint(run, 7, err).sums,
            other = measurePoint(run, 8, err).sums;
  // CPU time differs between runs even with equal seeds, so it is levelled before the records are
  // compared as text.
  a.CPUTimeSec = b.CPUTimeSec = other.CPUTimeSec = 0.0;
  EXPECT_EQ(dataRecord(3, 20, 0, a) + statBlock(3, 20, 0, a),
            dataRecord(3, 20, 0, b) + statBlock(3, 20, 0, b));
  EXPECT_NE(statBlock(3, 20, 0, a), statBlock(3, 20, 0, other));
}

// A short run of the single-call form writing to the given files (/dev/full refuses every
// write).
void runPointInto(const char* dataPath, const char* statPath, bool header) {
  std::ofstream dataOut(dataPath), statOut(statPath);
  // This is a global; set in the death test's child, it does not carry over to other tests.
  printOutHeader = header;
  varntraits(dataOut, statOut, 5, 2, 5, 2, 100, 100, 0.025, 0.0, 2.0, 0.0, 70.0, 0.0, 25.0, 0, 0,
             70.0, 0, 0.0, 2.0, "g", 2.0, "c");
}

TEST(MeasurementRunDeathTest, AFailedWriteEndsTheRun) {
  // The other file is /dev/null, which accepts everything, so only the file under test can cause
  // the exit.
  EXPECT_EXIT(runPointInto("/dev/full", "/dev/null", true), testing::ExitedWithCode(1),
              "Error in varntraits: writing the data file failed");
  EXPECT_EXIT(runPointInto("/dev/null", "/dev/full", false), testing::ExitedWithCode(1),
              "Error in varntraits: writing the stat file failed");
}

}  // namespace
