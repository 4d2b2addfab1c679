/*
 * Plays the start-up dialog through string streams and checks the answers returned, the exact text
 * written and the refusals thrown. askLandscape() and askGrid() read from one input in that order,
 * so a typed script holds fit_type, then dupRate and frac_ess where the landscape asks for them,
 * then g_m. A value preset in a CommandLine takes the place of its question but passes the same
 * checks. The info record and the echo of the answers are compared as text too.
 */
#include "dialog.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "info_file.hpp"
#include "run_refused.hpp"

namespace {

// These texts are compared byte for byte, trailing tabs and spaces included, so a reworded prompt
// has to be changed here as well.
const std::string kNote = "Note: the recombination rate rho can be set with --rho (default 0).\n";
const std::string kFitPrompt =
    "Select type of fitness landscape (0: quadratic, 1: folding landscape, 3: exp.-approx, 5: step "
    "function, 13: folding landscape and exp. approx for essential genes):\t ";
const std::string kDupPrompt = "Duplication rate after gene loss (-1.: immediately after loss): ";
const std::string kEssPrompt = "fraction of essential genes (negative input makes standard: 0.1)? ";

TEST(Dialog, QuestionsAskedAndAnswersReplaced) {
  // Negative answers are replaced, not refused: fit_type -3 becomes 0, dupRate -0.3 becomes -1 and
  // frac_ess -2 becomes 0.1. Questions that are not asked leave 0. Blanks around a number and a
  // leading plus are accepted, and frac_ess may be exactly 1.
  struct Case {
    std::string input;
    int fit_type;
    double dupRate, frac_ess;
    bool asksDup, asksEss;
  } cases[] = {
      {"-3\n", 0, 0.0, 0.0, false, false},
      {"1\n-0.3\n", 1, -1.0, 0.0, true, false},
      {"5\n", 5, 0.0, 0.0, false, false},
      {"13\n0\n-2\n", 13, 0.0, 0.1, true, true},
      {" 13 \n-1\n 0.5\t\n", 13, -1.0, 0.5, true, true},
      {"15\n-1\n", 15, -1.0, 0.0, true, false},
      {"+3\n", 3, 0.0, 0.0, false, false},
      {"13\n0\n1\n", 13, 0.0, 1.0, true, true},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream err;
    const LandscapeAnswers a = askLandscape(in, err);
    EXPECT_EQ(a.fit_type, c.fit_type) << c.input;
    EXPECT_EQ(a.dupRate, c.dupRate) << c.input;
    EXPECT_EQ(a.frac_ess, c.frac_ess) << c.input;
    // The note comes first, then only the prompts of the questions this landscape asks, with
    // dupRate before frac_ess.
    EXPECT_EQ(err.str(),
              kNote + kFitPrompt + (c.asksDup ? kDupPrompt : "") + (c.asksEss ? kEssPrompt : ""))
        << c.input;
  }
}

TEST(Dialog, OptionsAnswerInAdvanceAndReadNothing) {
  CommandLine given;
  given.fitType = "13";
  // Replaced by -1 just like a typed negative rate.
  given.dupRate = "-0.5";
  given.fracEss = "0.25";
  given.g = "7";
  std::istringstream in("must stay unread\n");
  std::ostringstream err;
  const LandscapeAnswers a = askLandscape(in, err, given);
  EXPECT_EQ(a.fit_type, 13);
  EXPECT_EQ(a.dupRate, -1.0);
  EXPECT_EQ(a.frac_ess, 0.25);
  EXPECT_EQ(askGrid(ExperimentOptions(), in, err, given).g_m, 7);
  // Compared after both calls, so it shows that neither askLandscape() nor askGrid() wrote a
  // prompt for a preset value.
  EXPECT_EQ(err.str(), kNote);
  given.rho = "0.5";  // the note speaks only to a run that left rho at its default
  std::ostringstream quiet;
  askLandscape(in, quiet, given);
  EXPECT_EQ(quiet.str(), "");
  std::string left;
  // The complete first line is still there, so none of the three calls above consumed a character.
  std::getline(in, left);
  EXPECT_EQ(left, "must stay unread");
}

TEST(Dialog, InfoRecordBytes) {
  std::ostringstream info;
  LandscapeAnswers answers;
  writeInfoRecord(info, ModelConstants(), answers);
  // Compared whole, because the uneven spaces around the tabs of the header are part of the
  // layout.
  EXPECT_EQ(info.str(),
            "N \tL \tmu \trho \tVarEstar \tEstarBar \tduplicationEdge \tv \tEffectDist\t fit_type "
            "\t fracEss\n1000\t100\t0.025\t0\t25\t70\t70\t0\t0\t0\t0\n");
  answers.fit_type = 13;
  answers.frac_ess = 0.1;
  std::ostringstream mixed;
  writeInfoRecord(mixed, ModelConstants(), answers);
  // The newlines at both ends make this match a complete row, with 13 and 0.1 in the last two
  // columns.
  EXPECT_NE(mixed.str().find("\n1000\t100\t0.025\t0\t25\t70\t70\t0\t0\t13\t0.1\n"),
            std::string::npos);
}

TEST(Dialog, GridSizeFromTheTraitQuestion) {
  // A positive g_m gives a grid with that single g, so 1 * 5 = 5 points. Zero or a negative number
  // takes the compiled set of six g values starting at 4, so 6 * 5 = 30 points.
  struct Case {
    std::string input;
    int n_param, n_g, g_min;
  } cases[] = {{"7\n", 5, 1, 7}, {"0\n", 30, 6, 4}, {"-4\n", 30, 6, 4}, {"68000\n", 5, 1, 68000}};
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream err;
    LandscapeAnswers answers;
    answers.fit_type = 1;
    answers.dupRate = -1.0;
    const ParameterGrid grid = askGrid(ExperimentOptions(), in, err);
    echoAnswers(grid, answers, err);
    EXPECT_EQ(grid.n_param, c.n_param);
    EXPECT_EQ(grid.n_g, c.n_g);
    EXPECT_EQ(grid.g_min, c.g_min);
    EXPECT_EQ(grid.c_max, 2000.0);
    EXPECT_NEAR(grid.c_fac, 10.0, 1e-12);
    // Cuts off the newline. The echo shows the number as typed: -4 stays -4 although it selects
    // the same grid as 0.
    const std::string g_m = c.input.substr(0, c.input.size() - 1);
    EXPECT_EQ(err.str(),
              "g traits (<=0: take set of g's set at compilation): No of parameters: " +
                  std::to_string(c.n_param) + "\tn_c = 5\t n_g = " + std::to_string(c.n_g) +
                  "\n\nControl input:\t fit_type = 1\tdupRate = -1\tfrac_ess = 0\tg_m = " + g_m +
                  "\n\n");
  }
}

// Asks both groups of questions in turn and returns the message of whichever refuses first. None
// of the expected messages occurs in "accepted", so a refusal that fails to come makes the
// caller's check fail.
std::string refusalOf(const std::string& input, const CommandLine& given = CommandLine()) {
  std::istringstream in(input);
  std::ostringstream err;
  try {
    askLandscape(in, err, given);
    askGrid(ExperimentOptions(), in, err, given);
  } catch (const RunRefused& refused) {
    return refused.what();
  }
  return "accepted";
}

// Partly numeric answers were once taken, and the rest shifted into the next question.
TEST(Dialog, AnswersMustBeWholeNumbersOfTheirKind) {
  // Each script first answers the earlier questions validly, so that the bad answer meets the
  // intended one: "0\n" leads straight to g_m, "13\n0\n" to frac_ess. An empty line counts as an
  // answer, '', and differs from the end of the input. Numbers too large for their type, such as
  // 1e999, are refused like text.
  struct Case {
    std::string input, message;
  } cases[] = {
      {"x\n", "could not read fit_type: 'x' is not an integer"},
      {"", "could not read fit_type: no answer before the end of the input"},
      {"3.7\n", "could not read fit_type: '3.7' is not an integer"},
      {"1.5\n-1\n", "could not read fit_type: '1.5' is not an integer"},
      {"0 0\n", "could not read fit_type: '0 0' is not an integer"},
      {"99999999999\n", "could not read fit_type: '99999999999' is not an integer"},
      {"1\nabc\n", "could not read dupRate: 'abc' is not a number"},
      {"1\n-1x\n", "could not read dupRate: '-1x' is not a number"},
      {"1\nnan\n", "could not read dupRate: 'nan' is not a number"},
      {"1\n1e999\n", "could not read dupRate: '1e999' is not a number"},
      {"13\n0\nzz\n", "could not read frac_ess: 'zz' is not a number"},
      {"13\n0\n0x1\n", "could not read frac_ess: '0x1' is not a number"},
      {"15\n", "could not read dupRate: no answer"},
      {"0\n0x10\n", "could not read g_m: '0x10' is not an integer"},
      {"0\n1e3\n", "could not read g_m: '1e3' is not an integer"},
      {"0\n3.7\n", "could not read g_m: '3.7' is not an integer"},
      {"0\n\n", "could not read g_m: '' is not an integer"},
  };
  for (const Case& c : cases) {
    const std::string message = refusalOf(c.input);
    // The message has to start with a newline, since the prompt before it leaves its line open.
    EXPECT_EQ(message.find("\nError in main(): "), 0u) << c.input << " -> " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.input << " -> " << message;
  }
}

// Landscapes and rates the model cannot run once ran to a successful end, flooding the disk
// with warnings; values in messages once came rounded to 6 digits.
TEST(Dialog, WhatTheModelCannotRunIsRefused) {
  // These answers parse as numbers and are refused for their value. Any rate above 0 in the table
  // is refused, even 1e-9. With six digits 1.0000001 would print as 1, giving the senseless "1 is
  // above 1". 2147483647 still fits an int, so it reaches the limit on traits and not the integer
  // check.
  struct Case {
    std::string input, message;
  } cases[] = {
      {"2\n",
       "fit_type = 2 has no fitness landscape; possible: 0 (quadratic), 1 (folding landscape)"},
      {"4\n", "fit_type = 4 has no fitness landscape"},
      {"99\n", "fit_type = 99 has no fitness landscape"},
      {"1\n0.5\n", "dupRate = 0.5 is not possible"},
      {"15\n1e-9\n", "dupRate = 1e-09 is not possible"},
      // The smallest double is a number, not "not a number".
      {"1\n4.9e-324\n", "dupRate = 4.94066e-324 is not possible"},
      {"13\n-1\n1.5\n", "frac_ess = 1.5 is above 1"},
      {"13\n-1\n1.0000001\n", "frac_ess = 1.0000001 is above 1"},
      {"0\n2147483647\n",
       "g_m = 2147483647 is above the largest number of traits a point can "
       "hold, 68376"},
      {"0\n100001\n", "g_m = 100001 is above"},
  };
  for (const Case& c : cases) {
    const std::string message = refusalOf(c.input);
    EXPECT_NE(message.find("Error in main(): " + c.message), std::string::npos)
        << c.input << " -> " << message;
  }
}

TEST(Dialog, OptionValuesAreCheckedLikeAnswers) {
  CommandLine fit;
  fit.fitType = "1.5";
  // The input is empty because the option is refused before anything is read; the message names
  // the option next to its value.
  EXPECT_NE(
      refusalOf("", fit).find("could not read fit_type: '1.5' (--fit-type) is not an integer"),
      std::string::npos);
  CommandLine dupForQuadratic;
  dupForQuadratic.dupRate = "-1";
  // An option for a question the landscape never asks is refused, not silently ignored. The
  // landscape itself is still typed here.
  EXPECT_NE(
      refusalOf("0\n", dupForQuadratic)
          .find("Error in main(): --dup-rate applies only to fit_type 1, 13 and 15, not to 0"),
      std::string::npos);
  CommandLine essForFolding;
  essForFolding.fracEss = "0.1";
  // The typed -1 answers the rate question of landscape 1.
  EXPECT_NE(refusalOf("1\n-1\n", essForFolding).find("--frac-ess applies only to fit_type 13"),
            std::string::npos);
  CommandLine g;
  g.g = "seven";
  EXPECT_NE(refusalOf("0\n", g).find("could not read g_m: 'seven' (--g) is not an integer"),
            std::string::npos);
}

}  // namespace

namespace {

TEST(Dialog, GridAxesFromTheListsOfTheOptions) {
  ExperimentOptions options;
  options.gList = std::vector<double>{3, 5, 9};
  options.cList = std::vector<double>{10, 1};
  // A g_m of 0 or below takes the g list of the options, giving 3 * 2 = 6 points; 7 replaces that
  // list by a single g, giving 1 * 2 = 2. The c list applies in both cases.
  struct Case {
    std::string g_m;
    std::vector<double> g;
  } cases[] = {{"0\n", {3, 5, 9}}, {"-1\n", {3, 5, 9}}, {"7\n", {7}}};
  for (const Case& c : cases) {
    std::istringstream in(c.g_m);
    std::ostringstream err;
    const ParameterGrid grid = askGrid(options, in, err);
    EXPECT_EQ(grid.g_values, c.g) << c.g_m;
    // The values keep the order in which they were listed, here descending.
    EXPECT_EQ(grid.c_values, (std::vector<double>{10, 1}));
    EXPECT_EQ(grid.n_c, 2);
    EXPECT_EQ(grid.n_param, 2 * static_cast<int>(c.g.size()));
  }
}

}  // namespace
