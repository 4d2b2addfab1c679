/*
 * Follows a measurement from the settings of a grid point to the written records. defaultPoint
 * obtains a grid from askGrid and turns an index into settings with derivePoint; configureModel
 * then gives a model its essential genes and strengths. measurePoint runs the generations and
 * returns sums, which dataRecord and statBlock turn into text. The remaining tests cover the
 * headers, failed writes in varntraits, and the order in which costliestFirst starts the points of
 * a sweep.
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
#include "sweep.hpp"
#include "varntraits.hpp"

namespace {

// Point i of the default grid, or of the grid with the single g = g_m.
PointSettings defaultPoint(int i, int fit_type = 0, double frac_ess = 0.0, int g_m = 0) {
  // askGrid reads g_m as if it had been typed: 0 keeps the default grid, while 7 asks for the
  // single g = 7.
  std::istringstream in(std::to_string(g_m) + "\n");
  std::ostringstream err;
  const ParameterGrid grid = askGrid(ExperimentOptions(), in, err);
  LandscapeAnswers answers;
  answers.fit_type = fit_type;
  answers.frac_ess = frac_ess;
  return derivePoint(i, ModelConstants(), answers, grid);
}

TEST(PointDerivation, DefaultGridAndSchedule) {
  // Five values of c belong to each g, so index 12 is g number 12 / 5 = 2, which is 64, and c
  // number 12 % 5 = 2, which is 20. Index -1 is the reference point with g = 1 and c = 0. The
  // expected n_measure is 512000 / g but not below 2000: 512000 / 64 = 8000, whereas 512000 / 4096
  // = 125 becomes 2000.
  struct Case {
    int i;
    double g, c;
    unsigned n_measure;
  } cases[] = {{-1, 1, 0, 512000}, {0, 4, 2000, 128000}, {4, 4, 0.2, 128000},  {5, 16, 2000, 32000},
               {12, 64, 20, 8000}, {17, 256, 20, 2000},  {29, 4096, 0.2, 2000}};
  for (const Case& c : cases) {
    const PointSettings p = defaultPoint(c.i);
    EXPECT_EQ(p.g, c.g) << c.i;
    // Exactly the literal values: --c-list 2000,200,20,2,0.2 must run the default sweep.
    EXPECT_EQ(p.c, c.c) << c.i;
    EXPECT_EQ(p.n_measure, c.n_measure) << c.i;
    EXPECT_EQ(p.t_interval, 400u);
    EXPECT_EQ(p.t_intro, 4000u);
    EXPECT_EQ(p.w, 0.0);
    EXPECT_EQ(p.g_ess, 0);
  }
  const PointSettings seven = defaultPoint(2, 0, 0.0, 7);
  EXPECT_EQ(seven.g, 7.0);
  EXPECT_EQ(seven.n_measure, 73143u);  // 512000 / 7 rounded to nearest
}

// The fraction of g is cut off, not rounded: 0.1 * 16 = 1.6 gives 1 and 0.1 * 4096 = 409.6 gives
// 409. Fit type 15 has one essential gene at the points tried, even with fraction 0.
TEST(PointDerivation, EssentialGenesPerPoint) {
  EXPECT_EQ(defaultPoint(-1, 13, 0.1).g_ess, 0);
  EXPECT_EQ(defaultPoint(0, 13, 0.1).g_ess, 0);
  EXPECT_EQ(defaultPoint(5, 13, 0.1).g_ess, 1);
  EXPECT_EQ(defaultPoint(10, 13, 0.1).g_ess, 6);
  EXPECT_EQ(defaultPoint(29, 13, 0.1).g_ess, 409);
  for (int i : {-1, 0, 29}) EXPECT_EQ(defaultPoint(i, 15, 0.0).g_ess, 1);
}

// The model has one trait more than g, and two more for fit type 15, so g = 4 gives 5 or 6. Trait
// 0 has no selection. With strength 20 and N = 1000 an ordinary trait gets 20 / 1000 = 0.02 and an
// essential one ten times that, 0.2.
TEST(MeasurementSetUp, TraitsEssentialGenesAndTheirStrengths) {
  struct Case {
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
    for (int k = 1; k < G; ++k)
      EXPECT_EQ(model.getSelection(k), k <= c.g_ess ? 10.0 * 20.0 / 1000 : 20.0 / 1000);
    // The rate passed in is -1, but fit type 0 ends up with 0.
    EXPECT_EQ(model.getDuplicationRate(), c.fit_type == 0 ? 0.0 : -1.0);
    EXPECT_EQ(model.getduplicationEdge(), 70.0);
  }
}

// Splits at tabs only, so a line end stays in the last field. A tab at the very end adds no empty
// field.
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
  const PointSums s = measurePoint(run, 42, err);
  EXPECT_EQ(err.str(),
            "done with t_intro gen. Now measuring 5 times with evolution intervals of 10 "
            "generations... \n");
  // Three leading fields, g, c and g_ess, come before the data columns. That puts NoBene at index
  // 15, with MeanSb and SbSq at 16 and 17; with a count of 0 both of these print as NaN.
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
  // One line per trait, two in this run, each led by g, c, g_ess and the trait index.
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
  PointSums a = measurePoint(run, 7, err), b = measurePoint(run, 7, err),
            other = measurePoint(run, 8, err);
  // The CPU time differs between equal runs, so it is cleared before the records are compared.
  a.CPUTimeSec = b.CPUTimeSec = other.CPUTimeSec = 0.0;
  EXPECT_EQ(dataRecord(3, 20, 0, a) + statBlock(3, 20, 0, a),
            dataRecord(3, 20, 0, b) + statBlock(3, 20, 0, b));
  EXPECT_NE(statBlock(3, 20, 0, a), statBlock(3, 20, 0, other));
}

TEST(ResultRecords, HeadersComeFromTheColumnTables) {
  EXPECT_EQ(dataHeader("g", "c"),
            "g\tc\tg_ess\tCovF1F2\tCovG1G2\tFtot\tFtotVar\tFtotDiv\tFtotDivVar\tPhi\tPhiVar\t"
            "PhiSel\tPhiSelVar\tPhiMut\tPhiMutVar\tNoBene\tMeanSb\tSbSq\tDuplicationRate\t"
            "CPUTimeSec\n");
  EXPECT_EQ(statHeader("g", "c"),
            "g\tc\tg_ess\ti\tc_i\tGamma\tGammaVar\tDelta\tDeltaVar\tF\tFVar\tFDiv\tFDivVar\t"
            "Distance\tDistanceSq\tDLambdaSq\tinactive_frac\n");
}

// A short run of the single-call form writing to the given files (/dev/full refuses every
// write).
void runPointInto(const char* dataPath, const char* statPath, bool header) {
  std::ofstream dataOut(dataPath), statOut(statPath);
  // This is a global. The function runs inside EXPECT_EXIT, so the assignment happens in the child
  // process and the parent keeps its own value.
  printOutHeader = header;
  varntraits(dataOut, statOut, 5, 2, 5, 2, 100, 100, 0.025, 0.0, 2.0, 0.0, 70.0, 0.0, 25.0, 0, 0,
             70.0, 0, 0.0, 2.0, "g", 2.0, "c");
}

TEST(MeasurementRunDeathTest, AFailedWriteEndsTheRun) {
  // An ofstream buffers, so a refused write may show only when the buffer is flushed. The other
  // stream goes to /dev/null, which accepts everything, so the message must name the file that
  // failed.
  EXPECT_EXIT(runPointInto("/dev/full", "/dev/null", true), testing::ExitedWithCode(1),
              "Error in varntraits: writing the data file failed");
  EXPECT_EXIT(runPointInto("/dev/null", "/dev/full", false), testing::ExitedWithCode(1),
              "Error in varntraits: writing the stat file failed");
}

}  // namespace

namespace {

// The g = 4096 points once started last, after every cheap point, and set the sweep's length.
TEST(SweepOrder, CostliestPointsStartFirstAndTiesKeepTheIndexOrder) {
  SweepSetup setup;
  std::istringstream in("0\n");
  std::ostringstream err;
  setup.grid = askGrid(ExperimentOptions(), in, err);
  for (int i = -1; i < setup.grid.n_param; ++i) setup.points.push_back(i);
  const std::vector<int> order = costliestFirst(setup);
  ASSERT_EQ(order.size(), 31u);
  // The reference point comes first, then the five points with g = 4096, indices 25 to 29, in
  // index order.
  EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 6),
            (std::vector<int>{-1, 25, 26, 27, 28, 29}));
  // Sorted again, the order must equal the ascending list of points, which shows that none was
  // lost or doubled.
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, setup.points);
}

}  // namespace
