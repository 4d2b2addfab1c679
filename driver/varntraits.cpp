/*
 * Measures one parameter point and appends its results to the data and stat streams. The unnamed
 * critical sections share one lock, so headers, seed draws and records are serialised between
 * threads while the measurement runs outside it. Data record and stat block take the lock
 * separately, so the two files may list points in different orders.
 */
#include "varntraits.hpp"

#include <cstdint>
#include <iostream>
#include <random>

#include "measure_point.hpp"
#include "process_exit.hpp"
#include "result_records.hpp"

bool printOutHeader = true;

namespace {

// Callers flush first, since a failed write of buffered text shows in the stream state only then.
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
    // Test and reset share one critical section, so only one thread writes the headers.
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
  // Declared outside the try block to outlive it; the measured sums replace this initial value.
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
