/*
 * Checks the question-and-answer dialog that selects a fitness landscape and the parameter grid.
 * Input comes from string streams and prompts go to a string stream, so both the parsed answers
 * and the exact wording can be compared. Refused input ends the process, so those cases run as
 * death tests through small helper functions that set up the streams.
 */
#include "dialog.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

const std::string kNote =
    "Note: the recombination rate rho can be set in the code before compilation.\n";
const std::string kFitPrompt =
    "Select type of fitness landscape (0: quadratic, 1: folding landscape, 3: exp.-approx, 5: step "
    "function, 13: folding landscape and exp. approx for essential genes):\t ";
const std::string kDupPrompt = "Duplication rate after gene loss (-1.: immediately after loss): ";
const std::string kEssPrompt = "fraction of essential genes (negative input makes standard: 0.1)? ";

// Negative answers stand for defaults: fit_type becomes 0, dupRate -1 and frac_ess 0.1. Types 1,
// 13 and 15 ask for the duplication rate, and only 13 also asks for the essential fraction.
TEST(Dialog, QuestionsAskedAndAnswersReplaced) {
  struct Case {
    std::string input;
    int fit_type;
    double dupRate, frac_ess;
    bool asksDup, asksEss;
  } cases[] = {
      {"-3\n", 0, 0.0, 0.0, false, false},        {"1\n-0.3\n", 1, -1.0, 0.0, true, false},
      {"5\n", 5, 0.0, 0.0, false, false},         {"13\n0\n-2\n", 13, 0.0, 0.1, true, true},
      {"13\n0.5\n0\n", 13, 0.5, 0.0, true, true}, {"15\n-1\n", 15, -1.0, 0.0, true, false},
      {"2\n", 2, 0.0, 0.0, false, false},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream err;
    const LandscapeAnswers a = askLandscape(in, err);
    EXPECT_EQ(a.fit_type, c.fit_type) << c.input;
    EXPECT_EQ(a.dupRate, c.dupRate) << c.input;
    EXPECT_EQ(a.frac_ess, c.frac_ess) << c.input;
    // Comparing the whole text also proves that no question was asked needlessly or out of order.
    EXPECT_EQ(err.str(),
              kNote + kFitPrompt + (c.asksDup ? kDupPrompt : "") + (c.asksEss ? kEssPrompt : ""))
        << c.input;
  }
}

TEST(Dialog, InfoRecordBytes) {
  std::ostringstream info;
  LandscapeAnswers answers;
  writeInfoRecord(info, ModelConstants(), answers);
  EXPECT_EQ(info.str(),
            "N \tL \tmu \trho \tVarEstar \tEstarBar \tduplicationEdge \tv \tEffectDist\t fit_type "
            "\t fracEss\n1000\t100\t0.025\t0\t25\t70\t70\t0\t0\t0\t0\n");
  answers.fit_type = 13;
  answers.frac_ess = 0.1;
  std::ostringstream mixed;
  writeInfoRecord(mixed, ModelConstants(), answers);
  // The leading newline ties the match to the start of the value row; the header was already
  // compared above.
  EXPECT_NE(mixed.str().find("\n1000\t100\t0.025\t0\t25\t70\t70\t0\t0\t13\t0.1\n"),
            std::string::npos);
}

TEST(Dialog, GridSizeFromTheTraitQuestion) {
  struct Case {
    std::string input;
    // The grid size is n_c * n_g: an answer of 7 gives 5 * 1 points, while 0 or less falls back to
    // six values of g starting at 4, hence 5 * 6 = 30.
    int n_param, n_g, g_min;
  } cases[] = {{"7\n", 5, 1, 7}, {"0\n", 30, 6, 4}, {"-4\n", 30, 6, 4}};
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream err;
    LandscapeAnswers answers;
    answers.fit_type = 1;
    answers.dupRate = -1.0;
    const ParameterGrid grid = askGrid(ModelConstants(), answers, in, err);
    EXPECT_EQ(grid.n_param, c.n_param);
    EXPECT_EQ(grid.n_g, c.n_g);
    EXPECT_EQ(grid.g_min, c.g_min);
    EXPECT_EQ(grid.c_max, 2000.0);
    EXPECT_NEAR(grid.c_fac, 10.0, 1e-12);
    // Strips the newline, because the echo shows the answer as typed: -4 is reported as g_m = -4
    // although g_min is 4.
    const std::string g_m = c.input.substr(0, c.input.size() - 1);
    EXPECT_EQ(err.str(),
              "g traits (<=0: take set of g's set at compilation): No of parameters: " +
                  std::to_string(c.n_param) + "\tn_c = 5\t n_g = " + std::to_string(c.n_g) +
                  "\n\nControl input:\t fit_type = 1\tdupRate = -1\tfrac_ess = 0\tg_m = " + g_m +
                  "\n\n");
  }
}

// Prompts go to a local stream, so the death tests match only what the process itself writes to
// standard error.
void askLandscapeFrom(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream err;
  askLandscape(in, err);
}

void askGridFrom(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream err;
  askGrid(ModelConstants(), LandscapeAnswers(), in, err);
}

// Each input is valid up to the answer that fails, so the name in the message shows which question
// was reached. An empty input and "15" without a second line cover running out of input.
TEST(DialogDeathTest, UnreadableAnswersNameTheirQuestion) {
  struct Case {
    std::string input;
    const char* name;
  } cases[] = {{"x\n", "fit_type"},
               {"", "fit_type"},
               {"1\nabc\n", "dupRate"},
               {"13\n0\nzz\n", "frac_ess"},
               {"15\n", "dupRate"}};
  for (const Case& c : cases) {
    EXPECT_EXIT(askLandscapeFrom(c.input), testing::ExitedWithCode(1),
                std::string("Error in main\\(\\): .*") + c.name)
        << c.input;
  }
  // The parentheses are escaped because the last argument is a regular expression.
  EXPECT_EXIT(askGridFrom("q\n"), testing::ExitedWithCode(1), "Error in main\\(\\): .*g_m");
}

TEST(DialogDeathTest, MoreEssentialGenesThanGenesAreRefused) {
  EXPECT_EXIT(askLandscapeFrom("13\n-1\n1.5\n"), testing::ExitedWithCode(1),
              "Error in main\\(\\): frac_ess = 1.5 is above 1");
  // Exactly 1 is still allowed, which fixes the limit as inclusive.
  std::istringstream in("13\n-1\n1\n");
  std::ostringstream err;
  EXPECT_EQ(askLandscape(in, err).frac_ess, 1.0);
}

}  // namespace
