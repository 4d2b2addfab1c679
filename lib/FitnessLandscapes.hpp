// The fitness landscapes: the named landscape codes, the one table from a model's fit_type to
// the landscape of each of its traits, and the per-trait contribution to the log-fitness
// (inline: it is evaluated twice for every mutation).
//
// A new landscape is a new case of traitFitness and a new row of kFitTypes; nothing else in the
// model compares landscape codes.
#ifndef FITNESSLANDSCAPES_HPP
#define FITNESSLANDSCAPES_HPP

#include <cmath>

// The landscapes that score one trait (the `type` of traitFitness).
namespace LandscapeType {
constexpr int kQuadratic = 0;
constexpr int kFolding = 1;  // logistic
constexpr int kExpApprox = 3;
constexpr int kStep = 5;
}  // namespace LandscapeType

// The landscape codes of a model (fit_type).
namespace FitType {
constexpr int kQuadratic = 0;
constexpr int kFolding = 1;
constexpr int kExpApprox = 3;
constexpr int kStep = 5;
constexpr int kMixedEssential = 13;  // essential genes under the exponential approximation
constexpr int kStepPushBack = 15;    // step function, essential genes held at the edge
// Quadratic traits whose strengths are drawn from an exponential distribution of mean c: not a
// landscape of the table below (the program refuses the code), but a model set up with it
// draws its strengths before the optima.
constexpr int kDrawnStrengths = 2;
}  // namespace FitType

// Whether a model of the code draws its traits' strengths (drawExpC) when it is set up.
constexpr bool drawsStrengths(int fit_type) {
  return fit_type == FitType::kDrawnStrengths;
}

// What a fit_type means: the landscape of each kind of trait, and the settings that go with it.
struct FitTypeRecord {
  int code;
  const char* name;   // as the console dialog names it
  int firstTrait;     // landscape of trait 0
  int essentialGene;  // landscape of traits 1 .. no_ess
  int otherGene;      // landscape of the traits above no_ess
  bool takesDuplicationRate;
  bool takesEssentialFraction;    // the essential genes are a fraction of the genes
  bool pushesBackEssentialGenes;  // gene 1 alone is essential and held at the edge; one more trait
};

// Every code that has a landscape.
inline constexpr FitTypeRecord kFitTypes[] = {
    {FitType::kQuadratic, "quadratic", LandscapeType::kQuadratic, LandscapeType::kQuadratic,
     LandscapeType::kQuadratic, false, false, false},
    {FitType::kFolding, "folding landscape", LandscapeType::kFolding, LandscapeType::kFolding,
     LandscapeType::kFolding, true, false, false},
    {FitType::kExpApprox, "exp.-approx", LandscapeType::kExpApprox, LandscapeType::kExpApprox,
     LandscapeType::kExpApprox, false, false, false},
    {FitType::kStep, "step function", LandscapeType::kStep, LandscapeType::kStep,
     LandscapeType::kStep, false, false, false},
    {FitType::kMixedEssential, "folding landscape and exp. approx for essential genes",
     LandscapeType::kQuadratic, LandscapeType::kExpApprox, LandscapeType::kFolding, true, true,
     false},
    {FitType::kStepPushBack, "step function with essential genes pushed back", LandscapeType::kStep,
     LandscapeType::kStep, LandscapeType::kStep, true, false, true},
};

// The table's record of a code; nullptr for a code without a landscape.
constexpr const FitTypeRecord* findFitType(int fit_type) {
  for (const FitTypeRecord& record : kFitTypes)
    if (record.code == fit_type) return &record;
  return nullptr;
}

constexpr bool hasLandscape(int fit_type) {
  return findFitType(fit_type) != nullptr;
}

constexpr bool takesDuplicationRate(int fit_type) {
  return hasLandscape(fit_type) && findFitType(fit_type)->takesDuplicationRate;
}

// Contribution of trait value x to the log-fitness under landscape `type`; at most 0 for
// sigma >= 0. A type that does not exist contributes 0 (the model warns about it).
inline double traitFitness(double sigma, double x, double Estar, int type) {
  if (sigma == 0) return 0.0;  // a neutral trait, whatever the landscape
  const double d = (Estar - x) * 1.0;
  switch (type) {
    case LandscapeType::kQuadratic:
      return -sigma * ((x - Estar) * (x - Estar));
    case LandscapeType::kFolding: {
      // -sigma at x far below the threshold, 0 far above it.
      const double e = std::exp(d);
      return sigma * (1.0 / (e + 1.0) - 1.0);
    }
    case LandscapeType::kExpApprox:
      return -sigma * std::exp(d);
    case LandscapeType::kStep:
      return d > 0 ? -sigma : 0.0;
    default:
      return 0.0;
  }
}

#endif
