/*
 * Computes the trace of each configuration afresh and compares it line by line with the recorded
 * one, so a change in a single printed digit fails.
 */
#include "golden_traces.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Groups the recorded lines by their first word, the configuration's name, keeping file order
// within a group.
std::map<std::string, std::string> recordedTraces() {
  std::ifstream in(GOLDEN_TRACES_FILE);
  std::map<std::string, std::string> traces;
  for (std::string line; std::getline(in, line);)
    traces[line.substr(0, line.find(' '))] += line + "\n";
  return traces;
}

TEST(GoldenTraces, EveryConfigurationRepeatsBitForBit) {
  const auto recorded = recordedTraces();
  ASSERT_FALSE(recorded.empty()) << "missing " << GOLDEN_TRACES_FILE;
  for (const TraceConfig& config : traceConfigs()) {
    ASSERT_EQ(recorded.count(config.name), 1u) << config.name;
    testing::internal::CaptureStderr();  // the configurations without essential genes warn
    const std::string trace = traceOf(config);
    testing::internal::GetCapturedStderr();
    std::istringstream now(trace), then(recorded.at(config.name));
    std::string a, b;
    int line = 0;
    // The recorded lines drive the loop, so a new trace that ends early fails at the inner
    // getline.
    while (std::getline(then, b)) {
      ASSERT_TRUE(static_cast<bool>(std::getline(now, a))) << config.name;
      ASSERT_EQ(a, b) << config.name << " measurement " << line;
      ++line;
    }
  }
}

}  // namespace
