#include "experiment.hpp"

#include <algorithm>
#include <boost/math/special_functions/round.hpp>
#include <cmath>

#include "FitnessLandscapes.hpp"
#include "WrightFisherTraitsHap.hpp"

namespace {

// Gene 1 alone is essential and held at the edge, as the landscape's row says.
bool pushesBack(int fit_type) {
  const FitTypeRecord* row = findFitType(fit_type);
  return row != nullptr && row->pushesBackEssentialGenes;
}

}  // namespace

PointSettings derivePoint(int i, const ModelConstants& k, const LandscapeAnswers& answers,
                          const ParameterGrid& grid, const Schedule& schedule) {
  PointSettings p;
  if (i < 0) {
    p.g = 1.0;
    p.c = 0.0;
  } else {
    // c varies fastest: g takes its next value every n_c points.
    p.g = grid.g_values.at(static_cast<std::size_t>(i / grid.n_c));
    p.c = grid.c_values.at(static_cast<std::size_t>(i % grid.n_c));
  }
  p.g_ess = static_cast<int>(std::floor(answers.frac_ess * p.g));
  if (pushesBack(answers.fit_type)) p.g_ess = 1;
  p.w = k.v / 4.0 / k.VarEstar;
  p.t_interval = static_cast<unsigned long>(boost::math::iround((double)k.N / k.mu / k.L));
  p.t_intro = static_cast<unsigned int>(boost::math::iround(10.0 * k.N / k.mu / k.L));
  p.n_measure = static_cast<unsigned int>(boost::math::iround(512000.0 / std::min(p.g, 256.0)));
  // A shortened schedule for quick runs (all divisors are 1 in a real run).
  p.t_interval = std::max(1UL, p.t_interval / schedule.interval);
  p.t_intro = static_cast<unsigned int>(std::max(1UL, p.t_intro / schedule.intro));
  p.n_measure = static_cast<unsigned int>(std::max(1UL, p.n_measure / schedule.measure));
  // Values given outright hold as they are, quick look or not (the option rules keep them in
  // the range of these types).
  if (schedule.burnIn) p.t_intro = static_cast<unsigned int>(*schedule.burnIn);
  if (schedule.intervalGenerations) p.t_interval = *schedule.intervalGenerations;
  if (schedule.measurements) p.n_measure = static_cast<unsigned int>(*schedule.measurements);
  p.settle = schedule.settle;
  // 0 for the default cap and columns, which the measuring finds (precision.hpp).
  if (schedule.precision > 0.0) {
    p.precision = schedule.precision;
    p.maxGenerations = schedule.maxGenerations.value_or(0);
    p.precisionColumns = schedule.precisionColumns;
  }
  return p;
}

PointRun pointRun(const ModelConstants& k, const LandscapeAnswers& answers,
                  const PointSettings& p) {
  PointRun r;
  r.t_intro = p.t_intro;
  r.n_measure = p.n_measure;
  r.t_interval = p.t_interval;
  r.settle = p.settle;
  r.precision = p.precision;
  r.maxGenerations = p.maxGenerations;
  r.precisionColumns = p.precisionColumns;
  r.g = static_cast<int>(p.g);
  r.N = k.N;
  r.L = k.L;
  r.mu = k.mu;
  r.rho = k.rho;
  r.c = p.c;
  r.w = p.w;
  r.EstarBar = k.EstarBar;
  r.v = k.v;
  r.VarEstar = k.VarEstar;
  r.EffectDist = k.EffectDist;
  r.fit_type = answers.fit_type;
  r.duplicationEdge = k.duplicationEdge;
  r.g_ess = p.g_ess;
  r.dupRate = answers.dupRate;
  return r;
}

int modelTraitCount(int g, int fit_type) {
  return pushesBack(fit_type) ? g + 2 : g + 1;
}

void configureModel(WrightFisherTraitsHap& model, int fit_type, double c, int N,
                    double duplicationEdge, int g_ess, double dupRate) {
  // Trait 0 is a neutral marker; the essential genes follow it.
  std::vector<unsigned long> essentialGenes;
  if (pushesBack(fit_type)) {
    essentialGenes.push_back(1);
  } else {
    for (int k = 1; k <= g_ess; ++k) essentialGenes.push_back(static_cast<unsigned long>(k));
  }
  if (drawsStrengths(fit_type)) model.drawExpC(c);
  model.setduplicationEdge(duplicationEdge);
  model.setEssentialGenes(essentialGenes);
  if (takesDuplicationRate(fit_type)) model.setDuplicationRate(dupRate);
  model.makeUnidenticalSel();
  model.setSelection(0.0, 0);
  for (int k = 1; k <= g_ess; ++k) model.setSelection(10.0 * c / N, k);
  model.drawEstar();
}

std::unique_ptr<WrightFisherTraitsHap> makeModel(const PointRun& r, std::uint64_t seed,
                                                 bool configure) {
  auto model = std::make_unique<WrightFisherTraitsHap>(
      r.N, modelTraitCount(r.g, r.fit_type), r.L, r.mu, r.rho, r.c, r.w, r.EstarBar, r.v,
      r.VarEstar, r.EffectDist, r.fit_type, static_cast<unsigned long>(seed));
  if (configure)
    configureModel(*model, r.fit_type, r.c, r.N, r.duplicationEdge, r.g_ess, r.dupRate);
  return model;
}
