// The records of a point measured as several populations: every column the mean of the
// replicates' values, its error their standard deviation / sqrt(R).
#include "replicate_means.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

std::size_t dataIndex(const char* name) {
  for (std::size_t c = 0; c < dataColumns().size(); ++c)
    if (std::strcmp(dataColumns()[c].name, name) == 0) return c;
  ADD_FAILURE() << name;
  return 0;
}
std::size_t statIndex(const char* name) {
  for (std::size_t c = 0; c < statColumns().size(); ++c)
    if (std::strcmp(statColumns()[c].name, name) == 0) return c;
  ADD_FAILURE() << name;
  return 0;
}

// A replicate's averages: Ftot and trait 1's Gamma as given, a variance column from its
// square, c_i and the seconds it took.
PointSums replicate(double Ftot, double FtotSq, double gamma1, double seconds) {
  PointSums s(3);
  s.Ftot = Ftot;
  s.FtotSq = FtotSq;
  s.Gamma[1] = gamma1;
  s.GammaSq[1] = gamma1 * gamma1 + 1.0;
  s.c_i = {0.0, 20.0, 20.0};
  s.CPUTimeSec = seconds;
  return s;
}

TEST(ReplicateMeans, ColumnsAreMeansOfTheReplicatesValuesWithTheirStandardError) {
  const PointSums a = replicate(-1.0, 2.0, 10.0, 1.5), b = replicate(-2.0, 5.0, 12.0, 2.0),
                  c = replicate(-3.0, 9.5, 17.0, 0.5);
  const ReplicateMeans m = replicateMeans({&a, &b, &c});
  const std::size_t Ftot = dataIndex("Ftot"), FtotVar = dataIndex("FtotVar"),
                    seconds = dataIndex("CPUTimeSec");
  EXPECT_DOUBLE_EQ(m.means.data[Ftot], -2.0);
  EXPECT_DOUBLE_EQ(m.errors.data[Ftot], 1.0 / std::sqrt(3.0));  // sd 1
  // A variance column is the mean of the replicates' own variances (1, 1 and 0.5), not the
  // variance of the pooled measurements.
  EXPECT_DOUBLE_EQ(m.means.data[FtotVar], 2.5 / 3.0);
  EXPECT_DOUBLE_EQ(m.means.data[seconds], 4.0);  // the point's cost: the sum
  EXPECT_EQ(m.errors.data[seconds], 0.0);
  const std::size_t gamma = statIndex("Gamma"), gammaVar = statIndex("GammaVar"),
                    c_i = statIndex("c_i");
  ASSERT_EQ(m.means.stat.size(), 3u);
  EXPECT_DOUBLE_EQ(m.means.stat[1][gamma], 13.0);
  EXPECT_DOUBLE_EQ(m.errors.stat[1][gamma], std::sqrt((9.0 + 1.0 + 16.0) / 2.0 / 3.0));
  EXPECT_DOUBLE_EQ(m.means.stat[1][gammaVar], 1.0);
  EXPECT_EQ(m.errors.stat[1][gammaVar], 0.0);
  EXPECT_EQ(m.means.stat[2][c_i], 20.0);
  EXPECT_EQ(m.errors.stat[2][c_i], 0.0);

  // The records are the files' layouts: the data record's key columns, then the means.
  const std::string record = meanDataRecord(4, 20, 0, m);
  EXPECT_EQ(record.substr(0, 9), "4\t20\t0\t0\t");
  EXPECT_EQ(std::count(record.begin(), record.end(), '\t'), 2 + long(dataColumns().size()));
  const std::string block = meanStatBlock(4, 20, 0, a, m);
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 3);
  // Trait 1's line: its key columns, c_i as it is, then the means (Gamma 13, GammaVar 1).
  const std::string trait1 = block.substr(block.find('\n') + 1, 21);
  EXPECT_EQ(trait1, "4\t20\t0\t1\t20\t13\t1\t0\t0\t");
}

TEST(ReplicateMeans, OneReplicateIsItsOwnRecordWithoutAnError) {
  const PointSums a = replicate(-1.25, 2.0, 10.0, 1.5);
  const ReplicateMeans m = replicateMeans({&a});
  EXPECT_EQ(meanDataRecord(4, 20, 0, m), dataRecord(4, 20, 0, a));
  EXPECT_EQ(meanStatBlock(4, 20, 0, a, m), statBlock(4, 20, 0, a));
  EXPECT_TRUE(std::isnan(m.errors.data[dataIndex("Ftot")]));
}

}  // namespace
