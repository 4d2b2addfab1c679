// --replicates R through the real program: the records are the means of R populations that
// replay one by one as ordinary runs, the error files their between-replicate errors, and one
// replicate is the run without the option.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

// A result file's records by point (and trait), their values as numbers, the key columns
// (g, c, g_ess and for the stat files i) left out.
struct Table {
  std::vector<std::string> columns;
  std::map<std::string, std::vector<double>> rows;
};

Table readTable(const WorkDir& dir, const std::string& name, std::size_t keys) {
  Table t;
  const auto all = lines(dir.read("steadystate/" + name));
  if (all.empty()) return t;
  const auto header = fields(all[0]);
  t.columns.assign(header.begin() + static_cast<long>(keys), header.end());
  for (std::size_t k = 1; k < all.size(); ++k) {
    const auto f = fields(all[k]);
    std::string key;
    for (std::size_t j = 0; j < keys; ++j) key += f[j] + "/";
    std::vector<double>& values = t.rows[key];
    for (std::size_t j = keys; j < f.size(); ++j)
      values.push_back(std::strtod(f[j].c_str(), nullptr));
  }
  return t;
}

// Equal up to the files' six significant digits, relative to the largest replicate value.
bool close(double got, double expected, double scale) {
  if (std::isnan(expected)) return std::isnan(got);
  return std::fabs(got - expected) <= 2e-5 * scale + 1e-300;
}

const char* const kKinds[] = {"data", "stat", "dataSE", "statSE", "seeds"};

// The records of a file in sorted order, a data file's CPUTimeSec (its last column) aside.
std::vector<std::string> sortedLines(const WorkDir& dir, const std::string& name, bool data) {
  std::vector<std::string> out;
  for (const std::string& line : lines(dir.read("steadystate/" + name)))
    out.push_back(data ? line.substr(0, line.rfind('\t')) : line);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Replicates, RecordsAreTheMeansOfTheReplicatesReplayedOneByOne) {
  WorkDir dir;
  const int R = 4;
  const ProgramRun run = dir.run("0\\n7\\n", "-f rep.csv --replicates 4 --seed 11", 3);
  ASSERT_EQ(run.status, 0) << run.err;
  for (int r = 0; r < R; ++r) {
    const std::string own = "p" + std::to_string(r) + ".csv", suffix = "-r" + std::to_string(r);
    const ProgramRun replay = dir.run(
        "0\\n7\\n", "-f " + own + " --seeds-from steadystate/seeds" + suffix + "_rep.csv", 2);
    ASSERT_EQ(replay.status, 0) << replay.err;
    for (const char* kind : kKinds) {
      const bool data = std::string(kind) == "data";
      EXPECT_EQ(sortedLines(dir, kind + suffix + "_rep.csv", data),
                sortedLines(dir, std::string(kind) + "_" + own, data))
          << kind << suffix;
    }
  }
  EXPECT_EQ(sortedLines(dir, "seeds-r0_rep.csv", false), sortedLines(dir, "seeds_rep.csv", false));

  for (const auto& [kind, keys] : {std::pair<std::string, std::size_t>{"data", 3}, {"stat", 4}}) {
    const Table means = readTable(dir, kind + "_rep.csv", keys);
    const Table errors =
        readTable(dir, (kind == "data" ? "dataSE" : "statSE") + std::string("_rep.csv"), keys);
    std::vector<Table> each;
    for (int r = 0; r < R; ++r)
      each.push_back(readTable(dir, kind + "-r" + std::to_string(r) + "_rep.csv", keys));
    ASSERT_EQ(means.rows.size(), kind == "data" ? 6u : 2u + 5u * 8u) << kind;
    ASSERT_EQ(errors.rows.size(), means.rows.size());
    for (const auto& [point, mean] : means.rows)
      for (std::size_t c = 0; c < mean.size(); ++c) {
        const std::string& column = means.columns[c];
        double sum = 0.0, scale = 0.0;
        for (const Table& t : each) {
          sum += t.rows.at(point)[c];
          scale = std::max(scale, std::fabs(t.rows.at(point)[c]));
        }
        double squares = 0.0;
        for (const Table& t : each) squares += std::pow(t.rows.at(point)[c] - sum / R, 2);
        const double error = errors.rows.at(point)[c];
        if (column == "CPUTimeSec") {  // the point's cost: the sum of its replicates'
          EXPECT_TRUE(close(mean[c], sum, scale * R)) << point << column;
          EXPECT_EQ(error, 0.0);
        } else if (column == "c_i") {  // a key: the trait's selection strength in both files
          EXPECT_EQ(mean[c], each[0].rows.at(point)[c]);
          EXPECT_EQ(error, mean[c]);
        } else {
          EXPECT_TRUE(close(mean[c], sum / R, scale)) << kind << " " << point << column;
          EXPECT_TRUE(close(error, std::sqrt(squares / (R - 1) / R), scale))
              << kind << " " << point << column << ": " << error;
        }
      }
  }

  // The run record: every replicate's seed (its seeds file's) and settling verdict.
  const nlohmann::json record = nlohmann::json::parse(dir.read("steadystate/run_rep.csv.json"));
  EXPECT_EQ(record.at("replicates"), R);
  std::map<std::string, std::string> seedLines;
  for (int r = 0; r < R; ++r)
    for (const std::string& line :
         lines(dir.read("steadystate/seeds-r" + std::to_string(r) + "_rep.csv")))
      seedLines[fields(line)[0] + "/" + std::to_string(r)] = fields(line)[4];
  ASSERT_EQ(record.at("points").size(), 6u);
  for (const nlohmann::json& point : record.at("points")) {
    EXPECT_EQ(point.at("state"), "finished");
    ASSERT_EQ(point.at("replicates").size(), 4u);
    for (int r = 0; r < R; ++r) {
      const nlohmann::json& replicate = point.at("replicates")[r];
      EXPECT_EQ(replicate.at("replicate"), r);
      EXPECT_EQ(std::to_string(replicate.at("seed").get<std::uint64_t>()),
                seedLines.at(std::to_string(point.at("i").get<int>()) + "/" + std::to_string(r)));
      EXPECT_TRUE(replicate.at("settling").at("settled").is_boolean());
    }
    EXPECT_EQ(point.at("seed"), point.at("replicates")[0].at("seed"));
  }
}

// Replicate 0 runs from the point's own seed: one replicate must leave every file as a run
// without the option does.
TEST(Replicates, OneReplicateIsTheRunWithoutTheOption) {
  WorkDir dir;
  ASSERT_EQ(dir.run("1\\n-1\\n7\\n", "-f plain.csv --seed 5", 1).status, 0);
  ASSERT_EQ(dir.run("1\\n-1\\n7\\n", "-f one.csv --seed 5 --replicates 1", 1).status, 0);
  for (const char* kind : {"stat", "dataSE", "statSE", "seeds", "info"})
    EXPECT_EQ(dir.read(std::string("steadystate/") + kind + "_plain.csv"),
              dir.read(std::string("steadystate/") + kind + "_one.csv"))
        << kind;
  // The data files in their order, CPUTimeSec aside.
  const auto plain = lines(dir.read("steadystate/data_plain.csv")),
             one = lines(dir.read("steadystate/data_one.csv"));
  ASSERT_EQ(plain.size(), one.size());
  for (std::size_t k = 0; k < plain.size(); ++k)
    EXPECT_EQ(plain[k].substr(0, plain[k].rfind('\t')), one[k].substr(0, one[k].rfind('\t')));
  EXPECT_FALSE(
      nlohmann::json::parse(dir.read("steadystate/run_one.csv.json")).contains("replicates"));
  EXPECT_EQ(dir.shell("ls steadystate | grep -c -- -r_ > out.txt").out, "0\n");
}

TEST(Replicates, OptionsOfASinglePopulationAndBadCountsAreRefused) {
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"--replicates 0",
       "the number of replicates '0' (--replicates) is not an integer from 1 to 1000"},
      {"--replicates 1001", "is not an integer from 1 to 1000"},
      {"--replicates 2.5", "is not an integer from 1 to 1000"},
      {"--replicates 3 --series", "--series does not go with --replicates R > 1"},
      {"--replicates 3 --checkpoint 5", "--checkpoint does not go with --replicates R > 1"},
      {"--replicates 2 --seeds-from steadystate/seeds_x.csv",
       "--seeds-from does not go with --replicates R > 1"},
  };
  for (const Case& c : cases) {
    WorkDir dir;
    dir.shell("printf 'i\\tg\\tc\\tg_ess\\tseed\\n' > steadystate/seeds_x.csv");
    const ProgramRun run = dir.run("0\\n7\\n", std::string("-f t.csv ") + c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_NE(run.err.find(std::string("Error in main(): ")), std::string::npos) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
    EXPECT_FALSE(dir.exists("steadystate/data_t.csv")) << c.args;
  }
}

// A run of replicates killed at any moment continues with --resume: the unfinished points run
// all their replicates again from the seeds they were given, and the files end as those of an
// uninterrupted run.
TEST(Replicates, AResumedRunHoldsTheRecordsOfAnUninterruptedOne) {
  WorkDir dir;
  const std::string args = " --seed 8 --fit-type 1 --dup-rate -1 --g 0 --replicates 3";
  ASSERT_EQ(dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() + " -f whole.csv" + args +
                      " > out.txt 2> err.txt")
                .status,
            0);
  std::vector<std::string> kinds = {"data", "stat", "dataSE", "statSE", "seeds"};
  for (int r = 0; r < 3; ++r)
    for (const char* kind : kKinds) kinds.push_back(kind + std::string("-r") + std::to_string(r));
  for (const char* delay : {"0.05", "0.3", "0.6"}) {
    const std::string tail = std::string("cut") + delay + ".csv";
    dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() + " -f " + tail + args +
              " > /dev/null 2>&1 & sleep " + delay + "; kill -9 $! 2>/dev/null; wait");
    const ProgramRun resumed = dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() + " -f " + tail +
                                         args + " --resume > out.txt 2> err.txt");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    for (const std::string& kind : kinds) {
      const bool data = kind == "data" || kind.rfind("data-", 0) == 0;
      EXPECT_EQ(sortedLines(dir, kind + "_" + tail, data),
                sortedLines(dir, kind + "_whole.csv", data))
          << kind << " after a kill at " << delay << " s";
    }
  }

  // A record that lost its points (it lags the files by up to a second) is mended: every
  // complete point gets its replicates' seeds back from their seeds files.
  nlohmann::json lost = nlohmann::json::parse(dir.read("steadystate/run_cut0.6.csv.json"));
  lost["points"] = nlohmann::json::array();
  lost["state"] = "running";
  dir.shell("cat > steadystate/run_cut0.6.csv.json <<'EOF'\n" + lost.dump() + "\nEOF");
  ASSERT_EQ(dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() + " -f cut0.6.csv" + args +
                      " --resume > out.txt 2> err.txt")
                .status,
            0);
  const nlohmann::json mended = nlohmann::json::parse(dir.read("steadystate/run_cut0.6.csv.json"));
  ASSERT_EQ(mended.at("points").size(), 31u);
  for (const nlohmann::json& point : mended.at("points")) {
    EXPECT_TRUE(point.value("mended_on_resume", false));
    ASSERT_EQ(point.at("replicates").size(), 3u);
    for (int r = 0; r < 3; ++r) {
      const std::string line = std::to_string(point.at("i").get<int>()) + "\t";
      bool found = false;
      for (const std::string& seeds :
           lines(dir.read("steadystate/seeds-r" + std::to_string(r) + "_cut0.6.csv")))
        found = found ||
                (seeds.rfind(line, 0) == 0 &&
                 fields(seeds)[4] ==
                     std::to_string(point.at("replicates")[r].at("seed").get<std::uint64_t>()));
      EXPECT_TRUE(found) << point.at("i") << " " << r;
    }
  }

  // Drawn from entropy: the replicates that had started run again from their seeds.
  dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() +
            " -f e.csv --fit-type 0 --g 0 --replicates 3 > /dev/null 2>&1 & sleep 0.3; kill -9 "
            "$! 2>/dev/null; wait");
  const auto before = lines(dir.read("steadystate/seeds-r2_e.csv"));
  ASSERT_EQ(dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() +
                      " -f e.csv --fit-type 0 --g 0 --replicates 3 --resume > out.txt 2> err.txt")
                .status,
            0);
  const auto after = sortedLines(dir, "seeds-r2_e.csv", false);
  ASSERT_EQ(after.size(), 32u);
  for (const std::string& line : before)
    EXPECT_TRUE(std::binary_search(after.begin(), after.end(), line)) << line;
}

// The between-replicate error must describe the spread of independent runs of the point: over
// 40 runs of 4 replicates the variance of their means against the mean of their squared
// errors (each an unbiased estimate of that variance; the ratio falls within these bounds with
// a probability far above 0.999).
TEST(Replicates, TheBetweenReplicateErrorMatchesTheSpreadOfIndependentRuns) {
  WorkDir dir;
  const int K = 40;
  const std::vector<std::string> columns = {"Ftot", "FtotDiv", "NoBene"};
  std::vector<std::vector<double>> means(columns.size()), squaredErrors(columns.size());
  for (int k = 0; k < K; ++k) {
    const std::string tail = "k" + std::to_string(k) + ".csv";
    ASSERT_EQ(
        dir.run("0\\n4\\n",
                "-f " + tail + " --points 2 --replicates 4 --seed " + std::to_string(100 + k), 4)
            .status,
        0);
    const Table data = readTable(dir, "data_" + tail, 3),
                errors = readTable(dir, "dataSE_" + tail, 3);
    ASSERT_EQ(data.rows.size(), 1u);
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const std::size_t c = static_cast<std::size_t>(
          std::find(data.columns.begin(), data.columns.end(), columns[j]) - data.columns.begin());
      means[j].push_back(data.rows.begin()->second.at(c));
      squaredErrors[j].push_back(std::pow(errors.rows.begin()->second.at(c), 2));
    }
  }
  for (std::size_t j = 0; j < columns.size(); ++j) {
    double mean = 0.0, meanSquaredError = 0.0;
    for (int k = 0; k < K; ++k) {
      mean += means[j][k] / K;
      meanSquaredError += squaredErrors[j][k] / K;
    }
    double spread = 0.0;
    for (int k = 0; k < K; ++k) spread += std::pow(means[j][k] - mean, 2) / (K - 1);
    const double ratio = spread / meanSquaredError;
    std::cout << columns[j] << ": variance of the run means / mean squared error = " << ratio
              << "\n";
    EXPECT_GT(ratio, 0.4) << columns[j];
    EXPECT_LT(ratio, 2.5) << columns[j];
  }
}

}  // namespace
