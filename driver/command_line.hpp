// The program's command line: the file-name tail, the answers of the dialog given in advance,
// and the options that choose points and seeds. Read through CLI11; every value is kept as
// typed and checked by the same rules as a typed answer, so an option and an answer are refused
// with the same words.
#ifndef COMMAND_LINE_HPP
#define COMMAND_LINE_HPP

#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct CommandLine {
  std::vector<std::string> words;  // argv as given, for the provenance of a run
  std::string tail = ".csv";       // -f / -F, the last one wins
  bool finished = false;           // --help or --version was answered: nothing more to do

  // Answers of the dialog given in advance (the question is then not asked).
  std::optional<std::string> fitType, dupRate, fracEss, g;
  std::optional<bool> overwrite;  // --overwrite / --no-overwrite

  // The model constants and the grid (checked by readExperimentOptions).
  std::optional<std::string> N, L, mu, rho, v, effectDist, gList, cList;
  bool quick = false;  // --quick: every point's schedule shortened
  // Every point's schedule given outright (checked by readExperimentOptions).
  std::optional<std::string> burnIn, interval, measurements;
  bool settle = false;      // --settle: run on after the burn-in until the population has settled
  bool series = false;      // --series: write every point's measurement series
  bool resume = false;      // --resume: continue an interrupted run of the tail
  bool listPoints = false;  // --list-points: print the grid's points and end
  bool listLandscapes = false;  // --list-landscapes: print the landscape table and end
  bool listRecordKeys = false;  // --list-record-keys: print the run record's keys and end
  // --precision REL, --max-generations T, --precision-columns A,B (checked by
  // readExperimentOptions).
  std::optional<std::string> precision, maxGenerations, precisionColumns;

  std::optional<std::string> points;      // --points LIST
  std::optional<std::string> seed;        // --seed S
  std::optional<std::string> seedsFrom;   // --seeds-from FILE
  std::optional<std::string> checkpoint;  // --checkpoint MINUTES
  std::optional<std::string> replicates;  // --replicates R
};

// Reads argv. --help and --version print to `out` and set `finished`. Throws RunRefused with an
// "Error in main(): ..." line for an unknown option or a missing value, and with "Error in
// filehandler: No filename given" when -f or -F has no tail after it.
CommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out);

// The usage text of --help.
std::string usageText();

#endif
