// A run's vocabulary: what an experiment and each of its parameter points are made of.
//
// The model constants every point shares, the schedule, the answers that shape the
// landscape, the grid of g and c values, what a worker derives for one point, the whole sweep's
// set-up, and the measurement run of a point. The console dialog, the program, the Python
// module and the benchmark all speak these types, and build a point's model in one way.
#ifndef EXPERIMENT_HPP
#define EXPERIMENT_HPP

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WrightFisherTraitsHap;

// The constants every parameter point shares. The defaults are the experiment's standard
// set-up; the command line may set N, L, mu, rho, v and EffectDist, and VarEstar, EstarBar and
// duplicationEdge follow from L.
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

// A point's schedule: how many generations of burn-in, how many measurements, and how many
// generations between two measurements. By default each follows from the constants and the
// point's g; the divisors shorten them for a quick look, and a value given outright
// (--burn-in, --interval, --measurements) is taken as it is for every point.
struct Schedule {
  unsigned long intro = 1;
  unsigned long interval = 1;
  unsigned long measure = 1;
  std::optional<unsigned long> burnIn, intervalGenerations, measurements;
  // Run on after the burn-in until the measurement series look settled (--settle).
  bool settle = false;
  // Measure until the key columns' relative standard error is at most `precision`
  // (--precision; 0: n_measure measurements), for at most maxGenerations generations of
  // measurements (--max-generations; none: the default cap of precision.hpp); the key columns
  // as bits of precisionColumns() (--precision-columns; 0: the default ones).
  double precision = 0.0;
  std::optional<unsigned long> maxGenerations;
  unsigned long precisionColumns = 0;

  // The quick look (--quick): a whole sweep in seconds, far from steady state.
  static Schedule quick() { return {100, 100, 1000, {}, {}, {}, false, 0.0, {}, 0}; }
  bool shortened() const { return intro != 1 || interval != 1 || measure != 1; }
};

// The answers that shape the landscape, after the replacement of negative answers.
struct LandscapeAnswers {
  int fit_type = 0;
  double dupRate = 0.0;
  double frac_ess = 0.0;
};

// The two axes of the sweep: selection strengths c and numbers of traits g.
struct ParameterGrid {
  int n_c = 5;
  double c_min = 0.0;
  double c_max = 0.0;
  double c_fac = 0.0;
  int g_min = 4;
  int g_max = 10001;
  int g_fac = 4;
  int n_g = 0;
  int n_param = 0;
  int g_m = -1;  // the answer as typed
  // The values of the two axes: point i has g = g_values[i / n_c] and c = c_values[i % n_c].
  std::vector<double> g_values, c_values;
};

// What a worker derives for point i (-1 is the reference point, g = 1 and c = 0). Unlike
// PointRun it is the point as the grid and the records name it (g as a double), without the
// constants: the run record, the seeds file and the progress lines speak it.
struct PointSettings {
  double g;
  double c;
  int g_ess;
  double w;
  unsigned long t_interval;
  unsigned int t_intro;
  unsigned int n_measure;
  bool settle = false;
  double precision = 0.0;  // under --precision: the target, the cap and the key columns (0:
  unsigned long maxGenerations = 0;  // the default cap and columns)
  unsigned long precisionColumns = 0;
};

// Everything a sweep is made of: the constants, the answers, the grid, the schedule and the
// points it runs (ascending indices).
struct SweepSetup {
  std::string tail;  // the file-name tail of the run's files
  ModelConstants constants;
  LandscapeAnswers answers;
  ParameterGrid grid;
  Schedule schedule;
  bool series = false;  // every point's measurement series goes to a file of its own
  std::vector<int> points;
  double checkpointMinutes = -1.0;  // --checkpoint: most minutes between saves; negative: none
  bool resume = false;              // --resume: a point goes on from its checkpoint when it has one
  int replicates = 1;               // --replicates: independent populations per point
};

// Everything one measurement run needs: its schedule, the point and the model constants; unlike
// PointSettings it is the whole input of measurePoint and of a checkpoint's digest (every field
// in pointRunFields()). mu, rho, c, w and v are population-scaled, as the driver holds them.
struct PointRun {
  unsigned long t_intro = 0, n_measure = 0, t_interval = 0;
  int g = 1, N = 1000, L = 100;
  double mu = 0.025, rho = 0.0, c = 0.0, w = 0.0, EstarBar = 70.0, v = 0.0, VarEstar = 25.0;
  int EffectDist = 0, fit_type = 0;
  double duplicationEdge = 70.0;
  int g_ess = 0;
  double dupRate = 0.0;
  bool settle = false;  // run on after the burn-in until the population has settled
  // Measure until the key columns' relative error is at most `precision` (0: n_measure
  // measurements), within maxGenerations generations of measurements (0: the default cap);
  // the key columns as bits of precisionColumns() (0: the default ones). See precision.hpp.
  double precision = 0.0;
  unsigned long maxGenerations = 0;
  unsigned long precisionColumns = 0;
};

PointSettings derivePoint(int i, const ModelConstants& constants, const LandscapeAnswers& answers,
                          const ParameterGrid& grid, const Schedule& schedule = Schedule());

// The measurement run of a derived point.
PointRun pointRun(const ModelConstants& constants, const LandscapeAnswers& answers,
                  const PointSettings& p);

// Number of traits of the model for a point with g genes: a neutral trait 0 in front, and one
// more under fit_type 15.
int modelTraitCount(int g, int fit_type);

// Sets up a freshly built model for a point: selection strengths, duplication edge and rate,
// the essential genes 1 to g_ess (gene 1 alone under fit_type 15), and the optima.
void configureModel(WrightFisherTraitsHap& model, int fit_type, double c, int N,
                    double duplicationEdge, int g_ess, double dupRate);

// The model of a point, built from the seed and, unless `configure` is false, set up as the
// measurement run sets it up (configureModel).
std::unique_ptr<WrightFisherTraitsHap> makeModel(const PointRun& run, std::uint64_t seed,
                                                 bool configure = true);

#endif
