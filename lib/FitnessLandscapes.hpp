// The per-trait fitness landscapes, inline: they are evaluated twice for every mutation.
#ifndef FITNESSLANDSCAPES_HPP
#define FITNESSLANDSCAPES_HPP

#include <cmath>

// Writes the warning for a landscape type that does not exist (kept out of line).
void warnUndefinedLandscape();

// Contribution of trait value x to the log-fitness under landscape `type` (0 quadratic,
// 1 logistic, 3 exponential approximation, 5 step). At most 0 for sigma >= 0.
inline double traitFitness(double sigma, double x, double Estar, int type) {
  if (sigma == 0) return 0.0;  // a neutral trait, whatever the landscape
  const double d = (Estar - x) * 1.0;
  switch (type) {
    case 0:
      return -sigma * ((x - Estar) * (x - Estar));
    case 1: {
      // Folding landscape: -sigma at x far below the threshold, 0 far above it.
      const double e = std::exp(d);
      return sigma * (1.0 / (e + 1.0) - 1.0);
    }
    case 3:
      return -sigma * std::exp(d);
    case 5:
      return d > 0 ? -sigma : 0.0;
    default:
      warnUndefinedLandscape();
      return 0.0;
  }
}

#endif
