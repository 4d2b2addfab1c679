/*
 * Decides whether a parameter point can run, one pure function per setting or combination, each
 * giving an empty result or a finished sentence. Small range helpers carry most single-value
 * checks, and combined checks then bound what those values give together: run length, memory,
 * mutation counts and log-fitness. The combined checks divide by N, mu and L and cast g to int, so
 * the single-value checks have to pass first. Negative landscape answers are likewise replaced
 * before they are checked. Bounds on computed values are mostly written so that infinity and NaN
 * fail them.
 */
#include "point_rules.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "number_text.hpp"

namespace {

Refusal notFinite(const char* name, double x) {
  if (std::isfinite(x)) return std::nullopt;
  return std::string(name) + " = " + exactText(x) + " is not a finite number";
}

// Both ends are allowed. The int settings are widened to long long, so the comparison and the
// printed number are exact.
Refusal outside(const char* name, long long x, long long least, long long most) {
  if (x >= least && x <= most) return std::nullopt;
  return std::string(name) + " = " + std::to_string(x) + " must lie between " +
         std::to_string(least) + " and " + std::to_string(most);
}

// Finiteness is tested first, so infinity, which would pass a lower bound alone, is refused with
// its own message. leastIncluded chooses between "at least", as for rho = 0, and "above", as for
// mu, which is later a divisor.
Refusal below(const char* name, double x, double least, bool leastIncluded) {
  if (Refusal why = notFinite(name, x)) return why;
  if (leastIncluded ? x >= least : x > least) return std::nullopt;
  return std::string(name) + " = " + exactText(x) + " must be " +
         (leastIncluded ? "at least " : "above ") + exactText(least);
}

Refusal wholeNumber(double x, const char* name, double least, const char* unit) {
  // The value arrives as a double so that 2.5 or 1e12 can be refused here with its own text,
  // before a conversion to an integer could truncate or overflow it.
  if (std::isfinite(x) && x == std::floor(x) && x >= least && x <= kMaxBurnIn) return std::nullopt;
  return std::string(name) + " " + exactText(x) + " is not a whole number of " + unit + " from " +
         exactText(least) + " to " + exactText(kMaxBurnIn);
}

}  // namespace

Refusal checkBurnIn(double generations, const char* name) {
  return wholeNumber(generations, name, 0, "generations");
}

Refusal checkInterval(double generations, const char* name) {
  return wholeNumber(generations, name, 1, "generations");
}

Refusal checkMeasurements(double measurements, const char* name) {
  return wholeNumber(measurements, name, 1, "measurements");
}

// Needed even when all three values pass their own checks: a measurement count and an interval
// near 2147483647 multiply to about 4.6e18, far above 2^53.
Refusal checkPointLength(double burnIn, double measurements, double interval) {
  const double generations = burnIn + measurements * interval;
  if (generations <= kMaxPointGenerations) return std::nullopt;
  return "a burn-in of " + exactText(burnIn) + " generations and " + exactText(measurements) +
         " measurements " + exactText(interval) + " generations apart make " +
         exactText(generations) + " generations, more than a point can count (" +
         exactText(kMaxPointGenerations) + ")";
}

Refusal checkPrecision(double relative, const char* name) {
  if (std::isfinite(relative) && relative > 0.0 && relative <= 1.0) return std::nullopt;
  return std::string(name) + " " + exactText(relative) +
         " is not a relative standard error above 0 and at most 1";
}

Refusal checkMaxGenerations(double generations, unsigned long firstCheck, unsigned long t_interval,
                            const char* name) {
  // Multiplied as doubles, so a large interval cannot wrap around as an unsigned product could.
  // With a first check at 40 measurements 500 generations apart, the least accepted value is
  // 20000.
  const double least = static_cast<double>(firstCheck) * static_cast<double>(t_interval);
  if (std::isfinite(generations) && generations == std::floor(generations) &&
      generations >= least && generations <= kMaxPointGenerations)
    return std::nullopt;
  return std::string(name) + " " + exactText(generations) + " is not a whole number of " +
         "generations from " + exactText(least) + " (the first check's " +
         std::to_string(firstCheck) + " measurements " + std::to_string(t_interval) +
         " generations apart) to " + exactText(kMaxPointGenerations);
}

const SettingNames& optionNames() {
  // Filled by position, so the order must follow the fields of SettingNames; a swapped pair would
  // make a message name the wrong setting. The table is static because callers receive a reference
  // to it.
  static const SettingNames names{"--N", "--L",           "--mu",       "--rho",
                                  "--v", "--effect-dist", "--dup-rate", "--frac-ess"};
  return names;
}

const SettingNames& keywordNames() {
  static const SettingNames names{"N", "L",           "mu",       "rho",
                                  "v", "effect_dist", "dup_rate", "frac_ess"};
  return names;
}

int maxTraitsPerPoint(int N) {
  // The cast rounds down, which keeps the total within the limit: N = 1000 gives 800e6 / 11700 =
  // 68376.07, so 68376 traits. At the largest N, 10000000, 9 traits remain.
  return static_cast<int>(kPointMemory / (8.0 * N + kBytesPerTraitBesides));
}

Refusal checkConstants(const ModelConstants& k, const SettingNames& names) {
  // Every check in the list is evaluated, and the first refusal in list order is the one reported.
  // Past this loop N and L are at least 1 and mu is above 0, which the divisions below rely on.
  for (Refusal why :
       {outside(names.N, k.N, 2, 10000000), outside(names.L, k.L, 1, 1000000),
        below(names.mu, k.mu, 0.0, false), below(names.rho, k.rho, 0.0, true),
        below(names.v, k.v, 0.0, true), outside(names.EffectDist, k.EffectDist, 0, 2)})
    if (why) return why;
  // The model counts mutable sites, L N, in an int.
  const long long sites = static_cast<long long>(k.L) * k.N;
  if (sites > 2147483647LL)
    return std::string(names.L) + " = " + std::to_string(k.L) + " and " + names.N + " = " +
           std::to_string(k.N) + " give L N = " + std::to_string(sites) +
           " mutable sites, more than 2147483647";
  // The schedule is 10 N / mu / L generations of burn-in, then intervals of N / mu / L.
  const double burnIn = 10.0 * k.N / k.mu / k.L;
  // Written as a negated comparison so that a quotient overflowing to infinity under a tiny mu is
  // refused too.
  if (!(burnIn <= kMaxBurnIn))
    return "a burn-in of 10 N / mu / L = " + exactText(burnIn) +
           " generations is longer than a point can run (" + exactText(kMaxBurnIn) + "); raise " +
           names.mu + " or " + names.L;
  return std::nullopt;
}

Refusal checkTraitCount(double g, int N) {
  // A NaN fails both comparisons and is refused. The message spells out 3700 bytes and 800 MB as
  // text, so it has to change together with kBytesPerTraitBesides and kPointMemory.
  if (g >= 1 && g <= maxTraitsPerPoint(N)) return std::nullopt;
  return "g = " + exactText(g) + " must lie between 1 and " + std::to_string(maxTraitsPerPoint(N)) +
         " (a point of N = " + std::to_string(N) + " holds up to 8 N + 3700 bytes per trait " +
         "and must stay within 800 MB)";
}

Refusal checkSelectionStrength(double c) {
  return below("c", c, 0.0, true);
}

// The largest contribution of one trait under the landscape, per unit of selection strength.
double largestContribution(const ModelConstants& k, int fit_type) {
  double largest = 1.0;  // folding and step: at most 1 per trait
  // Essential and other genes may follow different landscapes, and the larger contribution counts
  // for both. A code without a record keeps the bound of 1.
  if (const FitTypeRecord* record = findFitType(fit_type))
    for (int type : {record->essentialGene, record->otherGene}) {
      // L is converted before squaring, since L = 1000000 gives 1e12, too large for an int.
      if (type == LandscapeType::kQuadratic) largest = std::max(largest, (double)k.L * k.L);
      // From L = 710 the exponential is infinite in a double, which the callers' negated
      // comparisons refuse.
      if (type == LandscapeType::kExpApprox) largest = std::max(largest, std::exp((double)k.L));
    }
  return largest;
}

Refusal checkPointArithmetic(const ModelConstants& k, int fit_type, double g, double c) {
  const double G = modelTraitCount(static_cast<int>(g), fit_type);
  // Treats every trait as essential, which can only overstate the log-fitness. The limit of 1e150
  // keeps its square, 1e300, below the largest double. Where G 10 c / N is 1 under the exponential
  // landscape, L = 345 passes (about 6.8e149) and L = 346 does not.
  const double largest = largestContribution(k, fit_type);
  // Essential genes carry ten times the strength.
  const double logFitness = G * 10.0 * c / k.N * largest;
  if (!(logFitness <= 1e150))
    return "c = " + exactText(c) + " with g = " + exactText(g) + " gives log-fitness values up " +
           "to " + exactText(logFitness) + ", beyond what the sums of a point hold (1e150)";
  // For L = 1000, N = 1000 and mu = 0.1 this is 50000 mutations per trait, so the limit per
  // generation is passed beyond 20000 traits, long before the limit per trait.
  const double perTrait = (double)k.L * k.N * (k.mu * 0.5);
  if (perTrait > 1e8 || G * perTrait > 1e9)
    return "mu = " + exactText(k.mu) + " gives " + exactText(G * perTrait) +
           " mutations per generation at g = " + exactText(g) +
           " (L N mu / 2 = " + exactText(perTrait) +
           " per trait); a point can draw at most 1e8 per trait and run " +
           "at most 1e9 per generation";
  return std::nullopt;
}

// This and the next function wrap a flag of the record as a plain function, the form fitTypeCodes
// takes as its filter.
bool asksDuplicationRate(const FitTypeRecord& row) {
  return row.takesDuplicationRate;
}
bool asksEssentialFraction(const FitTypeRecord& row) {
  return row.takesEssentialFraction;
}

std::string fitTypeCodes(bool (*has)(const FitTypeRecord&)) {
  // The matches are collected before any text is made, because the last separator depends on how
  // many there are. Testing k == 0 first keeps a single code free of "and"; two codes give "1 and
  // 13".
  std::vector<int> codes;
  for (const FitTypeRecord& row : kFitTypes)
    if (has == nullptr || has(row)) codes.push_back(row.code);
  std::string text;
  for (std::size_t k = 0; k < codes.size(); ++k)
    text += (k == 0 ? "" : k + 1 == codes.size() ? " and " : ", ") + std::to_string(codes[k]);
  return text;
}

Refusal checkFitType(int fit_type) {
  if (hasLandscape(fit_type)) return std::nullopt;
  std::string possible;
  for (const FitTypeRecord& row : kFitTypes)
    possible += (possible.empty() ? "" : ", ") + std::to_string(row.code) + " (" + row.name + ")";
  return "fit_type = " + std::to_string(fit_type) +
         " has no fitness landscape; possible: " + possible;
}

Refusal checkDupRate(double dupRate, const char* name) {
  // Must precede the sign test, which minus infinity would pass.
  if (Refusal why = notFinite(name, dupRate)) return why;
  if (dupRate <= 0) return std::nullopt;
  return std::string(name) + " = " + exactText(dupRate) +
         " is not possible: genes are duplicated immediately after a loss (-1, or any negative "
         "answer) or never (0)";
}

Refusal checkFracEss(double frac_ess) {
  if (Refusal why = notFinite("frac_ess", frac_ess)) return why;
  // Negative fractions pass here; replaceNegativeFracEss is what turns them into 0.1.
  if (frac_ess <= 1) return std::nullopt;
  return "frac_ess = " + exactText(frac_ess) +
         " is above 1; a point cannot have more essential genes than genes";
}

// Looks at whether a setting was given, not at its value, so even a harmless value is refused
// where the landscape ignores it. The duplication rate is reported first if both are misplaced.
Refusal checkUnasked(int fit_type, bool dupRateGiven, bool fracEssGiven,
                     const SettingNames& names) {
  const std::string landscape = std::to_string(fit_type);
  if (dupRateGiven && !takesDuplicationRate(fit_type))
    return std::string(names.dupRate) + " applies only to fit_type " +
           fitTypeCodes(asksDuplicationRate) + ", not to " + landscape;
  const FitTypeRecord* record = findFitType(fit_type);
  // A code without a record takes no essential fraction, and the null test also guards the member
  // access.
  if (fracEssGiven && !(record && record->takesEssentialFraction))
    return std::string(names.fracEss) + " applies only to fit_type " +
           fitTypeCodes(asksEssentialFraction) + ", not to " + landscape;
  return std::nullopt;
}

// In this and the two replacements below, zero counts as an answer and is kept. A NaN is not below
// 0, so it passes through the two double versions for the later finiteness check to refuse.
int replaceNegativeFitType(int fit_type) {
  return fit_type < 0 ? 0 : fit_type;
}
double replaceNegativeDupRate(double dupRate) {
  return dupRate < 0 ? -1.0 : dupRate;
}
double replaceNegativeFracEss(double frac_ess) {
  return frac_ess < 0 ? 0.1 : frac_ess;
}

Refusal checkTraitSelections(const ModelConstants& k, int fit_type,
                             const std::vector<double>& c_i) {
  double sum = 0.0;
  for (std::size_t i = 0; i < c_i.size(); ++i) {
    // The index in the message counts from 0, as the vector does.
    if (Refusal why = below("c_i", c_i[i], 0.0, true))
      return "trait " + std::to_string(i) + ": " + *why;
    sum += c_i[i];
  }
  // The strengths are summed as given, without the factor of ten of checkPointArithmetic. With a
  // sum of 500, N = 1000 and a quadratic landscape of L = 100 the bound is 0.5 * 10000 = 5000. A
  // sum that overflows to infinity is refused by the negated comparison.
  const double logFitness = sum / k.N * largestContribution(k, fit_type);
  if (!(logFitness <= 1e150))
    return "selection strengths c_i adding up to " + exactText(sum) +
           " give log-fitness values up to " + exactText(logFitness) +
           ", beyond what the sums of a point hold (1e150)";
  return std::nullopt;
}

Refusal checkTraitValue(const ModelConstants& k, double x, const char* name) {
  // Both ends are allowed: L = 100 accepts -100 to 200.
  if (std::isfinite(x) && x >= -k.L && x <= 2.0 * k.L) return std::nullopt;
  return std::string(name) + " = " + exactText(x) +
         " lies outside -L .. 2 L = " + std::to_string(-k.L) + " .. " + std::to_string(2 * k.L) +
         " (a trait's scale 0 .. L and its width either side)";
}
