#include "varntraits.hpp"

#include <omp.h>

#include <iostream>
#include <random>
#include <vector>

#include "FitnessLandscapes.hpp"
#include "WrightFisherTraitsHap.hpp"
#include "process_exit.hpp"

PointSums measurePoint(const PointRun& r, std::uint64_t seed, std::ostream& err,
                       const MeasurementObserver& observe) {
  const double start = omp_get_wtime();

  const int G = modelTraitCount(r.g, r.fit_type);
  PointSums sums(G);

  const std::unique_ptr<WrightFisherTraitsHap> built = makeModel(r, seed);
  WrightFisherTraitsHap& model = *built;

  model.runGenerationsIntro(r.t_intro);
  err << "done with t_intro gen. Now measuring " << r.n_measure
      << " times with evolution intervals of " << r.t_interval << " generations... \n";

  for (unsigned long m = 0; m < r.n_measure; ++m) {
    model.runGenerations(r.t_interval);
    const std::vector<double> x = model.getMeanPhenotypes();
    const std::vector<double> y = model.getVarPhenotypes();
    const std::vector<double> f = model.getMeanFitnessPhenotypes();
    const std::vector<double> h = model.getVarFitnessPhenotypes();
    const double Fmean = model.getMeanFitness();
    const double Fvar = model.getVarFitness();
    const double phi = model.getFlux_last();
    const double phiSel = model.getFlux_sel();
    const double phiMut = model.getFlux_mut();
    const std::vector<double> e = model.getEstars();

    for (int t = 0; t < G; ++t) {
      sums.Gamma[t] += x[t];
      sums.GammaSq[t] += x[t] * x[t];
      sums.Delta[t] += y[t];
      sums.DeltaSq[t] += y[t] * y[t];
      sums.F[t] += f[t];
      sums.FSq[t] += f[t] * f[t];
      sums.FDiv[t] += h[t];
      sums.FDivSq[t] += h[t] * h[t];
      const double d = x[t] - e[t];
      sums.Distance[t] += d;
      sums.DistanceSq[t] += d * d;
      sums.DLambdaSq[t] += d * d * y[t];
      if (x[t] > e[t]) sums.inactive[t] += 1.0;  // the trait lies beyond its optimum
    }
    if (r.g > 1) {
      sums.CovF1F2 += f[1] * f[2];
      sums.CovG1G2 += x[1] * x[2];
    }
    sums.Ftot += Fmean;
    sums.FtotSq += Fmean * Fmean;
    sums.FtotDiv += Fvar;
    sums.FtotDivSq += Fvar * Fvar;
    sums.Phi += phi;
    sums.PhiSq += phi * phi;
    sums.PhiSel += phiSel;
    sums.PhiSelSq += phiSel * phiSel;
    sums.PhiMut += phiMut;
    sums.PhiMutSq += phiMut * phiMut;

    const int nb = model.get_NoOfBeneficialMutations();
    sums.NoBeneCount += nb;
    sums.MeanSbSum += nb * model.get_MeanBeneficialSelection();
    sums.SbSqSum += nb * model.get_SqBeneficialSelection();
    sums.DuplicationCount += model.counterDup();
    if (observe)
      observe(Measurement{m, x, y, f, h, e, Fmean, Fvar, phi, phiSel, phiMut, nb,
                          model.get_MeanBeneficialSelection(), model.get_SqBeneficialSelection(),
                          model.counterDup()});
  }

  sums.averageOver(r.n_measure, r.g > 1);
  sums.CPUTimeSec = omp_get_wtime() - start;
  for (int t = 0; t < G; ++t) sums.c_i[t] = r.N * model.getSelection(t);
  return sums;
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
    sums = measurePoint(run, seed, std::cerr);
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
