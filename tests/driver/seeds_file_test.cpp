/*
 * Checks the seeds file reader on whole and damaged texts, and that it reads back what seedLine
 * and seedsHeader write. parseSeedsText works on a string and reports trouble in its result: the
 * kind of problem, the line it is on and the lines read before it.
 */
#include "seeds_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kHeader = "i\tg\tc\tg_ess\tseed\n";

// --resume and --seeds-from once read seeds files by different rules: a blank before a seed
// passed one and not the other. Both now read every line through this one reader.
TEST(SeedsFile, EveryLineIsReadByOneRule) {
  using Problem = SeedsText::Problem;
  struct Case {
    std::string text;
    Problem problem;
    int problemLine;
    std::size_t lines;
  } cases[] = {
      {kHeader, Problem::none, 0, 0},
      {kHeader + "-1\t1\t0\t0\t17\n0\t4\t2000\t0\t4294967295\n", Problem::none, 0, 2},
      {"i\tg\tc\tseed\n", Problem::noHeader, 1, 0},
      {kHeader + "0\t4\t2000\t0\t 17\n", Problem::malformedLine, 2, 0},
      {kHeader + "0\t4\t2000\t0\t17 \n", Problem::malformedLine, 2, 0},
      {kHeader + " 0\t4\t2000\t0\t17\n", Problem::malformedLine, 2, 0},
      {kHeader + "0\t4\t2000\t 0\t17\n", Problem::malformedLine, 2, 0},
      {kHeader + "0\t4\t2000\t0\n", Problem::malformedLine, 2, 0},
      {kHeader + "0\t4\t2000\t0\t17\t\n", Problem::malformedLine, 2, 0},
      {kHeader + "-2\t4\t2000\t0\t17\n", Problem::malformedLine, 2, 0},
      {kHeader + "+3\t4\t2000\t0\t17\n", Problem::malformedLine, 2, 0},
      {kHeader + "0\t\t2000\t0\t17\n", Problem::malformedLine, 2, 0},
      {kHeader + "0\t4\t2000\t0\t-17\n", Problem::malformedLine, 2, 0},
      {kHeader + "0\t4\t2000\t0\t17\n1\t4\t200\t0\t18\n0\t4\t2000\t0\t19\n", Problem::repeatedPoint,
       4, 2},
      // A kill while a seed line was written: the lines before it are whole.
      {kHeader + "0\t4\t2000\t0\t17\n1\t4\t20", Problem::incompleteLastLine, 3, 1},
  };
  for (const Case& c : cases) {
    const SeedsText read = parseSeedsText(c.text);
    EXPECT_EQ(read.problem, c.problem) << c.text;
    EXPECT_EQ(read.problemLine, c.problemLine) << c.text;
    EXPECT_EQ(read.lines.size(), c.lines) << c.text;
  }
}

TEST(SeedsFile, WhatTheWriterWritesTheReaderReadsBack) {
  // 0.2 has no exact binary form, so this also checks that c is recorded as the short text "0.2".
  const PointSettings p{256, 0.2, 25, 0.0, 16, 160, 2000};
  // 4294967295 is 2^32 - 1, the largest seed that fits 32 bits.
  const std::string line = seedLine(27, p, 4294967295u);
  const SeedsText read = parseSeedsText(seedsHeader() + line);
  ASSERT_EQ(read.problem, SeedsText::Problem::none);
  ASSERT_EQ(read.lines.size(), 1u);
  EXPECT_EQ(read.lines[0].i, 27);
  EXPECT_EQ(read.lines[0].recorded.g, pointAsRecorded(p).g);
  EXPECT_EQ(read.lines[0].recorded.c, "0.2");
  EXPECT_EQ(read.lines[0].recorded.g_ess, 25);
  EXPECT_EQ(read.lines[0].recorded.seed, 4294967295u);
  // The reader keeps the line's text without its newline.
  EXPECT_EQ(read.lines[0].text + "\n", line);
}

}  // namespace
