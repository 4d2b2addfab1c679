/*
 * Compares both header lines with their exact text: three keys, then the tab-separated columns,
 * with the trait index i as a fourth key for the stat file.
 */
#include "result_records.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ResultRecords, HeadersComeFromTheColumnTables) {
  EXPECT_EQ(dataHeader("g", "c"),
            "g\tc\tg_ess\tCovF1F2\tCovG1G2\tFtot\tFtotVar\tFtotDiv\tFtotDivVar\tPhi\tPhiVar\t"
            "PhiSel\tPhiSelVar\tPhiMut\tPhiMutVar\tNoBene\tMeanSb\tSbSq\tDuplicationRate\t"
            "CPUTimeSec\n");
  EXPECT_EQ(statHeader("g", "c"),
            "g\tc\tg_ess\ti\tc_i\tGamma\tGammaVar\tDelta\tDeltaVar\tF\tFVar\tFDiv\tFDivVar\t"
            "Distance\tDistanceSq\tDLambdaSq\tinactive_frac\n");
}

}  // namespace
