/*
 * Turns the program's argument words into one CommandLine value, or refuses them with RunRefused.
 * The words are first scanned by hand for options lacking their value, then a CLI11 parser writes
 * straight into the CommandLine and two local flags, and last come the checks that span options or
 * look inside the tail. Help and version text goes to the caller's stream and marks the result as
 * finished. The help footer is put together from the landscape table, so usageText and --help show
 * the same text.
 */
#include "command_line.hpp"

#include <CLI/CLI.hpp>
#include <memory>

#include "FitnessLandscapes.hpp"
#include "build_info.hpp"
#include "point_rules.hpp"
#include "run_refused.hpp"

namespace {

// The footer of --help: the questions, the landscapes from their table.
std::string questionsText() {
  // One line per table row, each ending in a newline, so the raw text that follows it starts on a
  // line of its own. The codes named in questions 2 and 3 come from fitTypeCodes with a predicate,
  // so they need no edit here when the table changes.
  std::string landscapes;
  for (const FitTypeRecord& row : kFitTypes)
    landscapes += "       " + std::to_string(row.code) + " " + row.name + "\n";
  return R"(
Questions (on the error stream, one answer per line on standard input; an option above answers
its question in advance, and with all of them nothing is read from standard input):
  1. fit_type, the fitness landscape (--fit-type), one of
)" + landscapes +
         R"(     a negative answer means 0.
  2. only for )" +
         fitTypeCodes(asksDuplicationRate) +
         R"(: dupRate, duplication after gene loss (--dup-rate): -1 (any negative
     answer) duplicates immediately after a loss, 0 never.
  3. only for )" +
         fitTypeCodes(asksEssentialFraction) +
         R"(: frac_ess, the fraction of essential genes (--frac-ess), at most 1; a negative
     answer means 0.1.
  4. only when files of the tail exist: overwrite them? 1 yes, 0 no (--overwrite,
     --no-overwrite).
  5. g_m, a fixed number of traits g (--g); 0 or less runs the grid's g list (--g-list,
     else 4 ... 4096).
Each answer is one number on a line of its own; anything else ends the run with an error before
any file is touched. Results go to steadystate/data_TAIL, stat_TAIL, info_TAIL and seeds_TAIL,
the standard errors to dataSE_TAIL and statSE_TAIL, the run record to run_TAIL.json, with
--series the measurement series to series_TAIL, and with --replicates R each replicate N's
records to data-rN_TAIL, stat-rN_TAIL, dataSE-rN_TAIL, statSE-rN_TAIL and seeds-rN_TAIL.)";
}

// The options that take a value. CLI11 would take a following option as the value
// ("-f --points 3" once made --points the tail); a tail may not begin with '-' at all, other
// values (a negative rate) may not begin with "--".
bool isFileNameOption(const std::string& word) {
  return word == "-f" || word == "-F";
}
// The match is on the whole word: "--seed" is found, while "--seed=5" is not, as it carries its
// value itself and needs no following word.
bool takesValue(const std::string& word) {
  for (const char* option :
       {"--fit-type", "--dup-rate", "--frac-ess", "--g", "--points", "--seed", "--seeds-from",
        "--burn-in", "--interval", "--measurements", "--checkpoint", "--precision",
        "--max-generations", "--precision-columns", "--replicates"})
    if (word == option) return true;
  return false;
}

// The parser keeps references to line and the three flags and fills them during parse(), so all
// four must outlive the returned app. Callers therefore declare them before it. The app lives on
// the heap because a CLI::App cannot be copied.
std::unique_ptr<CLI::App> buildApp(CommandLine& line, bool& version, bool& overwrite, bool& keep) {
  auto app = std::make_unique<CLI::App>(
      "wftraits: a Wright-Fisher population whose genomes carry many quantitative traits under "
      "selection, swept over a grid of numbers of traits g and selection strengths c.",
      "wftraits");
  app->footer(questionsText());
  // Both spellings are one option, and the last one given wins: "-f a.csv -F b.csv" leaves b.csv.
  // Without this policy CLI11 refuses a single-valued option that is repeated.
  app->add_option("-f,-F", line.tail, "file-name tail of the output files (default .csv)")
      ->type_name("TAIL")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app->add_option("--fit-type", line.fitType, "answer to the landscape question")
      ->type_name("CODE");
  app->add_option("--dup-rate", line.dupRate, "answer to the duplication question (-1 or 0)")
      ->type_name("RATE");
  app->add_option("--frac-ess", line.fracEss, "answer to the essential-gene question")
      ->type_name("FRACTION");
  app->add_option("--g", line.g, "answer to the g question (a fixed number of traits)")
      ->type_name("G");
  app->add_flag("--overwrite", overwrite, "overwrite the files of the tail without asking");
  app->add_flag("--no-overwrite", keep, "refuse to run when files of the tail exist");
  app->add_option("--N", line.N, "population size (default 1000)")->type_name("N");
  app->add_option("--L", line.L, "trait length: the optima's scale (default 100)")->type_name("L");
  app->add_option("--mu", line.mu, "population-scaled mutation rate (default 0.025)")
      ->type_name("MU");
  app->add_option("--rho", line.rho, "population-scaled recombination rate (default 0)")
      ->type_name("RHO");
  app->add_option("--v", line.v, "population-scaled speed of the optima (default 0)")
      ->type_name("V");
  app->add_option("--effect-dist", line.effectDist,
                  "mutational effects: 0 constant (default), 1 normal, 2 exponential")
      ->type_name("CODE");
  app->add_option("--g-list", line.gList,
                  "numbers of traits of the grid (default 4,16,64,256,1024,4096)")
      ->type_name("G,...");
  // With N = 1000 the stated rule gives 2000/1 = 2000 for k = 0 down to 2000/10000 = 0.2 for k =
  // 4.
  app->add_option("--c-list", line.cList,
                  "selection strengths of the grid (default 2N/10^k, k = 0..4: "
                  "2000,200,20,2,0.2 at N = 1000)")
      ->type_name("C,...");
  // By the formulas in the help, N = 1000, mu = 0.025 and L = 100 give an interval of 1000 / 0.025
  // / 100 = 400 generations and a burn-in of 4000; --quick makes these 4 and 40. At g = 4 the
  // 512000 / 4 = 128000 measurements become 128.
  app->add_flag("--quick", line.quick,
                "shorten every point's schedule (burn-in and interval / 100, measurements / "
                "1000): a whole sweep in seconds, not at steady state");
  app->add_option("--burn-in", line.burnIn,
                  "generations of burn-in of every point (default 10 N / mu / L)")
      ->type_name("T");
  app->add_option("--interval", line.interval,
                  "generations between two measurements (default N / mu / L)")
      ->type_name("T");
  app->add_option("--measurements", line.measurements,
                  "measurements of every point (default 512000 / min(g, 256))")
      ->type_name("M");
  app->add_flag("--settle", line.settle,
                "after the burn-in, run on until the measurement series have settled (at most "
                "25 windows of 200 intervals), then measure");
  app->add_option("--precision", line.precision,
                  "measure every point until the relative standard error of its key columns is "
                  "at most REL (batches that double, checked at each doubling), instead of a "
                  "fixed number of measurements")
      ->type_name("REL");
  app->add_option("--max-generations", line.maxGenerations,
                  "under --precision, the most generations of measurements of a point (default "
                  "10 times its fixed schedule's, --measurements times --interval)")
      ->type_name("T");
  app->add_option("--precision-columns", line.precisionColumns,
                  "under --precision, the key columns (default Ftot,DistanceSelected; any "
                  "column of the series file but MeanSb and SbSq)")
      ->type_name("A,B");
  app->add_flag("--series", line.series,
                "write every point's measurement series to steadystate/series_TAIL");
  app->add_flag("--resume", line.resume,
                "continue an interrupted run of the tail with the same options and answers");
  app->add_flag("--list-points", line.listPoints,
                "print index, g, c and g_ess of every point of the grid and end");
  app->add_flag("--list-landscapes", line.listLandscapes,
                "print every fit_type code with its landscape and what it takes, and end");
  app->add_flag("--list-record-keys", line.listRecordKeys,
                "print every top-level key of the run record, and whether it shapes the results "
                "(shapes) or not (free), and end");
  app->add_option("--points", line.points,
                  "run only these points, e.g. -1,0-4,27 (-1 is the reference point)")
      ->type_name("LIST");
  app->add_option("--seed", line.seed, "seed the whole sweep from one number")->type_name("S");
  app->add_option("--seeds-from", line.seedsFrom,
                  "give each point the seed recorded in this seeds file of an earlier run")
      ->type_name("FILE");
  // checkpointMinutes holds the range: a number from 0 to 1e9. With 0 the elapsed time always
  // reaches the limit, so a save is due each time the hook asks.
  app->add_option("--checkpoint", line.checkpoint,
                  "save every running point's state at most every MINUTES minutes and when "
                  "stopped by SIGINT or SIGTERM (steadystate/ckpt_TAIL_pI); --resume continues "
                  "from it")
      ->type_name("MINUTES");
  app->add_option("--replicates", line.replicates,
                  "measure every point as R independent populations, each with its own seed "
                  "and burn-in (and --settle): the records hold their means, the "
                  "standard-error files their between-replicate errors, "
                  "steadystate/KIND-rN_TAIL replicate N's own records (default 1)")
      ->type_name("R");
  app->add_flag("--version", version, "print the program's version and exit");
  return app;
}

}  // namespace

std::string usageText() {
  // Throwaway targets: the app needs something to bind to, but nothing is parsed, so they keep
  // their initial values.
  CommandLine line;
  bool version = false, overwrite = false, keep = false;
  return buildApp(line, version, overwrite, keep)->help();
}

CommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out) {
  CommandLine line;
  // The words are recorded before anything can return or be refused, with the program's own name
  // first.
  for (int a = 0; a < argc; ++a) line.words.emplace_back(argv[a]);
  for (int a = 1; a < argc; ++a) {
    // Tested before each look at argv[a + 1], since at the last word there is no following
    // argument to read.
    const bool last = a + 1 >= argc;
    if (isFileNameOption(argv[a]) && (last || argv[a + 1][0] == '-')) {
      const std::string next = last ? "" : argv[a + 1];
      // "-f --points 3" lacks its tail; "-f -x.csv" names one that would read as an option.
      if (last || next.rfind("--", 0) == 0 || isFileNameOption(next) || next == "-h")
        throw RunRefused("Error in filehandler: No filename given");
      throw RunRefused("Error in filehandler: the tail '" + next +
                       "' begins with '-', which reads as an option; choose a tail that does "
                       "not");
    }
    // Only a double dash counts as a missing value, so "--dup-rate -1" and "--points -1,0-4" pass
    // while "--seed --quick" is refused. This scan comes before the parser, so "--seed --help" is
    // refused too and prints no help.
    if (takesValue(argv[a]) && (last || std::string(argv[a + 1]).rfind("--", 0) == 0))
      throw RunRefused(std::string("Error in main(): ") + argv[a] + " needs a value; see --help");
  }

  bool version = false, overwrite = false, keep = false;
  const auto app = buildApp(line, version, overwrite, keep);
  // CLI11 reports --help by throwing CallForHelp, which derives from ParseError, so its handler
  // must come first or a request for help would be refused as an error. The return there skips the
  // checks further down.
  try {
    app->parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app->help();
    line.finished = true;
    return line;
  } catch (const CLI::ParseError& e) {
    throw RunRefused(std::string("Error in main(): ") + e.what() + "; see --help");
  }
  if (overwrite && keep)
    throw RunRefused(
        "Error in main(): --overwrite and --no-overwrite exclude each other; see "
        "--help");
  // Three outcomes: --overwrite stores true, --no-overwrite stores false, and with neither the
  // field is left as it was, so the question can still be asked. Storing the one flag is enough
  // because both together were refused just above.
  if (overwrite || keep) line.overwrite = overwrite;
  // Unlike help, this does not return at once: the checks on the tail and the seeds still run
  // after the version is printed.
  if (version) {
    out << "wftraits " << programVersion() << " (commit " << programCommit() << ", "
        << programBuildType() << ", " << programCompiler() << ")\n";
    line.finished = true;
  }
  // The tail becomes part of names such as steadystate/data_TAIL, where a slash would name another
  // directory.
  if (line.tail.find('/') != std::string::npos)
    throw RunRefused("Error in filehandler: the tail '" + line.tail +
                     "' holds a '/'; the files stay inside steadystate");
  if (line.seed && line.seedsFrom)
    throw RunRefused("Error in main(): --seed and --seeds-from exclude each other; see --help");
  return line;
}
