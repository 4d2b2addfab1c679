#include "point_arguments.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "FitnessLandscapes.hpp"
#include "dialog.hpp"
#include "experiment_options.hpp"
#include "number_text.hpp"
#include "run_refused.hpp"
#include "sweep.hpp"

namespace {

// The program's option and question names, as the keyword arguments spell them.
const std::pair<const char*, const char*> kKeywordOf[] = {{"--fit-type", "fit_type"},
                                                          {"--dup-rate", "dupRate"},
                                                          {"--frac-ess", "frac_ess"},
                                                          {"--g-list: ", ""},
                                                          {"--c-list: ", ""},
                                                          {"--effect-dist", "EffectDist"},
                                                          {"--N", "N"},
                                                          {"--L", "L"},
                                                          {"--mu", "mu"},
                                                          {"--rho", "rho"},
                                                          {"--v", "v"}};

// The program's refusal as a message about the keyword arguments: "Error in main(): --N = 1
// must lie between 2 and 10000000; see --help" becomes "N = 1 must lie between 2 and 10000000".
std::string keywordMessage(std::string message) {
  const std::string head = "Error in main(): ", tail = "; see --help";
  const std::size_t at = message.find(head);
  if (at != std::string::npos) message.erase(0, at + head.size());
  if (message.size() >= tail.size() &&
      message.compare(message.size() - tail.size(), tail.size(), tail) == 0)
    message.erase(message.size() - tail.size());
  for (const auto& [option, keyword] : kKeywordOf)
    for (std::size_t k = message.find(option); k != std::string::npos;
         k = message.find(option, k + std::strlen(keyword)))
      message.replace(k, std::strlen(option), keyword);
  return message;
}

// The arguments as the program's command line would give them.
CommandLine commandLineOf(const PointArguments& a) {
  CommandLine line;
  line.fitType = std::to_string(a.fit_type);
  // Given where the dialog asks, and elsewhere only when set, so that the program refuses them.
  if (takesDuplicationRate(a.fit_type) || a.dupRate != 0) line.dupRate = exactText(a.dupRate);
  const FitTypeRecord* landscape = findFitType(a.fit_type);
  if ((landscape && landscape->takesEssentialFraction) || a.frac_ess != 0)
    line.fracEss = exactText(a.frac_ess);
  line.g = "0";  // the g axis is the list below
  line.gList = std::to_string(a.g);
  line.cList = exactText(a.c);
  line.N = std::to_string(a.N);
  line.L = std::to_string(a.L);
  line.mu = exactText(a.mu);
  line.rho = exactText(a.rho);
  line.v = exactText(a.v);
  line.effectDist = std::to_string(a.EffectDist);
  line.quick = a.quick;
  return line;
}

// What the program's rules leave to its typed input: numbers that are numbers.
void checkBeyondTheProgram(const PointArguments& a) {
  const std::pair<const char*, double> numbers[] = {
      {"dupRate", a.dupRate}, {"frac_ess", a.frac_ess}, {"c", a.c},
      {"mu", a.mu},           {"rho", a.rho},           {"v", a.v}};
  for (const auto& [name, x] : numbers)
    if (!std::isfinite(x))
      throw std::invalid_argument(std::string(name) + " = " + exactText(x) +
                                  " is not a finite number");
}

}  // namespace

PointRun pointRunFor(const PointArguments& a) {
  checkBeyondTheProgram(a);
  // The point is the only one of the grid g x c that the program would run for these options and
  // answers: its checks, constants, g_ess, w and schedule.
  ExperimentOptions options;
  LandscapeAnswers answers;
  PointSettings p;
  try {
    const CommandLine line = commandLineOf(a);
    std::istringstream noAnswers;
    std::ostream quiet(nullptr);
    options = readExperimentOptions(line);
    answers = askLandscape(noAnswers, quiet, line);
    const ParameterGrid grid = askGrid(options, noAnswers, quiet, line);
    p = derivePoint(0, options.constants, answers, grid, options.divisors);
  } catch (const RunRefused& refused) {
    throw std::invalid_argument(keywordMessage(refused.what()));
  }

  return pointRun(options.constants, answers, p);
}

std::uint64_t seedOrFresh(const std::optional<std::uint64_t>& seed) {
  if (seed) return *seed;
  return std::random_device()();
}
