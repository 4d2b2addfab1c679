#include "resume.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "number_text.hpp"
#include "run_record.hpp"
#include "run_refused.hpp"
#include "varntraits.hpp"

namespace {

[[noreturn]] void refuse(const std::string& why) {
  throw RunRefused("Error in main(): --resume: " + why);
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
  return fields;
}

// The complete lines of a text (a last line without its line end is left out), with the offset
// where each ends.
std::vector<std::pair<std::string, long long>> completeLines(const std::string& text) {
  std::vector<std::pair<std::string, long long>> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.emplace_back(text.substr(from, end - from), static_cast<long long>(end + 1));
  return lines;
}

void requireSame(const nlohmann::json& recorded, const nlohmann::json& now, const char* key,
                 const std::string& recordPath) {
  const nlohmann::json a = recorded.contains(key) ? recorded.at(key) : nlohmann::json();
  const nlohmann::json b = now.contains(key) ? now.at(key) : nlohmann::json();
  if (a != b)
    refuse(std::string("this run's ") + key + " " + b.dump() + " differ from those of the run " +
           "recorded in " + recordPath + ", " + a.dump() + "; nothing was touched");
}

}  // namespace

ResumePlan planResume(const OutputSet& files, const SweepSetup& setup,
                      const nlohmann::json& thisRun) {
  ResumePlan plan;
  const std::string recordPath = files.path("run") + ".json";
  const std::string recordText = readWhole(recordPath);
  if (recordText.empty()) refuse(recordPath + " does not exist or is empty; nothing to resume");
  try {
    plan.recorded = nlohmann::json::parse(recordText);
  } catch (const nlohmann::json::exception&) {
    refuse(recordPath + " is not a valid run record");
  }
  if (!plan.recorded.is_object() || plan.recorded.value("format", "") != "wftraits-run/1")
    refuse(recordPath + " is not a valid run record");
  for (const char* key :
       {"program", "answers", "constants", "grid", "schedule", "seeding", "points_requested"})
    requireSame(plan.recorded, thisRun, key, recordPath);

  // The points the run has started, by their g and c as the files write them.
  std::map<std::pair<std::string, std::string>, int> byValues;
  std::map<int, int> traitsOf;
  std::map<int, std::string> seedLineOf;
  const auto seedLines = completeLines(readWhole(files.seeds()));
  if (seedLines.empty() || seedLines[0].first + "\n" != seedsHeader())
    refuse(files.seeds() + " does not begin with the seeds header");
  for (std::size_t k = 1; k < seedLines.size(); ++k) {
    const auto f = splitTabs(seedLines[k].first);
    const std::optional<int> i = f.size() == 5 ? readInteger(f[0]) : std::nullopt;
    const std::optional<std::uint64_t> seed = f.size() == 5 ? readUnsigned64(f[4]) : std::nullopt;
    if (!i || !seed)
      refuse("line " + std::to_string(k + 1) + " of " + files.seeds() + " is malformed");
    if (*i < -1 || *i >= setup.grid.n_param)
      refuse("point " + std::to_string(*i) + " of " + files.seeds() + " lies outside the grid");
    const PointSettings p =
        derivePoint(*i, setup.constants, setup.answers, setup.grid, setup.divisors);
    const RecordedSeed here = pointAsRecorded(p);
    if (here.g != f[1] || here.c != f[2])
      refuse("point " + std::to_string(*i) + " of " + files.seeds() + " does not fit this grid");
    byValues[{f[1], f[2]}] = *i;
    traitsOf[*i] = modelTraitCount(static_cast<int>(p.g), setup.answers.fit_type);
    seedLineOf[*i] = seedLines[k].first + "\n";
    plan.startedSeeds[*i] = *seed;
    plan.usedSeeds.insert(*seed);
  }

  // Data records: every complete line after the header.
  std::set<int> withData;
  const std::string dataText = readWhole(files.data());
  const auto dataLines = completeLines(dataText);
  if (!dataLines.empty()) {
    plan.headersWritten = true;
    if (dataLines[0].first + "\n" != dataHeader("g", "c"))
      refuse(files.data() + " does not begin with the data header");
    plan.dataBytes = dataLines[0].second;
  }
  for (std::size_t k = 1; k < dataLines.size(); ++k) {
    const auto f = splitTabs(dataLines[k].first);
    const auto point = byValues.find({f.size() > 1 ? f[0] : "", f.size() > 1 ? f[1] : ""});
    if (f.size() != 3 + dataColumns().size() || point == byValues.end() ||
        !withData.insert(point->second).second)
      refuse("line " + std::to_string(k + 1) + " of " + files.data() +
             " is not a data record of a started point");
    plan.dataBytes = dataLines[k].second;
  }

  // Stat blocks, in the order the points finished; only the last may lack its data record.
  const auto statLines = completeLines(readWhole(files.stat()));
  std::set<int> withStat;
  if (!statLines.empty()) {
    if (statLines[0].first + "\n" != statHeader("g", "c"))
      refuse(files.stat() + " does not begin with the stat header");
    plan.statBytes = statLines[0].second;
  } else if (plan.headersWritten) {
    refuse(files.stat() + " has lost its header");
  }
  for (std::size_t row = 1; row < statLines.size();) {
    const auto first = splitTabs(statLines[row].first);
    const auto point =
        byValues.find({first.size() > 1 ? first[0] : "", first.size() > 1 ? first[1] : ""});
    if (point == byValues.end())
      refuse("line " + std::to_string(row + 1) + " of " + files.stat() +
             " is not a stat record of a started point");
    const int i = point->second;
    const std::size_t end = row + static_cast<std::size_t>(traitsOf.at(i));
    bool whole = end <= statLines.size();
    for (std::size_t r = row; r < std::min(end, statLines.size()); ++r) {
      const auto f = splitTabs(statLines[r].first);
      if (f.size() != 4 + statColumns().size() || f[0] != first[0] || f[1] != first[1] ||
          f[3] != std::to_string(r - row))
        refuse("line " + std::to_string(r + 1) + " of " + files.stat() +
               " breaks the stat block of point " + std::to_string(i));
    }
    if (!whole || !withData.count(i)) {
      // Only the last block may lack its data record (a kill between the two writes).
      if (whole && end < statLines.size())
        refuse(files.stat() + " holds the stat block of point " + std::to_string(i) +
               " without its data record before other records");
      break;
    }
    withStat.insert(i);
    row = end;
    plan.statBytes = statLines[end - 1].second;
  }
  for (int i : withData)
    if (!withStat.count(i))
      refuse(files.data() + " holds the data record of point " + std::to_string(i) +
             " without its stat block");

  plan.seedsText = seedsHeader();
  for (const auto& line : seedLines) {
    const auto f = splitTabs(line.first);
    const std::optional<int> i = readInteger(f[0]);
    if (i && withStat.count(*i)) plan.seedsText += line.first + "\n";
  }
  for (int i : setup.points) {
    if (withStat.count(i)) {
      plan.finished.push_back(i);
      plan.startedSeeds.erase(i);
    } else {
      plan.missing.push_back(i);
    }
  }
  return plan;
}
