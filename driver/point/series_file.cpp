#include "series_file.hpp"

#include <sstream>

#include "settling.hpp"

std::string seriesHeader() {
  return "point\tm\tgeneration\tFtot\tFtotDiv\tPhi\tPhiSel\tPhiMut\tNoBene\tMeanSb\tSbSq\t"
         "DuplicationRate\tGammaSelected\tDeltaSelected\tDistanceSelected\tGammaNeutral\n";
}

std::string seriesLine(int i, const Measurement& m) {
  double distance = 0.0;
  const std::size_t G = m.meanPhenotypes.size();
  for (std::size_t t = 1; t < G; ++t) distance += m.meanPhenotypes[t] - m.optima[t];
  if (G > 1) distance /= static_cast<double>(G - 1);
  // The stream's default notation, as in the data and stat files.
  std::ostringstream line;
  line << i << "\t" << m.m << "\t" << m.generation << "\t" << m.meanFitness << "\t" << m.varFitness
       << "\t" << m.fluxTotal << "\t" << m.fluxSel << "\t" << m.fluxMut << "\t" << m.beneficial
       << "\t" << m.meanBeneficial << "\t" << m.sqBeneficial << "\t" << m.duplications << "\t"
       << selectedTraitMean(m) << "\t" << selectedTraitVariance(m) << "\t"
       << (G > 1 ? distance : m.meanPhenotypes[0] - m.optima[0]) << "\t" << m.meanPhenotypes[0]
       << "\n";
  return line.str();
}
