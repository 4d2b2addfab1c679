/*
 * Turns the sums of a measurement run into time averages and prints them as tab-separated rows. A
 * PointSums starts at zero, is filled during the run and then goes through averageOver() before
 * either record writer sees it, because the writers compute variances from means and mean squares.
 * One data row describes the point as a whole, while the stat rows describe it trait by trait. The
 * columns of each header have to stay in step with its writer.
 */
#include "result_records.hpp"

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

// Call this once, with n_measure at least 1, since a second call would divide the means again. c_i
// and CPUTimeSec are not sums and are left alone.
void PointSums::averageOver(unsigned long n_measure, bool covariances) {
  const double M = (double)n_measure;
  for (std::vector<double>* v : {&Gamma, &GammaSq, &Delta, &DeltaSq, &F, &FSq, &FDiv, &FDivSq,
                                 &Distance, &DistanceSq, &DLambdaSq, &inactive})
    for (double& x : *v) x /= M;
  CovF1F2 /= M;
  CovG1G2 /= M;
  if (covariances) {
    // The loop above must come first: F and Gamma already hold means here, so this is mean product
    // minus product of means. Indices 1 and 2 need at least three traits.
    CovF1F2 -= F[1] * F[2];
    CovG1G2 -= Gamma[1] * Gamma[2];
  }
  for (double* x :
       {&Ftot, &FtotSq, &FtotDiv, &FtotDivSq, &Phi, &PhiSq, &PhiSel, &PhiSelSq, &PhiMut, &PhiMutSq})
    *x /= M;
  // M * NoBene below is the mutation count again: 6 mutations in 4 measurements give 1.5, and 4 *
  // 1.5 = 6.
  NoBene = NoBeneCount / M;
  // Means over all beneficial mutations seen; 0/0 (NaN) when there were none.
  MeanSb = MeanSbSum / (M * NoBene);
  SbSq = SbSqSum / (M * NoBene);
  DuplicationRate = DuplicationCount / M;
}

void writeDataHeader(std::ostream& out, const std::string& name1, const std::string& name2) {
  out << name1 << "\t" << name2 << "\tg_ess"
      << "\tCovF1F2\tCovG1G2"
      << "\tFtot\tFtotVar\tFtotDiv\tFtotDivVar\tPhi\tPhiVar\tPhiSel\tPhiSelVar\tPhiMut\tPhiMutVar"
      << "\tNoBene\tMeanSb\tSbSq\tDuplicationRate\tCPUTimeSec" << std::endl;
}

void writeStatHeader(std::ostream& out, const std::string& name1, const std::string& name2) {
  out << name1 << "\t" << name2
      << "\tg_ess\ti\tc_i\tGamma\tGammaVar\tDelta\tDeltaVar\tF\tFVar\tFDiv\tFDivVar\tDistance"
         "\tDistanceSq\tDLambdaSq\tinactive_frac"
      << std::endl;
}

void writeDataRecord(std::ostream& out, double param1, double param2, int g_ess,
                     const PointSums& s) {
  // Variance columns are mean square minus squared mean: values 1 and 3 give 5 - 2 * 2 = 1.
  out << param1 << "\t" << param2 << "\t" << g_ess << "\t" << s.CovF1F2 << "\t" << s.CovG1G2 << "\t"
      << s.Ftot << "\t" << s.FtotSq - s.Ftot * s.Ftot << "\t" << s.FtotDiv << "\t"
      << s.FtotDivSq - s.FtotDiv * s.FtotDiv << "\t" << s.Phi << "\t" << s.PhiSq - s.Phi * s.Phi
      << "\t" << s.PhiSel << "\t" << s.PhiSelSq - s.PhiSel * s.PhiSel << "\t" << s.PhiMut << "\t"
      << s.PhiMutSq - s.PhiMut * s.PhiMut << "\t" << s.NoBene << "\t" << s.MeanSb << "\t" << s.SbSq
      << "\t" << s.DuplicationRate << "\t" << s.CPUTimeSec << std::endl;
}

void writeStatRecords(std::ostream& out, double param1, double param2, int g_ess,
                      const PointSums& s) {
  for (std::size_t t = 0; t < s.Gamma.size(); ++t) {
    // DistanceSq goes out as the plain mean square, unlike the variance columns before it.
    out << param1 << "\t" << param2 << "\t" << g_ess << "\t" << t << "\t" << s.c_i[t] << "\t"
        << s.Gamma[t] << "\t" << s.GammaSq[t] - s.Gamma[t] * s.Gamma[t] << "\t" << s.Delta[t]
        << "\t" << s.DeltaSq[t] - s.Delta[t] * s.Delta[t] << "\t" << s.F[t] << "\t"
        << s.FSq[t] - s.F[t] * s.F[t] << "\t" << s.FDiv[t] << "\t"
        << s.FDivSq[t] - s.FDiv[t] * s.FDiv[t] << "\t" << s.Distance[t] << "\t" << s.DistanceSq[t]
        << "\t" << s.DLambdaSq[t] << "\t" << s.inactive[t] << std::endl;
  }
}
