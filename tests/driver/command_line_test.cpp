/*
 * Checks how parseCommandLine() turns argument lists into the fields of a CommandLine, or into the
 * message of the RunRefused it throws. The tests of accepted and refused lines go through
 * refusalOf(), which maps acceptance to an empty string, so both outcomes can be compared as text.
 * The help and version words are parsed directly because their output matters. The last test
 * parses nothing and instead holds the help text and the message of checkFitType() against the
 * kFitTypes table.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "point_rules.hpp"
#include "run_refused.hpp"

namespace {

// Parses the words as the program's arguments; the refusal's message, or "" when accepted.
std::string refusalOf(std::vector<const char*> words, CommandLine* parsed = nullptr) {
  // The words are a copy, so putting the program's name in front as argv[0] leaves the caller's
  // table unchanged.
  words.insert(words.begin(), "wftraits");
  std::ostringstream out;
  try {
    CommandLine line = parseCommandLine(static_cast<int>(words.size()), words.data(), out);
    // Reached only when parsing did not throw: a refused line leaves *parsed as it was, an
    // accepted one replaces it whole.
    if (parsed) *parsed = line;
  } catch (const RunRefused& refused) {
    return refused.what();
  }
  return "";
}

TEST(CommandLine, TailLastOptionWinsAndCsvByDefault) {
  struct Case {
    std::vector<const char*> words;
    std::string tail;
  } cases[] = {{{}, ".csv"},
               {{"-f", "a.csv", "-F", "b.csv"}, "b.csv"},
               {{"-F", "run1.csv"}, "run1.csv"},
               {{"-frun2.csv"}, "run2.csv"}};
  for (const Case& c : cases) {
    CommandLine line;
    EXPECT_EQ(refusalOf(c.words, &line), "");
    EXPECT_EQ(line.tail, c.tail);
  }
}

TEST(CommandLine, ValuesInBothSpellingsAndAnswersInAdvance) {
  CommandLine line;
  // Asserted rather than expected, because the fields dereferenced below are filled only by an
  // accepted line. They are compared as text: turning "13" into a number is left to the dialog.
  ASSERT_EQ(refusalOf({"--points=3", "--seed", "5", "--fit-type", "13", "--dup-rate=-1",
                       "--frac-ess", "0.2", "--g", "7", "--overwrite"},
                      &line),
            "");
  EXPECT_EQ(*line.points, "3");
  EXPECT_EQ(*line.seed, "5");
  EXPECT_EQ(*line.fitType, "13");
  EXPECT_EQ(*line.dupRate, "-1");
  EXPECT_EQ(*line.fracEss, "0.2");
  EXPECT_EQ(*line.g, "7");
  EXPECT_TRUE(*line.overwrite);
  // The same variable is reused, but the whole of it is assigned again, so the false below cannot
  // be a leftover of the first parse.
  ASSERT_EQ(refusalOf({"--no-overwrite", "--seeds-from", "steadystate/seeds_a.csv"}, &line), "");
  EXPECT_FALSE(*line.overwrite);
  EXPECT_EQ(*line.seedsFrom, "steadystate/seeds_a.csv");
}

// Misspelt options were once ignored and started a whole sweep.
TEST(CommandLine, BadCommandLinesAreRefusedBeforeAnyQuestion) {
  struct Case {
    std::vector<const char*> words;
    std::string message;
  } cases[] = {
      {{"--point", "3"}, "Error in main(): The following arguments were not expected"},
      {{"--seed=5", "extra"}, "Error in main(): The following argument was not expected: extra"},
      {{"--points"}, "Error in main(): --points needs a value"},
      {{"--points", "--overwrite"}, "Error in main(): --points needs a value"},
      {{"--overwrite", "--no-overwrite"},
       "Error in main(): --overwrite and --no-overwrite exclude"},
      {{"--seed", "1", "--seeds-from", "x"}, "Error in main(): --seed and --seeds-from exclude"},
      {{"-f"}, "Error in filehandler: No filename given"},
      {{"-f", "a", "-F"}, "Error in filehandler: No filename given"},
      {{"-f", "--points", "3"}, "Error in filehandler: No filename given"},
      {{"-f", "-F", "a"}, "Error in filehandler: No filename given"},
      {{"-f", "-x.csv"}, "Error in filehandler: the tail '-x.csv' begins with '-'"},
      {{"-F", "-"}, "Error in filehandler: the tail '-' begins with '-'"},
      {{"-f", "../elsewhere"}, "Error in filehandler: the tail '../elsewhere' holds a '/'"},
  };
  for (const Case& c : cases) {
    const std::string message = refusalOf(c.words);
    // Each expected text is only the start of the message. An accepted line gives "", in which
    // find() returns npos, so it fails here as well.
    EXPECT_EQ(message.find(c.message), 0u) << message;
    // Refusals of the file-name tail carry the filehandler prefix and are not required to point to
    // the help.
    if (message.rfind("Error in main()", 0) == 0) {
      EXPECT_NE(message.find("see --help"), std::string::npos) << message;
    }
  }
}

TEST(CommandLine, HelpAndVersionAnswerAndFinish) {
  for (const char* word : {"--help", "-h", "--version"}) {
    const char* argv[] = {"wftraits", word};
    std::ostringstream out;
    const CommandLine line = parseCommandLine(2, argv, out);
    EXPECT_TRUE(line.finished) << word;
    EXPECT_FALSE(out.str().empty()) << word;
  }
  const std::string usage = usageText();
  for (const char* option : {"-f", "--points", "--seed", "--seeds-from", "--fit-type", "--dup-rate",
                             "--frac-ess", "--g", "--overwrite", "--no-overwrite", "--version",
                             "--help", "fit_type", "dupRate", "frac_ess", "g_m"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace

// The landscapes the help and the refusal name are those of the model's table, every one.
TEST(CommandLine, TheHelpAndTheRefusalNameEveryLandscapeOfTheTable) {
  const std::string help = usageText();
  // The dereference relies on 4 being a code without a landscape; if the table gains a 4, this
  // needs another unused code.
  const std::string refusal = *checkFitType(4);
  for (const FitTypeRecord& row : kFitTypes) {
    const std::string code = std::to_string(row.code);
    EXPECT_NE(help.find("       " + code + " " + row.name + "\n"), std::string::npos) << code;
    EXPECT_NE(refusal.find(code + " (" + row.name + ")"), std::string::npos) << code;
  }
  // The codes come from the predicate, not from a written list, so the help must follow when
  // another landscape asks for a rate.
  EXPECT_NE(help.find("only for " + fitTypeCodes(asksDuplicationRate) + ": dupRate"),
            std::string::npos);
}
