/*
 * Accumulates the measurements of a point, turns the sums into time averages and writes them as
 * tab-separated records. A measurement is first expanded into flat arrays of terms, which are then
 * added to the members listed in pointSumsMembers(), so the order of that list and of the terms
 * must agree. Sums can be added measurement by measurement or merged from other sums, and
 * averageOver is called once, after the last addition. The column tables then read the averages
 * and fix the order of both headers and records.
 */
#include "result_records.hpp"

#include <algorithm>
#include <iterator>
#include <sstream>

// The lists drive adding, merging, clearing and averaging, so a new member takes part in these
// only once it is listed. The order of perTraitSums is that of the terms in traitTerms;
// averagedSums, keptSums and counts, read one after another, follow scalarTerms.
const PointSumsMembers& pointSumsMembers() {
  static const PointSumsMembers members{
      {&PointSums::Gamma, &PointSums::GammaSq, &PointSums::Delta, &PointSums::DeltaSq,
       &PointSums::F, &PointSums::FSq, &PointSums::FDiv, &PointSums::FDivSq, &PointSums::Distance,
       &PointSums::DistanceSq, &PointSums::DLambdaSq, &PointSums::inactive},
      {&PointSums::c_i},
      {&PointSums::CovF1F2, &PointSums::CovG1G2, &PointSums::Ftot, &PointSums::FtotSq,
       &PointSums::FtotDiv, &PointSums::FtotDivSq, &PointSums::Phi, &PointSums::PhiSq,
       &PointSums::PhiSel, &PointSums::PhiSelSq, &PointSums::PhiMut, &PointSums::PhiMutSq},
      {&PointSums::MeanSbSum, &PointSums::SbSqSum},
      {&PointSums::NoBeneCount, &PointSums::DuplicationCount},
      {&PointSums::NoBene, &PointSums::MeanSb, &PointSums::SbSq, &PointSums::DuplicationRate,
       &PointSums::CPUTimeSec}};
  return members;
}

// All vectors get the same length G; the size of Gamma serves as the number of traits elsewhere.
PointSums::PointSums(int G)
    : Gamma(G, 0.0),
      GammaSq(G, 0.0),
      Delta(G, 0.0),
      DeltaSq(G, 0.0),
      F(G, 0.0),
      FSq(G, 0.0),
      FDiv(G, 0.0),
      FDivSq(G, 0.0),
      Distance(G, 0.0),
      DistanceSq(G, 0.0),
      DLambdaSq(G, 0.0),
      inactive(G, 0.0),
      c_i(G, 0.0) {}

void traitTerms(const Measurement& m, std::size_t t, double* out) {
  const double x = m.meanPhenotypes[t], y = m.varPhenotypes[t], f = m.meanFitnessPhenotypes[t],
               h = m.varFitnessPhenotypes[t], d = x - m.optima[t];
  // Squares are taken for each measurement, so that their average can later give a variance over
  // time. With x = 3, optimum 2.5 and y = 0.2, the last four terms are 0.5, 0.25, 0.05 and 1. The
  // final 0 or 1 averages to the fraction of measurements spent beyond the optimum; lying exactly
  // on it counts as 0.
  const double terms[kTermsPerTrait] = {
      x, x * x, y,         y * y,
      f, f * f, h,         h * h,
      d, d * d, d * d * y, x > m.optima[t] ? 1.0 : 0.0};  // the trait lies beyond its optimum
  std::copy(std::begin(terms), std::end(terms), out);
}

void scalarTerms(const Measurement& m, bool covariances, double* out) {
  const std::vector<double>& x = m.meanPhenotypes;
  const std::vector<double>& f = m.meanFitnessPhenotypes;
  // Traits 1 and 2 are read only when covariances is set, so a point with fewer than three traits
  // must pass false. The means over beneficial mutations are multiplied by their number to get
  // back sums, which weights each mutation equally across measurements.
  const double terms[kScalarTerms] = {covariances ? f[1] * f[2] : 0.0,
                                      covariances ? x[1] * x[2] : 0.0,
                                      m.meanFitness,
                                      m.meanFitness * m.meanFitness,
                                      m.varFitness,
                                      m.varFitness * m.varFitness,
                                      m.fluxTotal,
                                      m.fluxTotal * m.fluxTotal,
                                      m.fluxSel,
                                      m.fluxSel * m.fluxSel,
                                      m.fluxMut,
                                      m.fluxMut * m.fluxMut,
                                      m.beneficial * m.meanBeneficial,
                                      m.beneficial * m.sqBeneficial,
                                      static_cast<double>(m.beneficial),
                                      static_cast<double>(m.duplications)};
  std::copy(std::begin(terms), std::end(terms), out);
}

void PointSums::add(const Measurement& m, bool covariances) {
  double terms[kTermsPerTrait];
  for (std::size_t t = 0; t < Gamma.size(); ++t) {
    traitTerms(m, t, terms);
    addTraitTerms(t, terms);
  }
  double scalars[kScalarTerms];
  scalarTerms(m, covariances, scalars);
  addScalarTerms(scalars);
}

void PointSums::addTraitTerms(std::size_t t, const double* terms) {
  const std::vector<std::vector<double> PointSums::*>& sums = pointSumsMembers().perTraitSums;
  // Term k goes to the k-th listed member; a swapped entry would still compile and would fill the
  // wrong column.
  for (std::size_t k = 0; k < kTermsPerTrait; ++k) (this->*sums[k])[t] += terms[k];
}

void PointSums::addScalarTerms(const double* terms) {
  const PointSumsMembers& members = pointSumsMembers();
  // One pointer runs on through all three lists, so these loops must keep this order. The counts
  // travel as doubles and become integers again here, which is exact up to 2^53.
  for (auto member : members.averagedSums) this->*member += *terms++;
  for (auto member : members.keptSums) this->*member += *terms++;
  for (auto member : members.counts) this->*member += static_cast<std::int64_t>(*terms++);
}

// Trait t here takes trait first + t of the other sums: with two traits and first = 4, traits 4
// and 5 are added to 0 and 1. The other sums must reach that far. The scalar sums are added whole
// on each call, so taking one source in several slices would count them several times.
void PointSums::addSums(const PointSums& o, std::size_t first) {
  const PointSumsMembers& members = pointSumsMembers();
  for (auto member : members.perTraitSums)
    for (std::size_t t = 0; t < (this->*member).size(); ++t)
      (this->*member)[t] += (o.*member)[first + t];
  for (const auto* list : {&members.averagedSums, &members.keptSums})
    for (auto member : *list) this->*member += o.*member;
  for (auto member : members.counts) this->*member += o.*member;
}

// Adds a single trait into entry 0 and leaves the scalar sums alone, unlike addSums.
void PointSums::addTrait(const PointSums& o, std::size_t t) {
  for (auto member : pointSumsMembers().perTraitSums) (this->*member)[0] += (o.*member)[t];
}

void PointSums::clear() {
  // In place: the sums of one trait are cleared many times over.
  const PointSumsMembers& members = pointSumsMembers();
  // The vectors keep their length, but c_i is zeroed too and has to be set again before it is
  // reported.
  for (const auto* list : {&members.perTraitSums, &members.perTraitValues})
    for (auto member : *list) std::fill((this->*member).begin(), (this->*member).end(), 0.0);
  for (const auto* list : {&members.averagedSums, &members.keptSums, &members.averages})
    for (auto member : *list) this->*member = 0.0;
  for (auto member : members.counts) this->*member = 0;
}

// Divides in place, so a second call would divide again, and anything added afterwards would mix
// sums with averages. The covariances flag must be the one used while adding; otherwise a product
// of means is subtracted from a sum that stayed 0.
void PointSums::averageOver(unsigned long n_measure, bool covariances) {
  const double M = (double)n_measure;
  const PointSumsMembers& members = pointSumsMembers();
  for (auto member : members.perTraitSums)
    for (double& x : this->*member) x /= M;
  for (auto member : members.averagedSums) this->*member /= M;
  // Comes after the divisions above, because the mean of the product and both means must already
  // be averages.
  if (covariances) {
    CovF1F2 -= F[1] * F[2];
    CovG1G2 -= Gamma[1] * Gamma[2];
  }
  NoBene = NoBeneCount / M;
  // Means over all beneficial mutations seen; 0/0 (NaN) when there were none.
  MeanSb = MeanSbSum / (M * NoBene);
  SbSq = SbSqSum / (M * NoBene);
  DuplicationRate = DuplicationCount / M;
}

// Variance columns: the average of the squares minus the square of the average, over the
// measurements (no sample-size correction, so rounding may make them slightly negative).
const std::vector<DataColumn>& dataColumns() {
  // The functions expect sums that averageOver has processed. For a quantity that was 1 and then
  // 3, the average square is 5 and the mean 2, so the variance column shows 1. The names are also
  // keys: replicateMeans finds CPUTimeSec by its text.
  static const std::vector<DataColumn> columns = {
      {"CovF1F2", [](const PointSums& s) { return s.CovF1F2; }},
      {"CovG1G2", [](const PointSums& s) { return s.CovG1G2; }},
      {"Ftot", [](const PointSums& s) { return s.Ftot; }},
      {"FtotVar", [](const PointSums& s) { return s.FtotSq - s.Ftot * s.Ftot; }},
      {"FtotDiv", [](const PointSums& s) { return s.FtotDiv; }},
      {"FtotDivVar", [](const PointSums& s) { return s.FtotDivSq - s.FtotDiv * s.FtotDiv; }},
      {"Phi", [](const PointSums& s) { return s.Phi; }},
      {"PhiVar", [](const PointSums& s) { return s.PhiSq - s.Phi * s.Phi; }},
      {"PhiSel", [](const PointSums& s) { return s.PhiSel; }},
      {"PhiSelVar", [](const PointSums& s) { return s.PhiSelSq - s.PhiSel * s.PhiSel; }},
      {"PhiMut", [](const PointSums& s) { return s.PhiMut; }},
      {"PhiMutVar", [](const PointSums& s) { return s.PhiMutSq - s.PhiMut * s.PhiMut; }},
      {"NoBene", [](const PointSums& s) { return s.NoBene; }},
      {"MeanSb", [](const PointSums& s) { return s.MeanSb; }},
      {"SbSq", [](const PointSums& s) { return s.SbSq; }},
      {"DuplicationRate", [](const PointSums& s) { return s.DuplicationRate; }},
      {"CPUTimeSec", [](const PointSums& s) { return s.CPUTimeSec; }},
  };
  return columns;
}

const std::vector<StatColumn>& statColumns() {
  // DistanceSq is reported as the plain mean square, with no squared mean taken off as in the Var
  // columns. replicateMeans looks up c_i by name.
  static const std::vector<StatColumn> columns = {
      {"c_i", [](const PointSums& s, std::size_t t) { return s.c_i[t]; }},
      {"Gamma", [](const PointSums& s, std::size_t t) { return s.Gamma[t]; }},
      {"GammaVar",
       [](const PointSums& s, std::size_t t) { return s.GammaSq[t] - s.Gamma[t] * s.Gamma[t]; }},
      {"Delta", [](const PointSums& s, std::size_t t) { return s.Delta[t]; }},
      {"DeltaVar",
       [](const PointSums& s, std::size_t t) { return s.DeltaSq[t] - s.Delta[t] * s.Delta[t]; }},
      {"F", [](const PointSums& s, std::size_t t) { return s.F[t]; }},
      {"FVar", [](const PointSums& s, std::size_t t) { return s.FSq[t] - s.F[t] * s.F[t]; }},
      {"FDiv", [](const PointSums& s, std::size_t t) { return s.FDiv[t]; }},
      {"FDivVar",
       [](const PointSums& s, std::size_t t) { return s.FDivSq[t] - s.FDiv[t] * s.FDiv[t]; }},
      {"Distance", [](const PointSums& s, std::size_t t) { return s.Distance[t]; }},
      {"DistanceSq", [](const PointSums& s, std::size_t t) { return s.DistanceSq[t]; }},
      {"DLambdaSq", [](const PointSums& s, std::size_t t) { return s.DLambdaSq[t]; }},
      {"inactive_frac", [](const PointSums& s, std::size_t t) { return s.inactive[t]; }},
  };
  return columns;
}

std::string dataHeader(const std::string& name1, const std::string& name2) {
  // These leading fields must match what dataRecord writes before its columns; the rest stays
  // aligned because both walk the same table.
  std::string line = name1 + "\t" + name2 + "\tg_ess";
  for (const DataColumn& c : dataColumns()) line += std::string("\t") + c.name;
  return line + "\n";
}

std::string statHeader(const std::string& name1, const std::string& name2) {
  std::string line = name1 + "\t" + name2 + "\tg_ess\ti";
  for (const StatColumn& c : statColumns()) line += std::string("\t") + c.name;
  return line + "\n";
}

// Numbers in the stream's default notation (6 significant digits), as every result file has.
std::string dataRecord(double param1, double param2, int g_ess, const PointSums& s) {
  std::ostringstream line;
  line << param1 << "\t" << param2 << "\t" << g_ess;
  // A NaN, such as MeanSb without any beneficial mutation, is printed as such, so the number of
  // fields never changes.
  for (const DataColumn& c : dataColumns()) line << "\t" << c.value(s);
  line << "\n";
  return line.str();
}

std::string statBlock(double param1, double param2, int g_ess, const PointSums& s) {
  std::ostringstream block;
  // One line per trait, numbered from 0 in the field that statHeader calls i. Every line ends in a
  // newline, so blocks can be appended to one another directly.
  for (std::size_t t = 0; t < s.Gamma.size(); ++t) {
    block << param1 << "\t" << param2 << "\t" << g_ess << "\t" << t;
    for (const StatColumn& c : statColumns()) block << "\t" << c.value(s, t);
    block << "\n";
  }
  return block.str();
}
