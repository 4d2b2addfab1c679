// Recorded runs with fixed seeds: the full sequence of statistics that a measurement run reads,
// for a table of small configurations covering every landscape and mode of the model. Any
// change to how the population is stored must reproduce them bit for bit.
#ifndef GOLDEN_TRACES_HPP
#define GOLDEN_TRACES_HPP

#include <string>
#include <vector>

struct TraceConfig {
  const char* name;
  int fit_type;
  int g;  // traits of the point; the model carries a neutral trait 0 in front
  double c;
  double dupRate;
  int g_ess;
  double rho;
  double v, w, VarEstar;
  int EffectDist;
  double duplicationEdge;
  unsigned long seed;
};

const std::vector<TraceConfig>& traceConfigs();

// One line per measurement: every statistic printed with 17 significant digits.
std::string traceOf(const TraceConfig& config);

#endif
