// The experiment's fixed constants, in one place: the model constants that every parameter
// point shares, and the schedule of a point (burn-in, interval, number of measurements).
//
// The test-sized driver (built with WFTRAITS_TEST_SCHEDULE) differs from the shipped program
// only in the schedule divisors below, so that a whole sweep runs in seconds.
#ifndef EXPERIMENT_CONSTANTS_HPP
#define EXPERIMENT_CONSTANTS_HPP

struct ModelConstants {
  int N = 1000;
  int L = 100;
  double mu = 0.025;
  double rho = 0.0;
  double VarEstar = L / 4.0;
  double v = 0.0;
  int EffectDist = 0;
  double EstarBar = 0.7 * L;
  double duplicationEdge = 0.7 * L;
};

// Divisors of the burn-in length, the interval and the number of measurements of a point.
struct ScheduleDivisors {
#ifdef WFTRAITS_TEST_SCHEDULE
  unsigned long intro = 100;
  unsigned long interval = 100;
  unsigned long measure = 1000;
#else
  unsigned long intro = 1;
  unsigned long interval = 1;
  unsigned long measure = 1;
#endif
};

#endif
