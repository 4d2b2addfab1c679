/*
 * Gathers what a run must know before it starts: the landscape with its two extra numbers, then
 * the grid of c and g values. An answer passes through takeAnswer, which prefers an option to the
 * input, then through a reader that turns the text into a number, and then through the range
 * checks. Refusals leave as RunRefused. The set-up read from the options comes in as
 * ExperimentOptions, and its N scales the c axis and bounds g.
 */
#include "dialog.hpp"

#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include "FitnessLandscapes.hpp"
#include "number_text.hpp"
#include "point_rules.hpp"
#include "run_refused.hpp"

namespace {

// One answer: the option's value when the command line gives it, else the next line of input.
struct Answer {
  std::string text;
  const char* option;  // the option it came from, or null for a typed answer
};

Answer takeAnswer(std::istream& in, std::ostream& err, const char* prompt, const char* name,
                  const std::optional<std::string>& given, const char* option) {
  // With an option no line of input is consumed, so the typed lines still match the questions that
  // are really asked.
  if (given) return {*given, option};
  err << prompt;
  std::string line;
  // An empty line counts as an answer and goes on to the number readers; only a failed read stops
  // here.
  if (!std::getline(in, line))
    throw RunRefused(std::string("\nError in main(): could not read ") + name +
                     ": no answer before the end of the input");
  return {line, nullptr};
}

// Quotes the text as received and adds the option's name if there is one: --g x gives "could not
// read g_m: 'x' (--g) is not an integer". It never returns, which is why the readers below may
// dereference their value after calling it.
[[noreturn]] void refuseAnswer(const Answer& a, const char* name, const char* expected) {
  std::string where = a.option ? std::string(" (") + a.option + ")" : "";
  throw RunRefused(std::string("\nError in main(): could not read ") + name + ": '" + a.text + "'" +
                   where + " is not " + expected);
}

int integerAnswer(const Answer& a, const char* name) {
  const std::optional<int> value = readInteger(a.text);
  if (!value) refuseAnswer(a, name, "an integer");
  return *value;
}

double numberAnswer(const Answer& a, const char* name) {
  const std::optional<double> value = readNumber(a.text);
  if (!value) refuseAnswer(a, name, "a number");
  return *value;
}

// The dialog's refusals begin on a line of their own, after the question's prompt.
void refuseIf(const Refusal& why) {
  if (why) throw RunRefused("\nError in main(): " + *why);
}

}  // namespace

LandscapeAnswers askLandscape(std::istream& in, std::ostream& err, const CommandLine& given) {
  LandscapeAnswers answers;
  // Said only to a run that left rho at its default.
  if (!given.rho) err << "Note: the recombination rate rho can be set with --rho (default 0).\n";

  answers.fit_type = integerAnswer(
      takeAnswer(in, err,
                 "Select type of fitness landscape (0: quadratic, 1: folding landscape, 3: "
                 "exp.-approx, 5: step function, 13: folding landscape and exp. approx for "
                 "essential genes):\t ",
                 "fit_type", given.fitType, "--fit-type"),
      "fit_type");
  // The replacement comes before the check, so the check, the later questions and the echo all see
  // the replaced type.
  answers.fit_type = replaceNegativeFitType(answers.fit_type);
  refuseIf(checkFitType(answers.fit_type));
  if (const Refusal why = checkUnasked(answers.fit_type, given.dupRate.has_value(),
                                       given.fracEss.has_value(), optionNames()))
    throw RunRefused("Error in main(): " + *why + "; see --help");

  answers.dupRate = 0.0;
  if (takesDuplicationRate(answers.fit_type)) {
    answers.dupRate = numberAnswer(takeAnswer(in, err,
                                              "Duplication rate after gene loss (-1.: immediately "
                                              "after loss): ",
                                              "dupRate", given.dupRate, "--dup-rate"),
                                   "dupRate");
  }
  // This runs for a landscape that was not asked as well: its 0.0 takes the same replacement and
  // check as an answer.
  answers.dupRate = replaceNegativeDupRate(answers.dupRate);
  refuseIf(checkDupRate(answers.dupRate));

  answers.frac_ess = 0.0;
  // The result of findFitType is used without a test, so checkFitType must have accepted the type
  // first.
  if (findFitType(answers.fit_type)->takesEssentialFraction) {
    answers.frac_ess = numberAnswer(
        takeAnswer(in, err, "fraction of essential genes (negative input makes standard: 0.1)? ",
                   "frac_ess", given.fracEss, "--frac-ess"),
        "frac_ess");
  }
  answers.frac_ess = replaceNegativeFracEss(answers.frac_ess);
  refuseIf(checkFracEss(answers.frac_ess));
  return answers;
}

ParameterGrid askGrid(const ExperimentOptions& options, std::istream& in, std::ostream& err,
                      const CommandLine& given) {
  const ModelConstants& k = options.constants;
  ParameterGrid grid;
  grid.n_c = 5;
  grid.c_min = 2e-4 * k.N;
  grid.c_max = k.N + k.N;
  // The ratio c_max / c_min is 2 N / (2e-4 N) = 10^4 for any N, and its fourth root makes c_fac
  // 10. At N = 1000 the c values are 2000, 200, 20, 2 and 0.2.
  grid.c_fac = std::pow(grid.c_max / grid.c_min, 1.0 / (grid.n_c - 1));
  // These bounds give 10001 / 4 = 2500, log 2500 / log 4 is about 5.64, and 1 + 5.64 is cut to n_g
  // = 6. The g values are then 4, 16, 64, 256, 1024 and 4096.
  grid.g_min = 4;
  grid.g_max = 10001;
  grid.g_fac = 4;
  // g_max / g_min is an integer division: g_max only bounds the number of g values.
  grid.n_g = static_cast<int>(1.0 + std::log(grid.g_max / grid.g_min) / std::log(grid.g_fac));

  grid.g_m = -1;
  grid.g_m = integerAnswer(
      takeAnswer(in, err, "g traits (<=0: take set of g's set at compilation): ", "g_m", given.g,
                 "--g"),
      "g_m");
  if (grid.g_m > maxTraitsPerPoint(k.N))
    throw RunRefused("\nError in main(): g_m = " + std::to_string(grid.g_m) +
                     " is above the largest number of traits a point can hold, " +
                     std::to_string(maxTraitsPerPoint(k.N)) + " (8 N + 3700 bytes per trait " +
                     "within 800 MB at N = " + std::to_string(k.N) + ")");
  // A positive g_m wins over --g-list. With n_g = 1 the loop below runs for j = 0 alone, where
  // g_fac to the power 0 leaves g_min, that is g_m itself.
  if (grid.g_m > 0) {
    grid.g_min = grid.g_m;
    grid.g_max = grid.g_m;
    grid.n_g = 1;
  }

  // c falls from c_max by the factor c_fac per step; g rises from g_min by g_fac per step.
  if (options.cList) {
    grid.c_values = *options.cList;
  } else {
    for (int m = 0; m < grid.n_c; ++m)
      grid.c_values.push_back(grid.c_max / std::pow(grid.c_fac, (double)m));
  }
  if (grid.g_m <= 0 && options.gList) {
    grid.g_values = *options.gList;
  } else {
    for (int j = 0; j < grid.n_g; ++j)
      grid.g_values.push_back(grid.g_min * std::pow((double)grid.g_fac, (double)j));
  }
  // The compiled g values obey the same bound as typed ones.
  if (grid.g_m <= 0 && !options.gList)
    for (double g : grid.g_values)
      if (checkTraitCount(g, k.N))
        throw RunRefused(
            "\nError in main(): the compiled g list holds g = " + exactText(g) +
            ", above the largest number of traits a point can hold at N = " + std::to_string(k.N) +
            ", " + std::to_string(maxTraitsPerPoint(k.N)) + "; give --g-list or --g");
  // The counts are taken again from the lists, since --c-list and --g-list may hold other numbers
  // of values than computed above. The compiled grid has 5 * 6 = 30 points.
  grid.n_c = static_cast<int>(grid.c_values.size());
  grid.n_g = static_cast<int>(grid.g_values.size());
  grid.n_param = grid.n_c * grid.n_g;
  return grid;
}

void echoAnswers(const ParameterGrid& grid, const LandscapeAnswers& answers, std::ostream& err) {
  err << "No of parameters: " << grid.n_param << "\tn_c = " << grid.n_c << "\t n_g = " << grid.n_g
      << std::endl;
  err << "\nControl input:\t fit_type = " << answers.fit_type << "\tdupRate = " << answers.dupRate
      << "\tfrac_ess = " << answers.frac_ess << "\tg_m = " << grid.g_m << std::endl
      << std::endl;
}
