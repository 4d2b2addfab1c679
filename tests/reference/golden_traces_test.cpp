/*
 * Replays each configuration from its seed and compares the printed statistics with the recording
 * as text. Tests pick their configuration by index and its recorded lines by name, and stop at the
 * first line that differs.
 */
#include "golden_traces.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// The key is the text before a line's first space, so one configuration's lines join in file
// order. An unreadable file gives an empty map.
std::map<std::string, std::string> recordedTraces() {
  std::ifstream in(GOLDEN_TRACES_FILE);
  std::map<std::string, std::string> traces;
  for (std::string line; std::getline(in, line);)
    traces[line.substr(0, line.find(' '))] += line + "\n";
  return traces;
}

// One test per configuration, so that they run side by side.
class GoldenTraces : public testing::TestWithParam<std::size_t> {};

TEST_P(GoldenTraces, RepeatsBitForBit) {
  static const auto recorded = recordedTraces();
  ASSERT_FALSE(recorded.empty()) << "missing " << GOLDEN_TRACES_FILE;
  const TraceConfig& config = traceConfigs().at(GetParam());
  ASSERT_EQ(recorded.count(config.name), 1u) << config.name;
  testing::internal::CaptureStderr();  // the configurations without essential genes warn
  const std::string trace = traceOf(config);
  testing::internal::GetCapturedStderr();
  std::istringstream now(trace), then(recorded.at(config.name));
  std::string a, b;
  int line = 0;
  while (std::getline(then, b)) {
    ASSERT_TRUE(static_cast<bool>(std::getline(now, a))) << config.name;
    ASSERT_EQ(a, b) << config.name << " measurement " << line;
    ++line;
  }
}

// GoogleTest allows only letters, digits and underscores in these names, so a-b becomes a_b.
std::string configName(const testing::TestParamInfo<std::size_t>& info) {
  std::string name = traceConfigs().at(info.param).name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenTraces,
                         testing::Range<std::size_t>(0, traceConfigs().size()), configName);

}  // namespace
