// The data and stat records of one parameter point: the time averages of a measurement run
// and their tab-separated layouts.
#ifndef RESULT_RECORDS_HPP
#define RESULT_RECORDS_HPP

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Sums over the measurements of a point; after averageOver() each holds its time average.
struct PointSums {
  explicit PointSums(int G);
  void averageOver(unsigned long n_measure, bool covariances);

  // Per trait: mean phenotype x, phenotype variance y, mean fitness f, fitness variance h and
  // the distance d = x - optimum, each with its square where a variance column needs it.
  std::vector<double> Gamma, GammaSq, Delta, DeltaSq, F, FSq, FDiv, FDivSq, Distance, DistanceSq,
      DLambdaSq, inactive;
  std::vector<double> c_i;  // N * selection strength per trait, read after the last measurement
  double CovF1F2 = 0.0, CovG1G2 = 0.0;
  double Ftot = 0.0, FtotSq = 0.0, FtotDiv = 0.0, FtotDivSq = 0.0;
  double Phi = 0.0, PhiSq = 0.0, PhiSel = 0.0, PhiSelSq = 0.0, PhiMut = 0.0, PhiMutSq = 0.0;
  std::int64_t NoBeneCount = 0;
  double MeanSbSum = 0.0, SbSqSum = 0.0;
  std::int64_t DuplicationCount = 0;
  // Averages that have no sum of their own.
  double NoBene = 0.0, MeanSb = 0.0, SbSq = 0.0, DuplicationRate = 0.0;
  double CPUTimeSec = 0.0;  // wall-clock seconds of the run
};

void writeDataHeader(std::ostream& out, const std::string& name1, const std::string& name2);
void writeStatHeader(std::ostream& out, const std::string& name1, const std::string& name2);
void writeDataRecord(std::ostream& out, double param1, double param2, int g_ess,
                     const PointSums& s);
void writeStatRecords(std::ostream& out, double param1, double param2, int g_ess,
                      const PointSums& s);

#endif
