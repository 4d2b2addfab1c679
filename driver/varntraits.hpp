// The measurement run of one parameter point: build a model, let it settle, sample it many
// times and return the time averages, from which the point's data record and its stat records
// (one per trait) are written.
#ifndef VARNTRAITS_HPP
#define VARNTRAITS_HPP

#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "experiment.hpp"
#include "result_records.hpp"

// What one measurement read from the model, exactly the values that go into the sums. The
// per-trait vectors hold one entry per model trait.
struct Measurement {
  unsigned long m;  // the measurement's number, from 0
  const std::vector<double>& meanPhenotypes;
  const std::vector<double>& varPhenotypes;
  const std::vector<double>& meanFitnessPhenotypes;
  const std::vector<double>& varFitnessPhenotypes;
  const std::vector<double>& optima;
  double meanFitness, varFitness;
  double fluxTotal, fluxSel, fluxMut;   // of the last generation of the interval
  int beneficial;                       // beneficial mutations of that generation ...
  double meanBeneficial, sqBeneficial;  // ... their mean and mean squared gain
  int duplications;                     // gene copies of that generation
};
// Sees every measurement of a run as it is taken (a time series); may throw to end the run.
using MeasurementObserver = std::function<void(const Measurement&)>;

// Runs the point from the given seed: set-up, burn-in, n_measure measurements, time averages
// (CPUTimeSec included). Writes the "done with t_intro gen." line on `err`. Errors of the model
// come as exceptions. An observer, when given, sees each measurement and changes nothing.
PointSums measurePoint(const PointRun& run, std::uint64_t seed, std::ostream& err,
                       const MeasurementObserver& observe = nullptr);

// Set until the first call of varntraits has written the headers of the data and stat files.
extern bool printOutHeader;

// The measurement run as one call that also writes its records to the two streams under the
// critical section, with a seed from the system's entropy source.
void varntraits(std::ofstream& dataOut, std::ofstream& statOut, unsigned long t_intro,
                unsigned long n_measure, unsigned long t_interval, int g, int N, int L, double mu,
                double rho, double c, double w, double EstarBar, double v, double VarEstar,
                int EffectDist, int fit_type, double duplicationEdge, int g_ess, double dupRate,
                double param1, std::string name1, double param2, std::string name2);

#endif
