/*
 * Runs the model on a fixed table of small configurations and turns each run into text that can be
 * compared character for character. traceConfigs supplies the table, and traceOf takes one row,
 * builds and configures a model, lets it settle, then alternates short runs with printed
 * statistics. The seed comes from the row and not from clockSeed, so the same row can be replayed.
 * Each call builds its own model and stream, so traces share no state and may be made in any
 * order.
 */
#include "golden_traces.hpp"

#include <iomanip>
#include <sstream>

#include "WrightFisherTraitsHap.hpp"
#include "measure_point.hpp"

namespace {

constexpr int kN = 300;
constexpr int kL = 100;
constexpr double kMu = 0.25;  // ten times the sweep's rate, so that genes decay within a trace
// With these values a trace is 300 generations of burn-in followed by 20 x 10 = 200 measured ones.
// Changing any constant here alters the recorded traces.
constexpr unsigned long kBurnIn = 300, kInterval = 10, kMeasurements = 20;

}  // namespace

const std::vector<TraceConfig>& traceConfigs() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Rows are positional and must follow the field order of TraceConfig; their order is also
  // the order of the recorded output.
  static const std::vector<TraceConfig> configs = {
      // name, fit_type, g, c, dupRate, g_ess, rho, v, w, VarEstar, EffectDist, edge, seed
      {"quadratic", FitType::kQuadratic, 4, 20.0, 0.0, 0, 0.0, 0.0, 0.0, 25.0, 0, 70.0, 11},
      {"quadratic-strong", FitType::kQuadratic, 4, 2000.0, 0.0, 0, 0.0, 0.0, 0.0, 25.0, 0, 70.0,
       12},
      {"reference-point", FitType::kQuadratic, 1, 0.0, 0.0, 0, 0.0, 0.0, 0.0, 25.0, 0, 70.0, 13},
      {"folding-dup", FitType::kFolding, 6, 0.2, -1.0, 2, 0.0, 0.0, 0.0, 25.0, 0, 99.0, 14},
      {"folding-no-essential", FitType::kFolding, 6, 0.2, -1.0, 0, 0.0, 0.0, 0.0, 25.0, 0, 99.0,
       15},
      // Drawn strengths under a code without a landscape: every trait scores 0.
      {"exp-drawn-strengths", 2, 4, 20.0, 0.0, 0, 0.0, 0.0, 0.0, 25.0, 0, 70.0, 16},
      {"exp-approx", FitType::kExpApprox, 4, 2.0, 0.0, 0, 0.0, 0.0, 0.0, 25.0, 0, 70.0, 17},
      {"step", FitType::kStep, 4, 20.0, 0.0, 0, 0.0, 0.0, 0.0, 25.0, 0, 70.0, 18},
      {"mixed-essential", FitType::kMixedEssential, 8, 2.0, -1.0, 2, 0.0, 0.0, 0.0, 25.0, 0, 99.0,
       19},
      {"step-pushback", FitType::kStepPushBack, 4, 20.0, -1.0, 1, 0.0, 0.0, 0.0, 25.0, 0, 99.0, 20},
      {"step-pushback-weak", FitType::kStepPushBack, 6, 0.2, -1.0, 1, 0.0, 0.0, 0.0, 25.0, 0, 99.0,
       21},
      {"jumping-optima", FitType::kQuadratic, 4, 20.0, 0.0, 0, 0.0, 2.0, 0.02, 25.0, 0, 70.0, 22},
      {"walking-optima", FitType::kFolding, 4, 2.0, 0.0, 0, 0.0, 2.0, 0.02, 0.0, 0, 70.0, 23},
      {"recombination", FitType::kQuadratic, 6, 20.0, 0.0, 0, 5.0, 0.0, 0.0, 25.0, 0, 70.0, 24},
      {"recombination-moving", FitType::kFolding, 5, 2.0, -1.0, 1, 2.0, 1.0, 0.01, 0.0, 0, 99.0,
       25},
      {"normal-effects", FitType::kQuadratic, 4, 20.0, 0.0, 0, 0.0, 0.0, 0.0, 25.0, 1, 70.0, 26},
      {"exponential-effects", FitType::kExpApprox, 4, 2.0, 0.0, 0, 0.0, 0.0, 0.0, 25.0, 2, 70.0,
       27},
      // Long genomes: several blocks per genome, more mutations per generation than
      // individuals, mutants of mutants within a generation.
      {"many-traits", FitType::kQuadratic, 40, 20.0, 0.0, 0, 0.0, 0.0, 0.0, 25.0, 0, 70.0, 28},
      {"many-traits-weak", FitType::kQuadratic, 40, 0.2, 0.0, 0, 0.0, 0.0, 0.0, 25.0, 0, 70.0, 29},
      {"many-traits-folding-dup", FitType::kFolding, 40, 0.2, -1.0, 4, 0.0, 0.0, 0.0, 25.0, 0, 99.0,
       30},
      {"many-traits-recombination", FitType::kQuadratic, 32, 2.0, 0.0, 0, 0.3, 0.0, 0.0, 25.0, 1,
       70.0, 31},
      {"many-traits-jumping", FitType::kQuadratic, 40, 20.0, 0.0, 0, 0.0, 2.0, 0.02, 25.0, 0, 70.0,
       32},
  };
  return configs;
}

std::string traceOf(const TraceConfig& k) {
  const int G = modelTraitCount(k.g, k.fit_type);
  // The constructor takes w before the mean optimum and v after it, while TraceConfig lists v
  // before w. All are doubles, so a swap would compile silently. The mean optimum is 0.7 * 100 =
  // 70.
  WrightFisherTraitsHap model(kN, G, kL, kMu, k.rho, k.c, k.w, 0.7 * kL, k.v, k.VarEstar,
                              k.EffectDist, k.fit_type, k.seed);
  configureModel(model, k.fit_type, k.c, kN, k.duplicationEdge, k.g_ess, k.dupRate);
  model.runGenerationsIntro(kBurnIn);

  std::ostringstream out;
  // Seventeen significant digits are enough to tell any two different doubles apart, so a change
  // in the last bit shows in the text.
  out << std::setprecision(17);
  auto list = [&out](const char* label, const std::vector<double>& values) {
    out << label;
    for (double x : values) out << ' ' << x;
  };
  for (unsigned long m = 0; m < kMeasurements; ++m) {
    model.runGenerations(kInterval);
    out << k.name << ' ' << m << " entries " << model.getNoOfHaplotypes();
    list(" mean", model.getMeanPhenotypes());
    list(" var", model.getVarPhenotypes());
    list(" fmean", model.getMeanFitnessPhenotypes());
    list(" fvar", model.getVarFitnessPhenotypes());
    list(" estar", model.getEstars());
    out << " F " << model.getMeanFitness() << ' ' << model.getVarFitness();
    out << " flux " << model.getFlux_last() << ' ' << model.getFlux_sel() << ' '
        << model.getFlux_mut();
    out << " bene " << model.get_NoOfBeneficialMutations() << ' '
        << model.get_MeanBeneficialSelection() << ' ' << model.get_SqBeneficialSelection();
    out << " dup " << model.counterDup();
    // Traits count from 0, so G - 1 is the last one: g = 4 with the neutral trait in front gives G
    // = 5 and index 4.
    out << " range " << model.getMinPhenotype(G - 1) << ' ' << model.getMaxPhenotype(G - 1);
    out << '\n';
  }
  return out.str();
}
