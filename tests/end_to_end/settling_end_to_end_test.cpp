// Settling and honest errors through the real program: the schedule options, the settling
// verdict of every point, --settle, the standard-error files and --series.
//
// The populations here are small (N = 50) so that a relaxation time of the neutral trait,
// N / mu = 2000 generations, costs little: a burn-in of ten relaxation times (20000
// generations) leaves a settled population, a burn-in of none one far from settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

const std::string kSmall = "--N 50 --fit-type 0 --g 0 --interval 20 --measurements 2000";

nlohmann::json runRecord(const WorkDir& dir, const std::string& tail) {
  return nlohmann::json::parse(dir.read("steadystate/run_" + tail + ".json"));
}

// The records of a file without its header.
std::vector<std::vector<std::string>> rows(const WorkDir& dir, const std::string& name) {
  std::vector<std::vector<std::string>> out;
  const std::vector<std::string> all = lines(dir.read("steadystate/" + name));
  for (std::size_t k = 1; k < all.size(); ++k) out.push_back(fields(all[k]));
  return out;
}

// A point that started settled is flagged in well under 1 % of cases: 400 points, each a
// population after ten relaxation times of its slowest series, the neutral trait.
TEST(SettlingRuns, SettledPopulationsAreRarelyFlagged) {
  WorkDir dir;
  std::string cList;
  for (int c = 1; c <= 100; ++c) cList += (c > 1 ? "," : "") + std::to_string(c);
  const ProgramRun run =
      dir.run("",
              "-f calm.csv --seed 3 --burn-in 20000 --points 0-399 --g-list 1,2,4,8 " +
                  std::string("--c-list ") + cList + " " + kSmall,
              4);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json record = runRecord(dir, "calm.csv");
  ASSERT_EQ(record["points"].size(), 400u);
  int flagged = 0;
  for (const nlohmann::json& p : record["points"])
    if (!p["settling"]["settled"].get<bool>()) ++flagged;
  RecordProperty("flagged_of_400", flagged);
  EXPECT_LE(flagged, 3) << "more than 1 % of settled points flagged";
}

// The founding population (every trait at L) measured at once is flagged, for its selected
// traits and log-fitness; after ten relaxation times it is not; --settle finds its way there
// and measures what the long burn-in measures.
TEST(SettlingRuns, TheFoundingTransientIsFoundAndSettleOutrunsIt) {
  WorkDir dir;
  const std::string point = " --seed 11 --points 0 --g-list 16 --c-list 10 " + kSmall;
  const ProgramRun rawRun = dir.run("", "-f raw.csv --burn-in 0" + point);
  ASSERT_EQ(rawRun.status, 0);
  ASSERT_EQ(dir.run("", "-f long.csv --burn-in 20000" + point).status, 0);
  const ProgramRun settled = dir.run("", "-f settle.csv --burn-in 0 --settle" + point);
  ASSERT_EQ(settled.status, 0) << settled.err;

  const nlohmann::json raw = runRecord(dir, "raw.csv")["points"][0]["settling"];
  EXPECT_FALSE(raw["settled"].get<bool>());
  EXPECT_GT(raw["k"].get<int>(), 0);
  const auto unsettled = raw["unsettled_series"].get<std::vector<std::string>>();
  for (const char* series : {"log_fitness", "selected_trait_mean"})
    EXPECT_NE(std::find(unsettled.begin(), unsettled.end(), series), unsettled.end()) << series;
  const std::string& warning = rawRun.err;
  EXPECT_NE(warning.find("Warning: point 0 (g = 16, c = 10) was still settling during its first "),
            std::string::npos);
  EXPECT_NE(warning.find(" of 2000 measurements ("), std::string::npos);
  EXPECT_NE(warning.find("Rerun it with --settle or a longer --burn-in."), std::string::npos);

  EXPECT_TRUE(runRecord(dir, "long.csv")["points"][0]["settling"]["settled"].get<bool>());
  const nlohmann::json settle = runRecord(dir, "settle.csv")["points"][0];
  EXPECT_TRUE(settle["settling"]["settled"].get<bool>());
  EXPECT_GT(settle["settle_generations"].get<long>(), 0);
  EXPECT_FALSE(settle["settle_limit_reached"].get<bool>());

  // Ftot (column 6) of the settled run within five combined standard errors of the long run's.
  const double ftotLong = std::stod(rows(dir, "data_long.csv")[0][5]);
  const double ftotSettle = std::stod(rows(dir, "data_settle.csv")[0][5]);
  const double ftotRaw = std::stod(rows(dir, "data_raw.csv")[0][5]);
  const double se = std::hypot(std::stod(rows(dir, "dataSE_long.csv")[0][5]),
                               std::stod(rows(dir, "dataSE_settle.csv")[0][5]));
  EXPECT_LT(std::fabs(ftotSettle - ftotLong), 5 * se) << ftotSettle << " vs " << ftotLong;
  EXPECT_GT(std::fabs(ftotRaw - ftotLong), 5 * se) << "the transient should show";
}

// A point of fewer than 40 measurements is too short to test: it is recorded undecided (neither
// settled nor unsettled), gets no warning of its own, and the run says once how many such points
// it had, why, and what would give them a verdict.
TEST(SettlingRuns, PointsTooShortToTestAreUndecidedAndNotedOnce) {
  const std::string why =
      " points of this run are undecided: with fewer than 40 measurements a point's series are "
      "too short to test whether it had settled. For a verdict, run longer: ";
  struct Case {
    std::string tail, command, advice;
    bool someDecided;
  } cases[] = {
      // The quick sweep of the whole grid: from 2 to 512 measurements a point.
      {"quick.csv", WorkDir::program() + " -f quick.csv --seed 1 --fit-type 0 --g 0",
       "the default schedule instead of --quick, or --measurements 40 or more.\n", true},
      // A run shortened outright, on the default schedule otherwise.
      {"m30.csv",
       std::string(WFTRAITS_BIN) +
           " -f m30.csv --seed 2 --N 50 --fit-type 0 --g 0 --measurements 30 --points 0-3",
       "--measurements 40 or more.\n", false},
  };
  for (const Case& c : cases) {
    WorkDir dir;
    const ProgramRun run = dir.shell("OMP_NUM_THREADS=2 " + c.command + " > out.txt 2> err.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json points = runRecord(dir, c.tail)["points"];
    int undecided = 0, decided = 0;
    for (const nlohmann::json& p : points) {
      const nlohmann::json& s = p["settling"];
      const std::string point = "point " + std::to_string(p["i"].get<int>());
      if (p["n_measure"].get<int>() >= 40) {
        EXPECT_TRUE(s["decided"].get<bool>()) << c.tail << " " << point;
        ++decided;
        continue;
      }
      ++undecided;
      EXPECT_FALSE(s["settled"].get<bool>()) << c.tail << " " << point << ": not settled";
      EXPECT_FALSE(s["decided"].get<bool>()) << c.tail << " " << point;
      EXPECT_TRUE(s["unsettled_series"].empty()) << c.tail << " " << point << ": nor unsettled";
      EXPECT_EQ(run.err.find("Warning: " + point + " ("), std::string::npos) << c.tail;
    }
    EXPECT_GT(undecided, 0) << c.tail;
    EXPECT_EQ(decided > 0, c.someDecided) << c.tail;
    const std::string note = "Note: " + std::to_string(undecided) + " of the " +
                             std::to_string(points.size()) + why + c.advice;
    EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
    int said = 0;
    for (std::size_t at = 0; (at = run.err.find("undecided", at)) != std::string::npos; ++at)
      ++said;
    EXPECT_EQ(said, 1) << "one line for the run";
  }
}

// The schedule given outright reaches every point and the run record; the error files and the
// series file have the layouts of their kind.
TEST(SettlingRuns, ScheduleOptionsErrorFilesAndSeries) {
  WorkDir dir;
  const ProgramRun run = dir.run("",
                                 "-f s.csv --seed 2 --fit-type 0 --g 3 --burn-in 30 "
                                 "--interval 2 --measurements 50 --series --points -1,0-1");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json record = runRecord(dir, "s.csv");
  EXPECT_EQ(record["schedule"]["burn_in"], 30);
  EXPECT_EQ(record["schedule"]["interval"], 2);
  EXPECT_EQ(record["schedule"]["measurements"], 50);
  EXPECT_EQ(record["schedule"]["settle"], false);
  EXPECT_EQ(record["series"], true);
  EXPECT_NE(run.err.find("done with t_intro gen. Now measuring 50 times with evolution intervals "
                         "of 2 generations"),
            std::string::npos);
  EXPECT_EQ(run.err.find("undecided"), std::string::npos) << "50 measurements are tested";

  // Same header and keys, row for row, as the data and stat files.
  for (const char* kind : {"data", "stat"}) {
    const std::string values = dir.read(std::string("steadystate/") + kind + "_s.csv");
    const std::string errors = dir.read(std::string("steadystate/") + kind + "SE_s.csv");
    EXPECT_EQ(lines(values)[0], lines(errors)[0]) << kind;
    const auto v = rows(dir, std::string(kind) + "_s.csv");
    const auto e = rows(dir, std::string(kind) + "SE_s.csv");
    ASSERT_EQ(v.size(), e.size()) << kind;
    const std::size_t keys = std::string(kind) == "data" ? 3 : 5;  // ..., i and c_i in stat
    for (std::size_t r = 0; r < v.size(); ++r) {
      ASSERT_EQ(v[r].size(), e[r].size());
      for (std::size_t k = 0; k < keys; ++k) EXPECT_EQ(v[r][k], e[r][k]) << kind << " row " << r;
    }
  }
  // A plain average of a series that varies has a positive error.
  const auto dataErrors = rows(dir, "dataSE_s.csv");
  for (const auto& row : dataErrors)
    if (row[0] == "3") {
      EXPECT_GT(std::stod(row[5]), 0.0) << "Ftot";
    }

  // One series line per measurement, points in blocks; the generations count from founding.
  const std::vector<std::string> series = lines(dir.read("steadystate/series_s.csv"));
  ASSERT_EQ(series.size(), 1u + 3u * 50u);
  EXPECT_EQ(series[0].rfind("point\tm\tgeneration\tFtot\t", 0), 0u);
  int previousPoint = -2, blocks = 0;
  for (std::size_t k = 1; k < series.size(); ++k) {
    const auto f = fields(series[k]);
    const int point = std::stoi(f[0]);
    if (point != previousPoint) ++blocks;
    previousPoint = point;
    EXPECT_EQ(std::stol(f[2]), 30 + 2 * (std::stol(f[1]) + 1)) << series[k];
  }
  EXPECT_EQ(blocks, 3);
}

// The neutral trait's mean has an exact expectation: mutation alone moves it, from L towards
// L / 2 with the time constant N / mu, so that E[Gamma0] = L / 2 + L / 2 mean_m exp(-t_m mu / N)
// over the generations t_m of its measurements. 40 populations of N = 20 after ten time
// constants, each measured 2000 times a hundredth of one apart: batches of 100 measurements,
// half an integrated autocorrelation time, whose batch means alone gave an rms z of 1.8 here.
TEST(SettlingRuns, TheNeutralTraitsErrorCoversItsExactExpectation) {
  WorkDir dir;
  std::string cList;
  for (int c = 1; c <= 40; ++c) cList += (c > 1 ? "," : "") + std::to_string(c);
  const ProgramRun run = dir.run("",
                                 "-f neutral.csv --seed 4 --N 20 --fit-type 0 --g 0 --g-list 16 "
                                 "--points 0-39 --burn-in 8000 --interval 8 --measurements 2000 "
                                 "--c-list " +
                                     cList,
                                 4);
  ASSERT_EQ(run.status, 0) << run.err;
  const double tau = 20 / 0.025;
  double expected = 0.0;
  for (int m = 0; m < 2000; ++m) expected += std::exp(-(8000.0 + 8.0 * (m + 1)) / tau) / 2000;
  expected = 50.0 + 50.0 * expected;
  const auto means = rows(dir, "stat_neutral.csv"), errors = rows(dir, "statSE_neutral.csv");
  ASSERT_EQ(means.size(), errors.size());
  double z2 = 0.0;
  int points = 0;
  for (std::size_t r = 0; r < means.size(); ++r)
    if (means[r][3] == "0") {  // trait 0; column 5 is Gamma
      const double z = (std::stod(means[r][5]) - expected) / std::stod(errors[r][5]);
      z2 += z * z;
      ++points;
    }
  ASSERT_EQ(points, 40);
  const double rms = std::sqrt(z2 / points);
  RecordProperty("rms_z", std::to_string(rms));
  EXPECT_GT(rms, 0.7);
  EXPECT_LT(rms, 1.4);
}

}  // namespace
