// The run record's keys: every key the program writes is in the one list of record keys that
// the resume and the tools (--list-record-keys) take their rules from, and a point's entry is
// laid out alike when it starts and when a resume mends it.
#include "run_record.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "dialog.hpp"

namespace {

SweepSetup smallSetup() {
  SweepSetup setup;
  setup.tail = "keys.csv";
  std::istringstream in("4\n");
  std::ostringstream err;
  setup.grid = askGrid(ExperimentOptions(), in, err);
  setup.points = {-1, 0, 1};
  return setup;
}

std::set<std::string> keysOf(const nlohmann::json& record) {
  std::set<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.insert(key);
  return keys;
}

}  // namespace

TEST(RunRecordKeys, EveryKeyWrittenIsListedAndEveryListedKeyIsWritten) {
  const std::string path = ::testing::TempDir() + "run_record_keys.json";
  SweepSetup setup = smallSetup();
  setup.replicates = 2;  // a run of single populations has no key "replicates"
  const std::vector<std::string> words{"wftraits", "--seed", "1"};
  RunRecord record(path, setup, SeedSource::fromNumber(1, setup.grid.n_param), words);
  record.note("checkpoint_minutes", 5.0);
  std::string error;
  ASSERT_TRUE(record.pointStarted(0, derivePoint(0, setup.constants, setup.answers, setup.grid), 42,
                                  error));
  ASSERT_TRUE(record.runEnded("interrupted", "stopped", error)) << error;
  std::set<std::string> written = keysOf(record.json());
  const RunRecord resumed(path, record.json(), {0}, {{0, 42}}, setup, words);
  for (const std::string& key : keysOf(resumed.json())) written.insert(key);

  std::set<std::string> listed;
  for (const RecordKey& key : recordKeys()) {
    EXPECT_TRUE(listed.insert(key.name).second) << key.name << " is listed twice";
    EXPECT_FALSE(key.shapesResults && !key.matchOnResume && std::string(key.name) != "format")
        << key.name << " shapes the results, so a resume must match it";
  }
  EXPECT_EQ(written, listed);
  std::remove(path.c_str());
}

TEST(RunRecordKeys, AMendedPointHasTheEntryOfAStartedOne) {
  const std::string path = ::testing::TempDir() + "run_record_mended.json";
  const SweepSetup setup = smallSetup();
  const std::vector<std::string> words{"wftraits"};
  RunRecord record(path, setup, SeedSource::fromNumber(1, setup.grid.n_param), words);
  std::string error;
  const PointSettings p = derivePoint(1, setup.constants, setup.answers, setup.grid);
  ASSERT_TRUE(record.pointStarted(1, p, 42, error));
  nlohmann::json lost = record.json();
  lost["points"] = nlohmann::json::array();  // the record lagged the files when it was killed
  const RunRecord resumed(path, lost, {1}, {{1, 42}}, setup, words);
  nlohmann::json started = record.json()["points"][0];
  nlohmann::json mended = resumed.json()["points"][0];
  EXPECT_EQ(mended["mended_on_resume"], true);
  EXPECT_EQ(mended["state"], "finished");
  for (nlohmann::json* entry : {&started, &mended}) {
    entry->erase("mended_on_resume");
    entry->erase("state");
  }
  EXPECT_EQ(mended, started);
  std::remove(path.c_str());
}
