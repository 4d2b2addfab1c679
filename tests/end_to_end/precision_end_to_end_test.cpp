// --precision through the real program: a point measured until its key columns reach the target,
// one stopped by its cap, the target held to the error files, and the options' refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

// g = 64 at N = 200 and c = 200, its schedule as without --quick: intervals of 80 generations
// and 8000 measurements (the default cap's tenfold); DistanceSelected's relative error is
// several times 0.01 at the first check (200 measurements).
const std::string kPoint =
    "--seed 4 --fit-type 0 --g 0 --g-list 64 --c-list 200 --points 0 --N 200 --burn-in 800 "
    "--interval 80 --measurements 8000 --precision 0.01";

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

// A data column of the point's record (line 1 of the file), by the header's name.
double dataValue(const WorkDir& dir, const std::string& file, const std::string& column) {
  const std::vector<std::string> rows = lines(dir.read("steadystate/" + file));
  const std::vector<std::string> names = fields(rows.at(0)), values = fields(rows.at(1));
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] == column) return std::stod(values.at(k));
  ADD_FAILURE() << column;
  return 0.0;
}

}  // namespace

TEST(Precision, APointIsMeasuredUntilItsKeyColumnsReachTheTarget) {
  WorkDir dir;
  const ProgramRun run = dir.run("", "-f p.csv " + kPoint);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json record = nlohmann::json::parse(dir.read("steadystate/run_p.csv.json"));
  EXPECT_EQ(record["schedule"]["precision"],
            nlohmann::json({{"target", 0.01},
                            {"max_generations", nullptr},
                            {"columns", {"Ftot", "DistanceSelected"}}}));
  const nlohmann::json& point = record["points"][0];
  const nlohmann::json& precision = point["precision"];
  EXPECT_TRUE(precision["reached"]) << precision.dump(1);
  EXPECT_FALSE(precision["limit_reached"]);
  const unsigned long M = precision["measurements"];
  EXPECT_GT(M, 200u) << "the target takes more than the first check";
  EXPECT_EQ(M % 200, 0u);
  EXPECT_EQ(precision["batch_length"], M / 20);
  EXPECT_EQ(precision["generations"], M * 80);
  EXPECT_EQ(precision["max_generations"], 10 * 8000 * 80);  // ten times the fixed schedule
  EXPECT_EQ(point["n_measure"], M);
  EXPECT_EQ(point["settling"]["measurements"], M);
  for (const char* column : {"Ftot", "DistanceSelected"}) {
    EXPECT_LE(precision["columns"][column]["relative_error"], 0.01) << column;
    EXPECT_TRUE(precision["columns"][column]["batches_long_enough"]) << column;
  }
  // The error file's Ftot is within the target too.
  EXPECT_LE(
      dataValue(dir, "dataSE_p.csv", "Ftot") / std::fabs(dataValue(dir, "data_p.csv", "Ftot")),
      0.01);
  EXPECT_NE(run.err.find("Now measuring until a relative error of 0.01"), std::string::npos);
  EXPECT_EQ(run.err.find("reached its cap"), std::string::npos);
}

// Settled first, then a cap that holds the first check alone: the record and a warning say so.
TEST(Precision, ACapTooShortIsSaidToBeReached) {
  WorkDir dir;
  const ProgramRun run = dir.run("", "-f cap.csv --settle --max-generations 31999 " + kPoint);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json point =
      nlohmann::json::parse(dir.read("steadystate/run_cap.csv.json"))["points"][0];
  const nlohmann::json& precision = point["precision"];
  EXPECT_FALSE(precision["reached"]);
  EXPECT_TRUE(precision["limit_reached"]);
  EXPECT_EQ(precision["measurements"], 200);  // 400 measurements would take 32000 generations
  EXPECT_EQ(precision["max_generations"], 31999);
  EXPECT_GT(point["settle_generations"], 0);
  EXPECT_GT(precision["columns"]["DistanceSelected"]["relative_error"], 0.01);
  EXPECT_NE(run.err.find("Warning: point 0 (g = 64, c = 200) reached its cap of 31999 "
                         "generations of measurements (200 measurements) before its relative "
                         "errors reached 0.01"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(lines(dir.read("steadystate/data_cap.csv")).size(), 2u);
}

// A point under --precision killed before, at and after a doubling of its batches and resumed
// from its checkpoints writes the records of the uninterrupted run, its record's precision too.
TEST(Precision, KilledAndResumedPointsMeasureAsTheWholeRun) {
  WorkDir dir;
  // One point of g = 3 measured at checks of 200, 400 and 800 measurements, its 10 steps of
  // burn-in first: one checkpoint after every step.
  const std::string small =
      "--seed 2 --fit-type 0 --g 0 --g-list 3 --c-list 20 --points 0 --N 60 --mu 0.5 "
      "--burn-in 40 --interval 4 --precision 1e-9 --max-generations 3200 --series";
  ASSERT_EQ(dir.run("", "-f whole.csv " + small).status, 0);
  const auto precisionOf = [&](const std::string& tail) {
    return nlohmann::json::parse(
        dir.read("steadystate/run_" + tail + ".json"))["points"][0]["precision"];
  };
  EXPECT_EQ(precisionOf("whole.csv")["measurements"], 800);
  int n = 0;
  for (const std::vector<std::string>& faults : {std::vector<std::string>{"kill-after:210"},
                                                 {"kill-after:211", "kill-after:300"},
                                                 {"kill-after:412"},
                                                 {"kill-after:5", "kill-after:700"}}) {
    const std::string tail = "cut" + std::to_string(n++) + ".csv";
    bool first = true;
    for (const std::string& fault : faults) {
      const ProgramRun killed = dir.shell(
          "WFTRAITS_CHECKPOINT_FAULT=" + fault + " " + WorkDir::faultProgram() + " -f " + tail +
          " " + small + " --checkpoint 0" + (first ? "" : " --resume") + " > out.txt 2> err.txt");
      EXPECT_NE(killed.status, 0) << fault;
      first = false;
    }
    const ProgramRun resumed = dir.run("", "-f " + tail + " " + small + " --resume");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("continues from its checkpoint"), std::string::npos);
    for (const char* kind : {"data", "stat", "dataSE", "statSE", "series"})
      EXPECT_EQ(sortedRecords(dir, kind, tail), sortedRecords(dir, kind, "whole.csv"))
          << kind << " after " << faults.back();
    EXPECT_EQ(precisionOf(tail), precisionOf("whole.csv")) << faults.back();
  }
}

TEST(Precision, BadOptionsAreRefusedBeforeAnyQuestion) {
  WorkDir dir;
  struct Case {
    std::string args, message;
  } cases[] = {
      {"--precision 0", "--precision 0 is not a relative standard error above 0 and at most 1"},
      {"--precision 2", "--precision 2 is not a relative standard error"},
      {"--precision x", "--precision 'x' is not a number"},
      {"--max-generations 100", "--max-generations applies only with --precision"},
      {"--precision-columns Ftot", "--precision-columns applies only with --precision"},
      {"--precision 0.1 --max-generations 799",
       "--max-generations 799 is not a whole number of generations from 800 (the first "
       "check's 200 measurements 4 generations apart)"},
      {"--precision 0.1 --precision-columns Ftot,MeanSb",
       "--precision-columns: 'MeanSb' is not a column whose precision can be asked for"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = dir.run("", c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_NE(run.err.find("Error in main(): " + c.message), std::string::npos)
        << c.args << ": " << run.err;
    EXPECT_EQ(run.err.find("Select type"), std::string::npos) << c.args;
  }
}
