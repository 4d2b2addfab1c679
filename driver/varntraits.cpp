#include "varntraits.hpp"

#include <omp.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <random>
#include <vector>

#include "FitnessLandscapes.hpp"
#include "WrightFisherTraitsHap.hpp"
#include "process_exit.hpp"
#include "settling.hpp"

namespace {

// One measurement's reads of the model, in the order the measurement takes them.
struct Reading {
  std::vector<double> x, y, f, h, e;
  double Fmean, Fvar, phi, phiSel, phiMut;
  int beneficial;
  double meanBeneficial, sqBeneficial;
  int duplications;

  explicit Reading(WrightFisherTraitsHap& model)
      : x(model.getMeanPhenotypes()),
        y(model.getVarPhenotypes()),
        f(model.getMeanFitnessPhenotypes()),
        h(model.getVarFitnessPhenotypes()),
        Fmean(model.getMeanFitness()),
        Fvar(model.getVarFitness()),
        phi(model.getFlux_last()),
        phiSel(model.getFlux_sel()),
        phiMut(model.getFlux_mut()) {
    e = model.getEstars();
    beneficial = model.get_NoOfBeneficialMutations();
    meanBeneficial = model.get_MeanBeneficialSelection();
    sqBeneficial = model.get_SqBeneficialSelection();
    duplications = model.counterDup();
  }

  Measurement view(unsigned long m, unsigned long generation) const {
    return Measurement{m,
                       generation,
                       x,
                       y,
                       f,
                       h,
                       e,
                       Fmean,
                       Fvar,
                       phi,
                       phiSel,
                       phiMut,
                       beneficial,
                       meanBeneficial,
                       sqBeneficial,
                       duplications};
  }
};

}  // namespace

PointResult measurePoint(const PointRun& r, std::uint64_t seed, std::ostream& err,
                         const PointHooks& hooks) {
  const double start = omp_get_wtime();

  const int G = modelTraitCount(r.g, r.fit_type);
  const bool covariances = r.g > 1;
  PointResult result;
  result.sums = PointSums(G);
  PointSums& sums = result.sums;

  const std::unique_ptr<WrightFisherTraitsHap> built = makeModel(r, seed);
  WrightFisherTraitsHap& model = *built;

  unsigned long done = 0;
  const unsigned long measuring = r.n_measure * r.t_interval;
  const auto advanced = [&](unsigned long total) {
    if (hooks.advanced) hooks.advanced(done, total);
  };
  // The burn-in in steps of an interval, so that the progress lines can follow it.
  while (done < r.t_intro) {
    const unsigned long step = std::min(std::max(1UL, r.t_interval), r.t_intro - done);
    model.runGenerationsIntro(step);
    done += step;
    advanced(r.t_intro + (r.settle ? kSettleWindowMeasurements * r.t_interval : 0) + measuring);
  }

  if (r.settle) {
    result.settleLimitReached = true;
    std::optional<SettlingSeries> previous;
    for (unsigned long w = 0; w < kSettleWindows; ++w) {
      SettlingSeries window(kSettleWindowMeasurements);
      for (unsigned long m = 0; m < kSettleWindowMeasurements; ++m) {
        model.runGenerations(r.t_interval);
        done += r.t_interval;
        result.settleGenerations += r.t_interval;
        window.add(Reading(model).view(m, done));
        advanced(done + (kSettleWindowMeasurements - 1 - m) * r.t_interval + measuring);
      }
      if (previous && settledAfter(*previous, window)) {
        result.settleLimitReached = false;
        break;
      }
      previous = std::move(window);
    }
  }

  err << "done with t_intro gen. Now measuring " << r.n_measure
      << " times with evolution intervals of " << r.t_interval << " generations... \n";

  BatchedSums batches(G, r.n_measure, covariances);
  SettlingSeries watched(r.n_measure);
  const unsigned long total = done + measuring;
  for (unsigned long m = 0; m < r.n_measure; ++m) {
    model.runGenerations(r.t_interval);
    done += r.t_interval;
    const Reading reading(model);
    const Measurement measurement = reading.view(m, done);
    sums.add(measurement, covariances);
    batches.add(measurement);
    watched.add(measurement);
    if (hooks.observe) hooks.observe(measurement);
    advanced(total);
  }

  sums.averageOver(r.n_measure, covariances);
  sums.CPUTimeSec = omp_get_wtime() - start;
  for (int t = 0; t < G; ++t) sums.c_i[t] = r.N * model.getSelection(t);
  result.errors = batches.errors();
  result.settling = watched.diagnose();
  return result;
}

bool printOutHeader = true;

namespace {

void checkWritten(const std::ofstream& stream, const char* which) {
  if (!stream.good())
    exitWithError(std::string("Error in varntraits: writing the ") + which + " file failed\n");
}

}  // namespace

void varntraits(std::ofstream& dataOut, std::ofstream& statOut, unsigned long t_intro,
                unsigned long n_measure, unsigned long t_interval, int g, int N, int L, double mu,
                double rho, double c, double w, double EstarBar, double v, double VarEstar,
                int EffectDist, int fit_type, double duplicationEdge, int g_ess, double dupRate,
                double param1, std::string name1, double param2, std::string name2) {
#pragma omp critical
  {
    std::cout << (printOutHeader ? 1 : 0) << "\t";
    if (printOutHeader) {
      dataOut << dataHeader(name1, name2) << std::flush;
      printOutHeader = false;
      statOut << statHeader(name1, name2) << std::flush;
    }
  }
  checkWritten(dataOut, "data");
  checkWritten(statOut, "stat");

  const PointRun run{
      t_intro, n_measure, t_interval, g, N,        L,          mu,       rho,
      c,       w,         EstarBar,   v, VarEstar, EffectDist, fit_type, duplicationEdge,
      g_ess,   dupRate};
  std::uint64_t seed;
#pragma omp critical
  seed = std::random_device()();
  PointSums sums(1);
  try {
    sums = measurePoint(run, seed, std::cerr).sums;
  } catch (const std::exception& e) {
    exitWithError(std::string(e.what()) + "\n");
  }

#pragma omp critical
  dataOut << dataRecord(param1, param2, g_ess, sums) << std::flush;
  checkWritten(dataOut, "data");

#pragma omp critical
  {
    statOut << statBlock(param1, param2, g_ess, sums) << std::flush;
    std::cerr << "\nDone with param 1 = " << param1 << ", param2 = " << param2 << std::endl;
  }
  checkWritten(statOut, "stat");
}
