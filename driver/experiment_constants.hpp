// The experiment's constants: the model constants that every parameter point shares, and the
// divisors of a point's schedule (burn-in, interval, number of measurements).
//
// The defaults are the experiment's standard set-up; the command line may set N, L, mu, rho, v
// and EffectDist, and VarEstar, EstarBar and duplicationEdge follow from L.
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

  // The constants for a given N, L, mu, rho, v and EffectDist, with the derived ones from L.
  static ModelConstants from(int N, int L, double mu, double rho, double v, int EffectDist) {
    ModelConstants k;
    k.N = N;
    k.L = L;
    k.mu = mu;
    k.rho = rho;
    k.VarEstar = L / 4.0;
    k.v = v;
    k.EffectDist = EffectDist;
    k.EstarBar = 0.7 * L;
    k.duplicationEdge = 0.7 * L;
    return k;
  }
};

// Divisors of the burn-in length, the interval and the number of measurements of a point.
struct ScheduleDivisors {
  unsigned long intro = 1;
  unsigned long interval = 1;
  unsigned long measure = 1;

  // The quick look (--quick): a whole sweep in seconds, far from steady state.
  static ScheduleDivisors quick() { return {100, 100, 1000}; }
  bool shortened() const { return intro != 1 || interval != 1 || measure != 1; }
};

#endif
