// The data and stat records of one parameter point: the time averages of a measurement run
// and their tab-separated layouts.
//
// The columns of both files are defined once, in the two tables below (names and order); the
// headers, the records and the tests all come from them. A record begins with the two swept
// parameters (their names are the run's, "g" and "c") and the number of essential genes.
#ifndef RESULT_RECORDS_HPP
#define RESULT_RECORDS_HPP

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// What one measurement read from the model, exactly the values that go into the sums. The
// per-trait vectors hold one entry per model trait.
struct Measurement {
  unsigned long m;           // the measurement's number, from 0
  unsigned long generation;  // generations since the founding population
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
// Sums over the measurements of a point; after averageOver() each holds its time average.
struct PointSums {
  explicit PointSums(int G);
  // Adds one measurement to the sums (the trait 1 and 2 products only with `covariances`).
  void add(const Measurement& m, bool covariances);
  // The same from the measurement's terms (traitTerms, scalarTerms below), for a caller that
  // takes them for more than these sums.
  void addTraitTerms(std::size_t t, const double* terms);
  void addScalarTerms(const double* terms);
  // Adds the sums of other measurements of the same point: the scalar sums, and the sums of
  // the other's traits from `first` on to this one's traits from 0 on.
  void addSums(const PointSums& other, std::size_t first = 0);
  // Adds the sums of the other's trait t to this one's trait 0 (no scalar sums).
  void addTrait(const PointSums& other, std::size_t t);
  // Every sum back to zero.
  void clear();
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

// Every member of PointSums, once, by what it is. addSums, addTrait, clear, averageOver and the
// checkpoint's codec go through these lists: a member added to PointSums and listed here is
// cleared, averaged, merged and saved with the others (add() holds each sum's formula).
struct PointSumsMembers {
  std::vector<std::vector<double> PointSums::*> perTraitSums;    // averaged over the measurements
  std::vector<std::vector<double> PointSums::*> perTraitValues;  // c_i: read once, not averaged
  std::vector<double PointSums::*> averagedSums;                 // averaged over the measurements
  std::vector<double PointSums::*> keptSums;  // summed, then divided by a count of their own
  std::vector<std::int64_t PointSums::*> counts;
  std::vector<double PointSums::*> averages;  // no sum of their own
};
const PointSumsMembers& pointSumsMembers();

// What one measurement adds to the sums: trait t's terms in the order of perTraitSums, and the
// scalar terms in the order of averagedSums, keptSums, then counts (the trait 1 and 2 products
// 0 without `covariances`).
constexpr std::size_t kTermsPerTrait = 12;
constexpr std::size_t kScalarTerms = 12 + 2 + 2;
void traitTerms(const Measurement& m, std::size_t t, double* out);
void scalarTerms(const Measurement& m, bool covariances, double* out);

// A column of the data file after g_ess: its name and its value from a point's averages.
struct DataColumn {
  const char* name;
  double (*value)(const PointSums&);
};
// A column of the stat file after g_ess and the trait index i.
struct StatColumn {
  const char* name;
  double (*value)(const PointSums&, std::size_t trait);
};

const std::vector<DataColumn>& dataColumns();
const std::vector<StatColumn>& statColumns();

// Header lines and records as text, each line with its line end.
std::string dataHeader(const std::string& name1, const std::string& name2);
std::string statHeader(const std::string& name1, const std::string& name2);
std::string dataRecord(double param1, double param2, int g_ess, const PointSums& s);
// The stat records of every trait of the point, trait 0 first.
std::string statBlock(double param1, double param2, int g_ess, const PointSums& s);

#endif
