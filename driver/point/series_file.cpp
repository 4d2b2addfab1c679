/*
 * Formats measurements as a tab-separated time series, one line each. A single column table
 * supplies both the header names and the values, so the two stay in the same order; the point,
 * measurement number and generation are written ahead of it by hand in both places.
 */
#include "series_file.hpp"

#include <sstream>

#include "settling.hpp"

// Signed distances are averaged, so traits off by +0.5 and -0.5 give 0. Trait 0 is left out.
double selectedTraitDistance(const Measurement& m) {
  const std::size_t G = m.meanPhenotypes.size();
  // A lone trait stands in for the selected ones, as G - 1 would divide by zero; an empty vector
  // is not handled.
  if (G < 2) return m.meanPhenotypes[0] - m.optima[0];
  double distance = 0.0;
  for (std::size_t t = 1; t < G; ++t) distance += m.meanPhenotypes[t] - m.optima[t];
  return distance / static_cast<double>(G - 1);
}

const std::vector<SeriesColumn>& seriesColumns() {
  static const std::vector<SeriesColumn> columns = {
      {"Ftot", [](const Measurement& m) { return m.meanFitness; }, false},
      {"FtotDiv", [](const Measurement& m) { return m.varFitness; }, false},
      {"Phi", [](const Measurement& m) { return m.fluxTotal; }, false},
      {"PhiSel", [](const Measurement& m) { return m.fluxSel; }, false},
      {"PhiMut", [](const Measurement& m) { return m.fluxMut; }, false},
      {"NoBene", [](const Measurement& m) { return (double)m.beneficial; }, true},
      {"MeanSb", [](const Measurement& m) { return m.meanBeneficial; }, false},
      {"SbSq", [](const Measurement& m) { return m.sqBeneficial; }, false},
      {"DuplicationRate", [](const Measurement& m) { return (double)m.duplications; }, true},
      {"GammaSelected", selectedTraitMean, false},
      {"DeltaSelected", selectedTraitVariance, false},
      {"DistanceSelected", selectedTraitDistance, false},
      {"GammaNeutral", [](const Measurement& m) { return m.meanPhenotypes[0]; }, false},
  };
  return columns;
}

std::string seriesHeader() {
  std::string line = "point\tm\tgeneration";
  for (const SeriesColumn& c : seriesColumns()) line += std::string("\t") + c.name;
  return line + "\n";
}

std::string seriesLine(int i, const Measurement& m) {
  // The stream's default notation, as in the data and stat files; counts as whole numbers.
  std::ostringstream line;
  line << i << "\t" << m.m << "\t" << m.generation;
  for (const SeriesColumn& c : seriesColumns()) {
    line << "\t";
    // As a double, a count of 1234567 would print as 1.23457e+06.
    if (c.count)
      line << static_cast<long long>(c.value(m));
    else
      line << c.value(m);
  }
  line << "\n";
  return line.str();
}
