#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "WrightFisherTraitsHap.hpp"
#include "sweep.hpp"
#include "varntraits.hpp"

namespace {

PointSettings defaultPoint(int i, int fit_type = 0, double frac_ess = 0.0, int g_min = 4) {
  const double c_fac = std::pow(2000.0 / (2e-4 * 1000), 1.0 / 4);
  return derivePoint(i, 1000, 100, 0.025, 0.0, 25.0, fit_type, frac_ess, 2000.0, c_fac, 5, g_min,
                     4);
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
    EXPECT_NEAR(p.c, c.c, 1e-9 * c.c) << c.i;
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

TEST(PointDerivation, EssentialGenesPerPoint) {
  EXPECT_EQ(defaultPoint(-1, 13, 0.1).g_ess, 0);
  EXPECT_EQ(defaultPoint(0, 13, 0.1).g_ess, 0);
  EXPECT_EQ(defaultPoint(5, 13, 0.1).g_ess, 1);
  EXPECT_EQ(defaultPoint(10, 13, 0.1).g_ess, 6);
  EXPECT_EQ(defaultPoint(29, 13, 0.1).g_ess, 409);
  for (int i : {-1, 0, 29}) EXPECT_EQ(defaultPoint(i, 15, 0.0).g_ess, 1);
}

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
    EXPECT_EQ(model.getDuplicationRate(), c.fit_type == 0 ? 0.0 : -1.0);
    EXPECT_EQ(model.getduplicationEdge(), 70.0);
  }
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  std::string f;
  while (std::getline(s, f, '\t')) out.push_back(f);
  return out;
}

TEST(MeasurementRun, NeutralReferencePointHasNoBeneficialMutations) {
  char templ[] = "/tmp/wftraits_measure_XXXXXX";
  const std::string dir = mkdtemp(templ);
  {
    std::ofstream dataOut(dir + "/data"), statOut(dir + "/stat");
    printOutHeader = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    varntraitsWithSeed(dataOut, statOut, 50, 5, 10, 1, 1000, 100, 0.025, 0.0, 0.0, 0.0, 70.0, 0.0,
                       25.0, 0, 0, 70.0, 0, 0.0, 1.0, "g", 0.0, "c", 42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1\t");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("done with t_intro gen. Now measuring 5 times with evolution intervals of "
                       "10 generations... \n"),
              std::string::npos);
    EXPECT_NE(err.find("\nDone with param 1 = 1, param2 = 0\n"), std::string::npos);
  }
  std::ifstream data(dir + "/data");
  std::string header, record;
  std::getline(data, header);
  std::getline(data, record);
  const auto f = fields(record);
  ASSERT_EQ(f.size(), 20u);
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(f[1], "0");
  EXPECT_EQ(f[3], "0");
  EXPECT_EQ(f[4], "0");
  EXPECT_EQ(f[15], "0");
  EXPECT_TRUE(std::isnan(std::stod(f[16])));
  EXPECT_TRUE(std::isnan(std::stod(f[17])));
  std::ifstream stat(dir + "/stat");
  int lines = 0;
  for (std::string line; std::getline(stat, line);) ++lines;
  EXPECT_EQ(lines, 1 + 2);
  std::system(("rm -rf " + dir).c_str());
}

// A short run writing to the given files (/dev/full refuses every write).
void runPointInto(const char* dataPath, const char* statPath, bool header) {
  std::ofstream dataOut(dataPath), statOut(statPath);
  printOutHeader = header;
  varntraitsWithSeed(dataOut, statOut, 5, 2, 5, 2, 100, 100, 0.025, 0.0, 2.0, 0.0, 70.0, 0.0, 25.0,
                     0, 0, 70.0, 0, 0.0, 2.0, "g", 2.0, "c", 42);
}

TEST(MeasurementRunDeathTest, AFailedWriteEndsTheRun) {
  EXPECT_EXIT(runPointInto("/dev/full", "/dev/null", true), testing::ExitedWithCode(1),
              "Error in varntraits: writing the data file failed");
  EXPECT_EXIT(runPointInto("/dev/null", "/dev/full", false), testing::ExitedWithCode(1),
              "Error in varntraits: writing the stat file failed");
}

}  // namespace
