#include "run_record.hpp"

#include <omp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "build_info.hpp"
#include "precision.hpp"
#include "text_files.hpp"

namespace {

std::string hostName() {
  // The buffer starts as zeros and one byte is withheld from the call, so the name is terminated
  // even if it is cut short.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

nlohmann::json seedingOf(const SeedSource& seeds) {
  switch (seeds.mode()) {
    case SeedSource::Mode::number:
      return {{"mode", "seed"}, {"seed", seeds.number()}};
    case SeedSource::Mode::replay:
      // The digest tells a resume whether the file still holds the seeds this run took.
      return {{"mode", "replay"},
              {"seeds_file", seeds.file()},
              {"seeds_digest", contentDigest(readWholeFile(seeds.file(), kSmallFileBytes))}};
    case SeedSource::Mode::entropy:
      break;
  }
  return {{"mode", "entropy"}};
}

// A count that was not given becomes JSON null, which keeps it apart from a given number and
// matches what addScheduleDefaults fills in.
nlohmann::json optionalCount(const std::optional<unsigned long>& count) {
  return count ? nlohmann::json(*count) : nlohmann::json();
}

// --precision: the target, the cap given (null: each point's default) and the key columns.
nlohmann::json precisionOf(const Schedule& schedule) {
  const unsigned long columns =
      schedule.precisionColumns ? schedule.precisionColumns : defaultPrecisionColumns();
  return {{"target", schedule.precision},
          {"max_generations", optionalCount(schedule.maxGenerations)},
          {"columns", precisionColumnNames(columns)}};
}

}  // namespace

// Fills in absent keys only; a value already recorded stays. Without this, a record lacking the
// keys would differ from a new one that holds null and false for the same schedule.
void addScheduleDefaults(nlohmann::json& schedule) {
  // Records written before the schedule could be given outright have none of these keys.
  for (const char* key : {"burn_in", "interval", "measurements"})
    if (!schedule.contains(key)) schedule[key] = nullptr;
  if (!schedule.contains("settle")) schedule["settle"] = false;
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

RunRecord::RunRecord(std::string path_, const SweepSetup& s, const SeedSource& seeds,
                     const std::vector<std::string>& words)
    : path(std::move(path_)) {
  const ModelConstants& k = s.constants;
  const PointSettings grid = derivePoint(0, k, s.answers, s.grid, s.schedule);
  doc["format"] = "wftraits-run/1";
  doc["program"] = {{"name", "wftraits"},
                    {"version", programVersion()},
                    {"commit", programCommit()},
                    {"build_type", programBuildType()},
                    {"compiler", programCompiler()},
                    {"model", kModelVersion}};
  doc["command_line"] = words;
  doc["tail"] = s.tail;
  doc["answers"] = {{"fit_type", s.answers.fit_type},
                    {"dupRate", s.answers.dupRate},
                    {"frac_ess", s.answers.frac_ess},
                    {"g_m", s.grid.g_m}};
  doc["constants"] = {{"N", k.N},
                      {"L", k.L},
                      {"mu", k.mu},
                      {"rho", k.rho},
                      {"v", k.v},
                      {"EffectDist", k.EffectDist},
                      {"VarEstar", k.VarEstar},
                      {"EstarBar", k.EstarBar},
                      {"duplicationEdge", k.duplicationEdge},
                      {"w", grid.w}};
  doc["grid"] = {
      {"g_list", s.grid.g_values}, {"c_list", s.grid.c_values}, {"n_param", s.grid.n_param}};
  doc["schedule"] = {{"quick", s.schedule.shortened()},
                     {"divisors",
                      {{"intro", s.schedule.intro},
                       {"interval", s.schedule.interval},
                       {"measure", s.schedule.measure}}},
                     {"t_intro", grid.t_intro},
                     {"t_interval", grid.t_interval},
                     {"burn_in", optionalCount(s.schedule.burnIn)},
                     {"interval", optionalCount(s.schedule.intervalGenerations)},
                     {"measurements", optionalCount(s.schedule.measurements)},
                     {"settle", s.schedule.settle}};
  // Only under --precision, so that a record of a fixed schedule stays as it was.
  if (s.schedule.precision > 0.0) doc["schedule"]["precision"] = precisionOf(s.schedule);
  // Not a setting of the results: runs with and without their series are one experiment.
  doc["series"] = s.series;
  doc["seeding"] = seedingOf(seeds);
  // Only under --replicates R > 1, so that a run of single populations has today's record.
  if (s.replicates > 1) doc["replicates"] = s.replicates;
  doc["points_requested"] = s.points;
  doc["threads"] = omp_get_max_threads();
  doc["host"] = hostName();
  doc["started"] = utcNow();
  doc["ended"] = nullptr;
  doc["state"] = "running";
}

nlohmann::json pointEntryOf(int i, const PointSettings& p, std::uint64_t seed,
                            const std::string& state) {
  return {{"i", i},
          {"g", p.g},
          {"c", p.c},
          {"g_ess", p.g_ess},
          {"t_intro", p.t_intro},
          {"n_measure", p.n_measure},
          {"t_interval", p.t_interval},
          {"seed", seed},
          {"state", state},
          {"wall_seconds", nullptr}};
}

RunRecord::RunRecord(std::string path_, nlohmann::json recorded, const std::vector<int>& finished,
                     const std::map<int, std::uint64_t>& finishedSeeds, const SweepSetup& s,
                     const std::vector<std::string>& words,
                     const std::map<int, nlohmann::json>& savedEntries)
    : path(std::move(path_)), doc(std::move(recorded)) {
  const auto mended = [&](int i) {
    const auto saved = savedEntries.find(i);
    nlohmann::json entry =
        saved != savedEntries.end()
            ? saved->second
            : pointEntryOf(i, derivePoint(i, s.constants, s.answers, s.grid, s.schedule),
                           finishedSeeds.at(i), "finished");
    entry["mended_on_resume"] = true;
    return entry;
  };
  // The caller has checked that every point has an integer index.
  std::map<int, nlohmann::json> recordedPoints;
  if (doc.contains("points") && doc["points"].is_array())
    for (const nlohmann::json& p : doc["points"]) recordedPoints[p.at("i").get<int>()] = p;
  doc.erase("points");
  for (int i : finished) {
    const auto found = recordedPoints.find(i);
    entries[i] = found != recordedPoints.end() && found->second.value("state", "") == "finished"
                     ? found->second
                     : mended(i);
  }
  doc["state"] = "running";
  doc["ended"] = nullptr;
  doc.erase("end_reason");
  doc["threads"] = omp_get_max_threads();
  doc["host"] = hostName();
  if (!doc.contains("resumed")) doc["resumed"] = nlohmann::json::array();
  // A resume may be of another commit of the same model: the record names the one that ran on.
  doc["resumed"].push_back(
      {{"at", utcNow()}, {"command_line", words}, {"commit", programCommit()}});
}

// Looking up an unknown index inserts a null entry, which is turned into an object holding the
// index. The reference stays valid while other points are added, because map nodes do not move.
nlohmann::json& RunRecord::pointEntry(int i) {
  nlohmann::json& entry = entries[i];
  if (entry.is_null()) entry = {{"i", i}};
  return entry;
}

bool RunRecord::pointStarted(int i, const PointSettings& p, std::uint64_t seed,
                             std::string& error) {
  entries[i] = pointEntryOf(i, p, seed, "running");
  return writeSoon(error);
}

void RunRecord::addToPoint(int i, const nlohmann::json& fields) {
  nlohmann::json& entry = pointEntry(i);
  for (const auto& [key, value] : fields.items()) entry[key] = value;
}

nlohmann::json RunRecord::finishedEntry(int i, double wallSeconds,
                                        const nlohmann::json& findings) const {
  const auto started = entries.find(i);
  nlohmann::json entry = started != entries.end() ? started->second : nlohmann::json{{"i", i}};
  entry["state"] = "finished";
  entry["wall_seconds"] = wallSeconds;
  for (const auto& [key, value] : findings.items()) entry[key] = value;
  return entry;
}

bool RunRecord::pointFinished(int i, double wallSeconds, const nlohmann::json& findings,
                              std::string& error) {
  entries[i] = finishedEntry(i, wallSeconds, findings);
  return writeSoon(error);
}

bool RunRecord::runFinished(std::string& error) {
  doc["state"] = "finished";
  doc["ended"] = utcNow();
  return write(error);
}

// Writes without the throttle, since no later update would carry the final state to the file.
bool RunRecord::runEnded(const std::string& state, const std::string& reason, std::string& error) {
  doc["state"] = state;
  doc["ended"] = utcNow();
  doc["end_reason"] = reason;
  // The points that were running did not finish; --resume runs them again.
  for (auto& [i, entry] : entries)
    if (entry.value("state", "") == "running") entry["state"] = "interrupted";
  return write(error);
}

bool RunRecord::writeSoon(std::string& error, bool now) {
  const double clock = omp_get_wtime();
  if (!now && clock - lastWrite < 1.0) {
    pending = true;
    return true;
  }
  return write(error);
}

bool RunRecord::writePending(std::string& error) {
  return !pending || writeSoon(error);
}

bool RunRecord::write(std::string& error) {
  lastWrite = omp_get_wtime();
  pending = false;
  // A new file renamed over the old one: a reader, or a kill, never meets half a record.
  return replaceFileAtomically(path, json().dump(2) + "\n", error);
}

// Works on a copy, so the document itself stays without points. The map's order lists them by
// ascending index, with -1 first.
nlohmann::json RunRecord::json() const {
  nlohmann::json whole = doc;
  nlohmann::json& points = whole["points"] = nlohmann::json::array();
  for (const auto& [i, entry] : entries) points.push_back(entry);
  return whole;
}

const std::vector<RecordKey>& recordKeys() {
  static const std::vector<RecordKey> keys = {
      {"format", true, false},  // a resume reads only records of its own format
      {"program", true, true},
      {"answers", true, true},
      {"constants", true, true},
      {"grid", true, true},
      {"schedule", true, true},
      // A resume continues the seeds and points it began, and the series file if it had one.
      {"seeding", false, true},
      {"points_requested", false, true},
      {"series", false, true},
      // Present with R > 1 only: runs of R populations per point are another experiment.
      {"replicates", true, true},
      {"command_line", false, false},
      {"tail", false, false},
      {"threads", false, false},
      {"host", false, false},
      {"started", false, false},
      {"ended", false, false},
      {"state", false, false},
      {"end_reason", false, false},
      {"checkpoint_minutes", false, false},
      {"resumed", false, false},
      {"points", false, false},
  };
  return keys;
}
