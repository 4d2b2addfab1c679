#include "resume.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include "number_text.hpp"
#include "run_record.hpp"
#include "run_refused.hpp"
#include "seeds_file.hpp"
#include "series_file.hpp"
#include "text_files.hpp"
#include "varntraits.hpp"

namespace {

[[noreturn]] void refuse(const std::string& why) {
  throw RunRefused("Error in main(): --resume: " + why);
}

void requireSame(const nlohmann::json& recorded, const nlohmann::json& now, const char* key,
                 const std::string& recordPath) {
  nlohmann::json a = recorded.contains(key) ? recorded.at(key) : nlohmann::json();
  nlohmann::json b = now.contains(key) ? now.at(key) : nlohmann::json();
  // Another commit of the same program version and model version gives the same results.
  if (std::string(key) == "program" && a.is_object() && b.is_object()) {
    a.erase("commit");
    b.erase("commit");
  }
  if (a != b)
    refuse(std::string("this run's ") + key + " " + b.dump() + " differ from those of the run " +
           "recorded in " + recordPath + ", " + a.dump() + "; nothing was touched");
}

// The run record: valid, and of this run's settings.
void readRecord(const OutputSet& files, const nlohmann::json& thisRun, ResumePlan& plan) {
  const std::string recordPath = files.runRecord();
  const std::string recordText = readWholeFile(recordPath, kSmallFileBytes, Links::refuse);
  if (recordText.empty()) refuse(recordPath + " does not exist or is empty; nothing to resume");
  try {
    plan.recorded = nlohmann::json::parse(recordText);
  } catch (const nlohmann::json::exception&) {
    refuse(recordPath + " is not a valid run record");
  }
  if (!plan.recorded.is_object() || plan.recorded.value("format", "") != "wftraits-run/1")
    refuse(recordPath + " is not a valid run record");
  // A hand-edited record must not take the resume down: every point an object with an
  // integer index.
  const nlohmann::json* points =
      plan.recorded.contains("points") ? &plan.recorded["points"] : nullptr;
  if (points && !points->is_array())
    refuse(recordPath + " is not a valid run record: its points are not a list");
  if (points)
    for (const nlohmann::json& p : *points) {
      if (!p.is_object() || !p.contains("i") || !p["i"].is_number_integer())
        refuse(recordPath + " is not a valid run record: a point has no integer index i");
      if (p.contains("state") && !p["state"].is_string())
        refuse(recordPath + " is not a valid run record: the state of point " +
               std::to_string(p["i"].get<int>()) + " is not a text");
    }
  if (plan.recorded.contains("resumed") && !plan.recorded["resumed"].is_array())
    refuse(recordPath + " is not a valid run record: its resumed is not a list");
  if (plan.recorded.contains("schedule") && plan.recorded["schedule"].is_object())
    addScheduleDefaults(plan.recorded["schedule"]);
  // A run resumed without the series file it began would leave that file half written.
  if (!plan.recorded.contains("series")) plan.recorded["series"] = false;
  for (const RecordKey& key : recordKeys())
    if (key.matchOnResume) requireSame(plan.recorded, thisRun, key.name, recordPath);
}

// The points the run has started (the seeds file), by their g and c as the files write them.
struct StartedPoints {
  SeedsText seeds;
  std::map<std::pair<std::string, std::string>, int> byValues;
  std::map<int, int> traitsOf;  // stat records per point
  // The point of a record's fields, or -1.
  int pointOf(const std::vector<std::string>& f) const {
    const auto point = byValues.find({f.size() > 1 ? f[0] : "", f.size() > 1 ? f[1] : ""});
    return point == byValues.end() ? -1 : point->second;
  }
};

StartedPoints readStartedPoints(const OutputSet& files, const SweepSetup& setup, ResumePlan& plan) {
  StartedPoints started;
  // A kill may have cut the last seed line short; that point has no records yet.
  started.seeds = parseSeedsText(readWholeFile(files.seeds(), kSmallFileBytes));
  switch (started.seeds.problem) {
    case SeedsText::Problem::none:
    case SeedsText::Problem::incompleteLastLine:
      break;
    case SeedsText::Problem::noHeader:
      refuse(files.seeds() + " does not begin with the seeds header");
    case SeedsText::Problem::malformedLine:
      refuse("line " + std::to_string(started.seeds.problemLine) + " of " + files.seeds() +
             " is malformed");
    case SeedsText::Problem::repeatedPoint:
      refuse("point " + std::to_string(started.seeds.problemPoint) + " appears twice in " +
             files.seeds());
  }
  for (const SeedsText::Line& line : started.seeds.lines) {
    const int i = line.i;
    if (i >= setup.grid.n_param)
      refuse("point " + std::to_string(i) + " of " + files.seeds() + " lies outside the grid");
    const PointSettings p =
        derivePoint(i, setup.constants, setup.answers, setup.grid, setup.schedule);
    const RecordedSeed here = pointAsRecorded(p);
    if (here.g != line.recorded.g || here.c != line.recorded.c)
      refuse("point " + std::to_string(i) + " of " + files.seeds() + " does not fit this grid");
    started.byValues[{line.recorded.g, line.recorded.c}] = i;
    started.traitsOf[i] = modelTraitCount(static_cast<int>(p.g), setup.answers.fit_type);
    plan.startedSeeds[i] = line.recorded.seed;
    plan.usedSeeds.insert(line.recorded.seed);
  }

  return started;
}

// Data records: every complete line after the header, one per started point at most.
std::set<int> readDataRecords(const OutputSet& files, const StartedPoints& started,
                              ResumePlan& plan) {
  std::set<int> withData;
  const std::string dataText = readWholeFile(files.data(), kResultFileBytes);
  const auto dataLines = completeLines(dataText);
  if (!dataLines.empty()) {
    plan.headersWritten = true;
    if (dataLines[0].first + "\n" != dataHeader("g", "c"))
      refuse(files.data() + " does not begin with the data header");
    plan.dataBytes = dataLines[0].second;
  }
  for (std::size_t k = 1; k < dataLines.size(); ++k) {
    const auto f = splitTabs(dataLines[k].first);
    const auto point = started.byValues.find({f.size() > 1 ? f[0] : "", f.size() > 1 ? f[1] : ""});
    if (f.size() != 3 + dataColumns().size() || point == started.byValues.end() ||
        !withData.insert(point->second).second)
      refuse("line " + std::to_string(k + 1) + " of " + files.data() +
             " is not a data record of a started point");
    plan.dataBytes = dataLines[k].second;
  }
  return withData;
}

// Stat blocks, in the order the points finished; only the last may lack its data record. The
// points with both are the complete ones.
std::set<int> readStatBlocks(const OutputSet& files, const StartedPoints& started,
                             const std::set<int>& withData, ResumePlan& plan) {
  const auto statLines = completeLines(readWholeFile(files.stat(), kResultFileBytes));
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
        started.byValues.find({first.size() > 1 ? first[0] : "", first.size() > 1 ? first[1] : ""});
    if (point == started.byValues.end())
      refuse("line " + std::to_string(row + 1) + " of " + files.stat() +
             " is not a stat record of a started point");
    const int i = point->second;
    const std::size_t end = row + static_cast<std::size_t>(started.traitsOf.at(i));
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
  return withStat;
}

// The number of measurements of a complete point, as its entry gives it (or its settings).
std::size_t measurementsOf(const SweepSetup& setup, const ResumePlan& plan, int i) {
  const auto saved = plan.savedEntries.find(i);
  if (saved != plan.savedEntries.end() && saved->second.contains("n_measure"))
    return saved->second["n_measure"].get<std::size_t>();
  if (plan.recorded.contains("points"))
    for (const nlohmann::json& entry : plan.recorded["points"])
      if (entry["i"] == i && entry.value("state", "") == "finished" &&
          entry.value("n_measure", nlohmann::json()).is_number_unsigned())
        return entry["n_measure"].get<std::size_t>();
  // Under --precision a point's length is known only from its entry: any length is taken.
  if (setup.schedule.precision > 0.0) return 0;
  return derivePoint(i, setup.constants, setup.answers, setup.grid, setup.schedule).n_measure;
}

// Within each point's block of the series file, the measurements m = 0, 1, ... in order at
// growing generations, as the tools read them: a line deleted or repeated is refused here,
// not after the run.
void requireSeriesInOrder(const std::string& path, long long end,
                          const std::function<int(const std::vector<std::string>&)>& pointOf) {
  const auto lines = completeLines(readWholeFile(path, kResultFileBytes));
  int point = -2;
  std::size_t first = 0;
  double generation = 0.0;
  for (std::size_t row = 1; row < lines.size() && lines[row].second <= end; ++row) {
    const std::vector<std::string> f = splitTabs(lines[row].first);
    const int i = pointOf(f);
    if (i != point) {
      point = i;
      first = row;
    }
    const std::optional<std::uint64_t> m = f.size() > 2 ? readUnsigned64(f[1]) : std::nullopt;
    const std::optional<double> g = f.size() > 2 ? readNumber(f[2]) : std::nullopt;
    if (!m || !g || *m != row - first || (*m > 0 && !(*g > generation)))
      refuse("line " + std::to_string(row + 1) + " of " + path + ": measurement " +
             (f.size() > 1 ? f[1] : std::string("?")) + " of point " + std::to_string(i) +
             " is out of order (lines deleted or repeated?)");
    generation = *g;
  }
}

// Whether the recorded run's program wrote the standard-error files, as every version from
// 1.2.0 does.
bool writesErrorFiles(const nlohmann::json& recorded) {
  const nlohmann::json program = recorded.value("program", nlohmann::json::object());
  const std::string version =
      program.is_object() && program.value("version", nlohmann::json()).is_string()
          ? program["version"].get<std::string>()
          : "";
  int major = 0, minor = 0;
  if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) != 2) return true;
  return major > 1 || (major == 1 && minor >= 2);
}

// The standard errors and the series, in blocks as the points finished.
void readErrorsAndSeries(const OutputSet& files, const SweepSetup& setup,
                         const StartedPoints& started, const std::set<int>& complete,
                         ResumePlan& plan) {
  const auto byKey = [&](const std::vector<std::string>& f) { return started.pointOf(f); };
  plan.withErrors =
      !plan.headersWritten || fileExists(files.dataErrors()) || fileExists(files.statErrors());
  if (!plan.withErrors && writesErrorFiles(plan.recorded))
    refuse(files.dataErrors() + " and " + files.statErrors() +
           " are missing, but the run's program (version " +
           plan.recorded["program"].value("version", "") +
           ") always writes them; restore them or start the run anew; nothing was touched");
  if (plan.headersWritten && plan.withErrors) {
    plan.dataErrorsBytes = completeBlocksEnd(files.dataErrors(), dataHeader("g", "c"), complete,
                                             byKey, [](int) { return std::size_t(1); });
    plan.statErrorsBytes =
        completeBlocksEnd(files.statErrors(), statHeader("g", "c"), complete, byKey,
                          [&](int i) { return static_cast<std::size_t>(started.traitsOf.at(i)); });
  }
  if (plan.headersWritten && setup.series) {
    const auto pointOfLine = [](const std::vector<std::string>& f) {
      const std::optional<int> i = f.empty() ? std::nullopt : readInteger(f[0]);
      return i ? *i : -1;
    };
    plan.seriesBytes = completeBlocksEnd(files.series(), seriesHeader(), complete, pointOfLine,
                                         [&](int i) { return measurementsOf(setup, plan, i); });
    requireSeriesInOrder(files.series(), plan.seriesBytes, pointOfLine);
  }
}

// The entries the done files of the complete points kept (those of points a kill caught
// before their records were whole are left to be written anew).
void readDoneFiles(const OutputSet& files, const std::set<int>& complete, ResumePlan& plan) {
  for (int i : complete) {
    const std::string path = files.done(i);
    const std::string text = readWholeFile(path, kSmallFileBytes, Links::refuse);
    if (text.empty()) continue;  // the record held the point's entry, or an older run wrote none
    nlohmann::json entry;
    try {
      entry = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
    }
    if (!entry.is_object() || entry.value("i", nlohmann::json()) != i ||
        !entry.value("seed", nlohmann::json()).is_number_unsigned() ||
        entry.value("state", nlohmann::json()) != "finished" ||
        !entry.value("n_measure", nlohmann::json()).is_number_unsigned())
      refuse(path + " is not the entry of point " + std::to_string(i) +
             " that the run wrote beside its records");
    plan.savedEntries[i] = std::move(entry);
  }
}

// Every seed of the seeds file must be the one the run gave its point: the records of a
// complete point and the checkpoint of a started one were made with that seed, and the
// continued run takes the file's seeds. A disagreement is refused, never settled silently.
void requireSeedsOfTheRun(const OutputSet& files, const SeedSource& seeds, int n_param,
                          const StartedPoints& started, const ResumePlan& plan) {
  const auto check = [&](int i, std::uint64_t expected, const std::string& source) {
    const auto listed = plan.startedSeeds.find(i);
    if (listed == plan.startedSeeds.end() || listed->second == expected) return;
    refuse("point " + std::to_string(i) + " has the seed " + std::to_string(listed->second) +
           " in " + files.seeds() + ", but " + source + " gives it " + std::to_string(expected) +
           ", the seed the run gave it; put that seed back or start the run anew; nothing was "
           "touched");
  };
  if (plan.recorded.contains("points"))
    for (const nlohmann::json& entry : plan.recorded["points"])
      if (entry.contains("seed") && entry["seed"].is_number_unsigned())
        check(entry["i"].get<int>(), entry["seed"].get<std::uint64_t>(),
              "the run record " + files.runRecord());
  for (const auto& [i, entry] : plan.savedEntries)
    check(i, entry["seed"].get<std::uint64_t>(), "its done file " + files.done(i));
  const std::map<int, std::uint64_t> fromNumber = seeds.mode() == SeedSource::Mode::number
                                                      ? seedsFromNumber(seeds.number(), n_param)
                                                      : std::map<int, std::uint64_t>();
  for (const SeedsText::Line& line : started.seeds.lines) {
    if (seeds.mode() == SeedSource::Mode::number) {
      check(line.i, fromNumber.at(line.i), "--seed " + std::to_string(seeds.number()));
    } else if (seeds.mode() == SeedSource::Mode::replay) {
      const auto replayed = seeds.recorded().find(line.i);
      if (replayed != seeds.recorded().end())
        check(line.i, replayed->second.seed, "the replayed seeds file " + seeds.file());
    }
  }
}

}  // namespace

// Where the records of the complete points end in a file whose records come in blocks, one
// block per point in the order the points finished (a standard-error or series file). Only
// blocks of complete points are kept; what a kill left after them is cut off. `pointOf` names
// the point of a record (-1 for none), `rowsOf` the length of its block (0: every following
// record of the same point).
long long completeBlocksEnd(const std::string& path, const std::string& header,
                            const std::set<int>& complete,
                            const std::function<int(const std::vector<std::string>&)>& pointOf,
                            const std::function<std::size_t(int)>& rowsOf) {
  const auto lines = completeLines(readWholeFile(path, kResultFileBytes));
  if (lines.empty()) {
    if (!complete.empty()) refuse(path + " has lost its records");
    return 0;
  }
  if (lines[0].first + "\n" != header) refuse(path + " does not begin with its header");
  long long end = lines[0].second;
  std::set<int> seen;
  for (std::size_t row = 1; row < lines.size();) {
    const int i = pointOf(splitTabs(lines[row].first));
    if (!complete.count(i)) break;
    std::size_t next = row + 1;
    const std::size_t rows = rowsOf(i);
    while (next < lines.size() &&
           (rows ? next < row + rows : pointOf(splitTabs(lines[next].first)) == i))
      ++next;
    if (rows && next != row + rows) break;
    for (std::size_t r = row; r < next; ++r)
      if (pointOf(splitTabs(lines[r].first)) != i)
        refuse("line " + std::to_string(r + 1) + " of " + path + " breaks the block of point " +
               std::to_string(i));
    if (!seen.insert(i).second) refuse("point " + std::to_string(i) + " appears twice in " + path);
    end = lines[next - 1].second;
    row = next;
  }
  for (int i : complete)
    if (!seen.count(i))
      refuse(path + " lacks the records of the complete point " + std::to_string(i));
  return end;
}

ResumePlan planResume(const OutputSet& files, const SweepSetup& setup, const SeedSource& seeds,
                      const nlohmann::json& thisRun) {
  ResumePlan plan;
  std::set<int> withStat;
  StartedPoints started;
  try {
    readRecord(files, thisRun, plan);
    started = readStartedPoints(files, setup, plan);
    const std::set<int> withData = readDataRecords(files, started, plan);
    withStat = readStatBlocks(files, started, withData, plan);
    readDoneFiles(files, withStat, plan);
    readErrorsAndSeries(files, setup, started, withStat, plan);
    requireSeedsOfTheRun(files, seeds, setup.grid.n_param, started, plan);
  } catch (const UnreadableFile& e) {
    refuse(std::string(e.what()) + "; nothing was touched");
  }

  // Every started point keeps its seed line, finished or not: the seed of a point saved in a
  // checkpoint (under entropy seeding it is nowhere else) must outlast any number of resumes
  // killed before the point runs again. Only a line a kill cut short goes.
  plan.seedsText = seedsHeader();
  for (const SeedsText::Line& line : started.seeds.lines) {
    plan.seedsText += line.text + "\n";
    plan.seedsListed.insert(line.i);
  }
  for (int i : setup.points) {
    if (withStat.count(i)) {
      plan.finished.push_back(i);
      plan.finishedSeeds[i] = plan.startedSeeds[i];
      plan.startedSeeds.erase(i);
    } else {
      plan.missing.push_back(i);
    }
  }
  return plan;
}
