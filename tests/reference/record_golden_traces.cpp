// Writes the golden traces to standard output: record_golden_traces > tests/data/golden_traces.txt
#include <iostream>

#include "golden_traces.hpp"

int main() {
  for (const TraceConfig& config : traceConfigs()) std::cout << traceOf(config);
  return 0;
}
