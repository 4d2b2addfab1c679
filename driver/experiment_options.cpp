#include "experiment_options.hpp"

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "dialog.hpp"
#include "number_text.hpp"
#include "run_refused.hpp"

namespace {

[[noreturn]] void refuse(const std::string& why) {
  throw RunRefused("Error in main(): " + why + "; see --help");
}

int integerOption(const std::optional<std::string>& text, const char* option, int fallback,
                  int least, int most) {
  if (!text) return fallback;
  const std::optional<int> value = readInteger(*text);
  if (!value) refuse(std::string(option) + " '" + *text + "' is not an integer");
  if (*value < least || *value > most)
    refuse(std::string(option) + " = " + std::to_string(*value) + " must lie between " +
           std::to_string(least) + " and " + std::to_string(most));
  return *value;
}

double numberOption(const std::optional<std::string>& text, const char* option, double fallback,
                    double least, bool leastIncluded) {
  if (!text) return fallback;
  const std::optional<double> value = readNumber(*text);
  if (!value) refuse(std::string(option) + " '" + *text + "' is not a number");
  if (leastIncluded ? *value < least : *value <= least)
    refuse(std::string(option) + " = " + exactText(*value) + " must be " +
           (leastIncluded ? "at least " : "above ") + exactText(least));
  return *value;
}

std::vector<double> listOption(const std::string& text, const char* option, bool integers) {
  std::vector<double> values;
  if (text.empty() || text.back() == ',')
    refuse(std::string(option) + " '" + text + "' is empty or ends in a comma");
  std::stringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    const std::optional<double> value =
        integers ? (readInteger(item) ? std::optional<double>(*readInteger(item)) : std::nullopt)
                 : readNumber(item);
    if (!value)
      refuse(std::string(option) + ": '" + item + "' is not " +
             (integers ? "an integer" : "a number"));
    values.push_back(*value);
  }
  return values;
}

// Two values that the result files write alike would make two points indistinguishable.
void refuseLookalikes(const std::vector<double>& values, const char* option) {
  std::map<std::string, double> written;
  for (double x : values) {
    std::ostringstream text;
    text << x;
    const auto seen = written.emplace(text.str(), x);
    if (!seen.second)
      refuse(std::string(option) + ": the values " + exactText(seen.first->second) + " and " +
             exactText(x) + " are the same in the result files (6 significant digits)");
  }
}

}  // namespace

ExperimentOptions readExperimentOptions(const CommandLine& line) {
  ExperimentOptions o;
  const ModelConstants standard;
  const int N = integerOption(line.N, "--N", standard.N, 2, 10000000);
  const int L = integerOption(line.L, "--L", standard.L, 1, 1000000);
  const double mu = numberOption(line.mu, "--mu", standard.mu, 0.0, false);
  const double rho = numberOption(line.rho, "--rho", standard.rho, 0.0, true);
  const double v = numberOption(line.v, "--v", standard.v, 0.0, true);
  const int EffectDist = integerOption(line.effectDist, "--effect-dist", standard.EffectDist, 0, 2);
  // The model counts mutable sites, L N, in an int.
  if (static_cast<long long>(L) * N > 2147483647LL)
    refuse("--L = " + std::to_string(L) + " and --N = " + std::to_string(N) + " give L N = " +
           std::to_string(static_cast<long long>(L) * N) + " mutable sites, more than 2147483647");
  o.constants = ModelConstants::from(N, L, mu, rho, v, EffectDist);
  if (line.quick) o.divisors = ScheduleDivisors::quick();

  // The schedule is 10 N / mu / L generations of burn-in, then intervals of N / mu / L.
  const double burnIn = 10.0 * N / mu / L;
  if (!(burnIn <= kMaxBurnIn))
    refuse("a burn-in of 10 N / mu / L = " + exactText(burnIn) +
           " generations is longer than a point can run (" + exactText(kMaxBurnIn) +
           "); raise --mu or --L");
  if (line.gList) {
    o.gList = listOption(*line.gList, "--g-list", true);
    refuseLookalikes(*o.gList, "--g-list");
    for (double g : *o.gList)
      if (g < 1 || g > maxTraitsPerPoint(N))
        refuse("--g-list: g = " + exactText(g) + " must lie between 1 and " +
               std::to_string(maxTraitsPerPoint(N)) +
               " (10^8 / N: the N genomes of a point may all differ)");
  }
  if (line.cList) {
    o.cList = listOption(*line.cList, "--c-list", false);
    refuseLookalikes(*o.cList, "--c-list");
    for (double c : *o.cList)
      if (c < 0) refuse("--c-list: c = " + exactText(c) + " must be at least 0");
  }
  const std::size_t points = (o.gList ? o.gList->size() : 6) * (o.cList ? o.cList->size() : 5);
  if (points > kMaxGridPoints)
    refuse("a grid of " + std::to_string(points) + " points is larger than " +
           std::to_string(kMaxGridPoints));
  return o;
}
