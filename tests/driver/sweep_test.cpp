#include "sweep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "dialog.hpp"

namespace {

// Point i of the default grid, or of the grid with the single g = g_m.
PointSettings defaultPoint(int i, int fit_type = 0, double frac_ess = 0.0, int g_m = 0) {
  std::istringstream in(std::to_string(g_m) + "\n");
  std::ostringstream err;
  const ParameterGrid grid = askGrid(ExperimentOptions(), in, err);
  LandscapeAnswers answers;
  answers.fit_type = fit_type;
  answers.frac_ess = frac_ess;
  return derivePoint(i, ModelConstants(), answers, grid);
}

TEST(PointDerivation, DefaultGridAndSchedule) {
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

// A schedule given outright holds for every point, quick look or not; what is not given keeps
// its formula.
TEST(PointDerivation, ScheduleGivenOutright) {
  std::istringstream in("0\n");
  std::ostringstream err;
  const ParameterGrid grid = askGrid(ExperimentOptions(), in, err);
  struct Case {
    Schedule schedule;
    unsigned long t_intro, t_interval, n_measure;  // of point 17 (g = 256)
  } cases[] = {
      {Schedule{1, 1, 1, 400000ul, {}, {}, false, 0.0, {}, 0}, 400000, 400, 2000},
      {Schedule{1, 1, 1, {}, 10ul, 50ul, true, 0.0, {}, 0}, 4000, 10, 50},
      {Schedule{100, 100, 1000, 0ul, {}, {}, false, 0.0, {}, 0}, 0, 4, 2},
      {Schedule{100, 100, 1000, {}, 400ul, 2000ul, false, 0.0, {}, 0}, 40, 400, 2000},
  };
  for (const Case& c : cases) {
    const PointSettings p = derivePoint(17, ModelConstants(), LandscapeAnswers(), grid, c.schedule);
    EXPECT_EQ(p.t_intro, c.t_intro);
    EXPECT_EQ(p.t_interval, c.t_interval);
    EXPECT_EQ(p.n_measure, c.n_measure);
    EXPECT_EQ(p.settle, c.schedule.settle);
  }
}

TEST(PointDerivation, EssentialGenesPerPoint) {
  EXPECT_EQ(defaultPoint(-1, 13, 0.1).g_ess, 0);
  EXPECT_EQ(defaultPoint(0, 13, 0.1).g_ess, 0);
  EXPECT_EQ(defaultPoint(5, 13, 0.1).g_ess, 1);
  EXPECT_EQ(defaultPoint(10, 13, 0.1).g_ess, 6);
  EXPECT_EQ(defaultPoint(29, 13, 0.1).g_ess, 409);
  for (int i : {-1, 0, 29}) EXPECT_EQ(defaultPoint(i, 15, 0.0).g_ess, 1);
}

// The g = 4096 points once started last, after every cheap point, and set the sweep's length.
TEST(SweepOrder, CostliestPointsStartFirstAndTiesKeepTheIndexOrder) {
  SweepSetup setup;
  std::istringstream in("0\n");
  std::ostringstream err;
  setup.grid = askGrid(ExperimentOptions(), in, err);
  for (int i = -1; i < setup.grid.n_param; ++i) setup.points.push_back(i);
  const std::vector<int> order = costliestFirst(setup);
  ASSERT_EQ(order.size(), 31u);
  EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 6),
            (std::vector<int>{-1, 25, 26, 27, 28, 29}));
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, setup.points);
}

}  // namespace