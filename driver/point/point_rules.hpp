// The rules of a valid parameter point: which constants, landscapes, numbers of traits and
// selection strengths the model can run. The option reader, the console dialog and the Python
// module all check a point by these functions, so that one value is refused alike everywhere.
//
// Each check returns the reason a value is refused as a sentence without the caller's prefix
// ("N = 1 must lie between 2 and 10000000"), or nothing when the value is fine. The settings are
// named as the caller's user knows them: by option ("--N") or by keyword argument ("N").
#ifndef POINT_RULES_HPP
#define POINT_RULES_HPP

#include <optional>
#include <string>
#include <vector>

#include "FitnessLandscapes.hpp"
#include "experiment.hpp"

// How a caller names the settings in its messages.
struct SettingNames {
  const char *N, *L, *mu, *rho, *v, *EffectDist, *dupRate, *fracEss;
};
const SettingNames& optionNames();   // --N, --L, --mu, ..., --dup-rate, --frac-ess
const SettingNames& keywordNames();  // N, L, mu, ..., dup_rate, frac_ess (Python's keywords)

using Refusal = std::optional<std::string>;

// The longest burn-in a point may have, in generations (10 N / mu / L, rounded to an int).
constexpr double kMaxBurnIn = 2147483647.0;

// The largest number of traits a point may have: a point holds per trait up to 8 N bytes of
// trait values (its N genomes may all differ) and about kBytesPerTraitBesides bytes of
// statistics, sums and batch sums of its measurements, and must stay within kPointMemory.
constexpr double kPointMemory = 800e6;
constexpr double kBytesPerTraitBesides = 3700;
int maxTraitsPerPoint(int N);

// N, L, mu, rho, v and EffectDist, the mutable sites L N that the model counts in an int, and
// the burn-in they give.
Refusal checkConstants(const ModelConstants& k, const SettingNames& names);
// A number of traits g of the grid.
Refusal checkTraitCount(double g, int N);
// A selection strength c of the grid.
Refusal checkSelectionStrength(double c);
// What a point's arithmetic can hold: the log-fitness of a genome, at most G c / N times the
// largest contribution of one trait under the landscape (L^2 quadratic, e^L exponential, 1
// folding and step), and its square in the sums, stay finite (below 1e150); the mutations of a
// generation, L N mu / 2 per trait, stay within the count of a draw (1e8 per trait) and a
// generation's work within 1e9 mutations.
Refusal checkPointArithmetic(const ModelConstants& k, int fit_type, double g, double c);
// Selection strengths set trait by trait, as c_i (N times the per-individual strength; the
// Python module): each finite and at least 0, and the log-fitness they give, their sum over N
// times the largest contribution of one trait, within the bound above.
Refusal checkTraitSelections(const ModelConstants& k, int fit_type, const std::vector<double>& c_i);
// A trait value or an optimum set by hand: finite and within -L .. 2 L, the trait's scale 0 .. L
// and its width either side (a mutation may carry a value a little past its scale); farther
// values would take a genome's log-fitness beyond the bound above.
Refusal checkTraitValue(const ModelConstants& k, double x, const char* name);

// A schedule given outright, in generations and measurements: a whole number of generations of
// burn-in (0 allowed), of generations between two measurements (at least 1), and of
// measurements (at least 1), each at most kMaxBurnIn. `name` is how the caller's user knows
// the setting ("--burn-in").
Refusal checkBurnIn(double generations, const char* name);
Refusal checkInterval(double generations, const char* name);
Refusal checkMeasurements(double measurements, const char* name);
// The most generations a point may run: its counts stay exact in a double, as the progress
// lines and the run record hold them.
constexpr double kMaxPointGenerations = 9007199254740992.0;  // 2^53
// The generations of a point, burn-in plus measurements times interval, within that bound.
Refusal checkPointLength(double burnIn, double measurements, double interval);

// --precision: a relative standard error above 0 and at most 1.
Refusal checkPrecision(double relative, const char* name);
// --max-generations: a whole number of generations of measurements, at least the first check's
// `firstCheck` measurements t_interval apart (kPrecisionFirstCheck, precision.hpp) and at most
// kMaxPointGenerations.
Refusal checkMaxGenerations(double generations, unsigned long firstCheck, unsigned long t_interval,
                            const char* name);

// The landscape answers after the replacement of negative answers: a landscape the model has,
// genes duplicated at once or never, and no more essential genes than genes.
Refusal checkFitType(int fit_type);
// The codes of kFitTypes whose row `has`, as "1, 13 and 15"; every code without `has`.
std::string fitTypeCodes(bool (*has)(const FitTypeRecord&) = nullptr);
bool asksDuplicationRate(const FitTypeRecord& row);
bool asksEssentialFraction(const FitTypeRecord& row);
// `name`: the duplication rate's name where it was given (the dialog's dupRate, a keyword).
Refusal checkDupRate(double dupRate, const char* name = "dupRate");
Refusal checkFracEss(double frac_ess);
// A duplication rate or an essential fraction given for a landscape that does not ask for it.
Refusal checkUnasked(int fit_type, bool dupRateGiven, bool fracEssGiven, const SettingNames& names);

// The dialog's replacement of negative answers: fit_type 0, dupRate -1 (duplicate at once) and
// frac_ess 0.1.
int replaceNegativeFitType(int fit_type);
double replaceNegativeDupRate(double dupRate);
double replaceNegativeFracEss(double frac_ess);

#endif
