// A run of the fast population of lib/ and the reference population side by side, from the
// same seed and set-up: after every block of generations every entry (trait values, count,
// stored fitness) and every statistic must agree bit for bit, the console output too, and the
// fast population must pass its own verification.
#ifndef DIFFERENTIAL_RUN_HPP
#define DIFFERENTIAL_RUN_HPP

#include <cstdint>
#include <ostream>

struct DifferentialConfig {
  const char* name;
  int N;
  int g;  // traits of the model, trait 0 (neutral) included
  int fit_type;
  double c;
  double dupRate;
  int g_ess;  // essential genes 1 .. g_ess (gene 1 alone under the push-back landscape)
  double rho, v, w, VarEstar;
  int EffectDist;
  double duplicationEdge;
  double mu;  // population-scaled, as the driver gives it
  unsigned long generations, interval;
  unsigned long seed;
  // What the run must reach, so that a change of the fast code's thresholds cannot quietly
  // leave a structure unexercised: packs of the lineage index, collections of the genome
  // store, and whether genes are duplicated.
  std::uint64_t minPacks, minCollections;
  bool duplicates;
};

inline void PrintTo(const DifferentialConfig& k, std::ostream* out) {
  *out << k.name;
}

// Runs the configuration with both models and reports every disagreement as a test failure
// (call it from a test); prints what the fast population's structures went through.
void expectAgreement(const DifferentialConfig& k);

#endif
