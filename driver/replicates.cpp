/*
 * Keeps five files per replicate beside the tail's own, and checks them before an interrupted run
 * goes on. A new run creates them through openNewRun. A resumed run first lets planReplicateResume
 * read and verify what is there, and its plan then feeds mendReplicateSeeds, which fills in the
 * run record, and continueRun, which cuts and rewrites the files. Which points are complete comes
 * from the tail's plan, and the replicates' files are fitted to it. While the sweep runs,
 * `before`, `listed` and `headersWritten` hold the state for undoing a point, skipping known seed
 * lines and writing headers once; they have no lock of their own and rely on the caller's critical
 * section.
 */
#include "replicates.hpp"

#include <cstdio>
#include <filesystem>
#include <functional>

#include "command_line.hpp"
#include "number_text.hpp"
#include "process_exit.hpp"
#include "result_records.hpp"
#include "resume.hpp"
#include "run_record.hpp"
#include "run_refused.hpp"
#include "seeds.hpp"
#include "seeds_file.hpp"
#include "text_files.hpp"

// The order matters: openNewRun and continueRun pair this list by position with their own arrays
// of RecordFile pointers, so a kind added or moved here must be added or moved there too.
const std::vector<const char*>& replicateKinds() {
  static const std::vector<const char*> kinds = {"data", "stat", "dataSE", "statSE", "seeds"};
  return kinds;
}

// With kind "stat", r = 2 and a tail T the name is stat-r2_T. removeReplicateFiles takes names
// apart by the same pattern, so the two must change together.
std::string replicatePath(const OutputSet& files, const char* kind, int r) {
  return files.dir + "/" + kind + "-r" + std::to_string(r) + "_" + files.tail;
}

// Text that does not read as an integer is refused in the same way as a number out of range; 1 and
// kMaxReplicates themselves are accepted.
int replicateCount(const std::string& text) {
  const std::optional<int> R = readInteger(text);
  if (!R || *R < 1 || *R > kMaxReplicates)
    throw RunRefused("Error in main(): the number of replicates '" + text +
                     "' (--replicates) is not an integer from 1 to " +
                     std::to_string(kMaxReplicates));
  return *R;
}

// With one replicate there is nothing to refuse. Otherwise the first conflicting option throws, so
// a command line with several of them is told about one at a time.
void checkReplicateOptions(const CommandLine& line, int replicates) {
  if (replicates < 2) return;
  const auto refuse = [](const std::string& option, const std::string& why) {
    throw RunRefused("Error in main(): " + option + " does not go with --replicates R > 1: " + why +
                     "; see --help");
  };
  if (line.series)
    refuse("--series",
           "it writes one population's measurements (replay a replicate with "
           "--seeds-from its seeds file and --series)");
  if (line.seedsFrom)
    refuse("--seeds-from",
           "a seeds file replays single populations (replay a replicate with "
           "its own seeds file, without --replicates)");
  if (line.checkpoint) refuse("--checkpoint", "the state of a point's populations is not saved");
}

void removeReplicateFiles(const OutputSet& files) {
  // The error code keeps the iterator's construction and the removals from throwing: a directory
  // that cannot be opened gives an empty loop, and a file that cannot be removed is passed over.
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(files.dir, error)) {
    const std::string name = file.path().filename().string();
    for (const char* kind : replicateKinds()) {
      // <kind>-r<digits>_<tail>
      const std::string head = std::string(kind) + "-r", tail = "_" + files.tail;
      // The strict length test demands at least one character between head and tail. It also keeps
      // the two from overlapping in a short name, which would make the length passed to substr
      // below wrap around.
      if (name.size() <= head.size() + tail.size() || name.rfind(head, 0) != 0 ||
          name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        continue;
      const std::string r = name.substr(head.size(), name.size() - head.size() - tail.size());
      // Protects the files of a longer tail that ends like this one. For the tail x, the name
      // data-r0_a_x has the right head and end, but its middle is "0_a", so it belongs to the tail
      // a_x and stays.
      if (r.find_first_not_of("0123456789") != std::string::npos) continue;
      std::filesystem::remove(file.path(), error);
    }
  }
}

namespace {

[[noreturn]] void refuseResume(const std::string& why) {
  throw RunRefused("Error in main(): --resume: " + why);
}

// The seed each source other than the replicate's seeds file gives replicate r of point i:
// the tail's seeds file (r = 0 is the point's own seed), the run record's and the done file's
// replicates lists, --seed. A disagreement is refused, never settled silently.
// `fromNumber`: the seeds --seed gives the replicates, by (i, r), r = 0 included (empty under
// other seeding).
void requireReplicateSeed(const OutputSet& files, const SeedSource& seeds, const ResumePlan& tail,
                          const std::map<std::pair<int, int>, std::uint64_t>& fromNumber,
                          const std::string& path, int i, int r, std::uint64_t seed) {
  const auto check = [&](std::uint64_t expected, const std::string& source) {
    if (expected == seed) return;
    refuseResume("replicate " + std::to_string(r) + " of point " + std::to_string(i) +
                 " has the seed " + std::to_string(seed) + " in " + path + ", but " + source +
                 " gives it " + std::to_string(expected) +
                 ", the seed the run gave it; put that seed back or start the run anew; nothing "
                 "was touched");
  };
  // An entry without a replicates list, or an item without an unsigned seed, gives no evidence and
  // is passed over. The null defaults make a missing key compare unequal instead of throwing.
  const auto listed = [&](const nlohmann::json& entry, const std::string& source) {
    if (!entry.is_object() || !entry.contains("replicates") || !entry["replicates"].is_array())
      return;
    for (const nlohmann::json& e : entry["replicates"])
      if (e.is_object() && e.value("replicate", nlohmann::json()) == r &&
          e.value("seed", nlohmann::json()).is_number_unsigned())
        check(e["seed"].get<std::uint64_t>(), source);
  };
  // Replicate 0 runs from the point's own seed, so the tail's seeds file can vouch for it.
  // planResume moves a complete point's seed from startedSeeds to finishedSeeds, hence the look
  // into both.
  if (r == 0) {
    const auto started = tail.startedSeeds.find(i);
    const auto finished = tail.finishedSeeds.find(i);
    if (started != tail.startedSeeds.end()) check(started->second, files.seeds());
    if (finished != tail.finishedSeeds.end()) check(finished->second, files.seeds());
  }
  // The test for "points" must come first, since operator[] on a const json object requires the
  // key to exist. Reading entry["i"] relies on readRecord having refused a point without an
  // integer index.
  if (tail.recorded.contains("points") && tail.recorded["points"].is_array())
    for (const nlohmann::json& entry : tail.recorded["points"])
      if (entry["i"] == i) listed(entry, "the run record " + files.runRecord());
  const auto saved = tail.savedEntries.find(i);
  if (saved != tail.savedEntries.end()) listed(saved->second, "its done file " + files.done(i));
  const auto derived = fromNumber.find({i, r});
  if (derived != fromNumber.end())
    check(derived->second, "--seed " + std::to_string(seeds.number()));
}

}  // namespace

ReplicateResume planReplicateResume(const OutputSet& files, const SweepSetup& setup,
                                    const SeedSource& seeds, const ResumePlan& tail) {
  ReplicateResume plan;
  const std::set<int> complete(tail.finished.begin(), tail.finished.end());
  std::map<std::pair<std::string, std::string>, int> pointOf;
  std::map<int, std::size_t> traits;
  // Index -1 is entered beside 0 .. n_param - 1, so a grid with n_param = 0 still yields one
  // point.
  for (int i = -1; i < setup.grid.n_param; ++i) {
    const PointSettings p =
        derivePoint(i, setup.constants, setup.answers, setup.grid, setup.schedule);
    const RecordedSeed r = pointAsRecorded(p);
    // Records are matched by the text of g and c as the files write them, so no comparison of
    // rounded floating-point numbers is involved.
    pointOf[{r.g, r.c}] = i;
    traits[i] =
        static_cast<std::size_t>(modelTraitCount(static_cast<int>(p.g), setup.answers.fit_type));
  }
  // An unknown record gives -2, not -1, because -1 is a point index in this map. completeBlocksEnd
  // stops at a point outside `complete`, so such a record ends the part that is kept.
  const auto pointOfRecord = [&](const std::vector<std::string>& f) {
    const auto found = pointOf.find({f.size() > 1 ? f[0] : "", f.size() > 1 ? f[1] : ""});
    return found == pointOf.end() ? -2 : found->second;
  };
  const auto one = [](int) { return std::size_t(1); };
  const auto block = [&](int i) { return traits.at(i); };
  const std::string data = dataHeader("g", "c"), stat = statHeader("g", "c");
  std::map<std::pair<int, int>, std::uint64_t> fromNumber;
  if (seeds.mode() == SeedSource::Mode::number) {
    fromNumber = replicateSeedsFromNumber(seeds.number(), setup.grid.n_param, setup.replicates);
    // Sets r = 0 to the points' own seeds after the replicates' seeds are in the map, so these
    // values stand for replicate 0 whatever the map held there.
    for (const auto& [i, seed] : seedsFromNumber(seeds.number(), setup.grid.n_param))
      fromNumber[{i, 0}] = seed;
  }
  try {
    for (int r = 0; r < setup.replicates; ++r) {
      ReplicateResume::Files f;
      // Gives the byte offset up to which a file is kept. Suppose only point 4 is complete, with 3
      // traits, and its stat block is followed by two lines of point 7: the offset lies after the
      // header and three records, and the two lines are cut off later by continueRun. A complete
      // point without its records is refused.
      const auto end = [&](const char* kind, const std::string& header, auto rows) {
        return completeBlocksEnd(replicatePath(files, kind, r), header, complete, pointOfRecord,
                                 rows);
      };
      f.data = end("data", data, one);
      f.stat = end("stat", stat, block);
      f.dataErrors = end("dataSE", data, one);
      f.statErrors = end("statSE", stat, block);
      const std::string seedsPath = replicatePath(files, "seeds", r);
      const SeedsText text = parseSeedsText(readWholeFile(seedsPath, kSmallFileBytes));
      // A last line cut short is accepted as the trace of a kill. Other problems mean that the
      // file can't be relied on to tell which seed belongs to which point, so the resume stops.
      if (text.problem != SeedsText::Problem::none &&
          text.problem != SeedsText::Problem::incompleteLastLine)
        refuseResume(seedsPath + " is not a seeds file of the run (line " +
                     std::to_string(text.problemLine) + ")");
      // The seed lines of every point the tail's seeds file has started are kept, finished or
      // not, as that file keeps its own; a line of a point the tail's file lacks (a kill between
      // the two) goes, and the point draws its replicates' seeds afresh with its own.
      f.seedsText = seedsHeader();
      std::set<int> seeded;
      for (const SeedsText::Line& line : text.lines) {
        const bool started =
            tail.startedSeeds.count(line.i) > 0 || tail.finishedSeeds.count(line.i) > 0;
        if (!started) continue;
        // The seed is compared with the other sources before it enters the plan, so a plan that is
        // returned holds no seed they contradict.
        requireReplicateSeed(files, seeds, tail, fromNumber, seedsPath, line.i, r,
                             line.recorded.seed);
        plan.usedSeeds.insert(line.recorded.seed);
        seeded.insert(line.i);
        f.seedsText += line.text + "\n";
        f.listed.insert(line.i);
        if (complete.count(line.i))
          plan.finishedSeeds[{line.i, r}] = line.recorded.seed;
        else
          plan.startedSeeds[{line.i, r}] = line.recorded.seed;
      }
      // mendReplicateSeeds looks up finishedSeeds with at() for complete points, so a missing seed
      // has to be refused here, before files are changed.
      for (int i : complete)
        if (!seeded.count(i))
          refuseResume(seedsPath + " lacks the seed of the complete point " + std::to_string(i));
      plan.replicates.push_back(std::move(f));
    }
  } catch (const UnreadableFile& e) {
    refuseResume(std::string(e.what()) + "; nothing was touched");
  }
  return plan;
}

void mendReplicateSeeds(RunRecord& record, const std::vector<int>& finished,
                        const ReplicateResume& plan) {
  std::set<int> withReplicates;
  const nlohmann::json whole = record.json();  // a range over a temporary's part would dangle
  for (const nlohmann::json& entry : whole.at("points"))
    if (entry.contains("replicates")) withReplicates.insert(entry.at("i").get<int>());
  for (int i : finished) {
    // An entry that has its replicates list keeps it, as that list may hold more than the seeds
    // written here.
    if (withReplicates.count(i)) continue;
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t r = 0; r < plan.replicates.size(); ++r)
      list.push_back({{"replicate", r}, {"seed", plan.finishedSeeds.at({i, static_cast<int>(r)})}});
    record.addToPoint(i, {{"replicates", list}});
  }
}

void ReplicateOutput::continueRun(const OutputSet& files, const ReplicateResume& plan,
                                  bool headers) {
  replicates.clear();
  // Empty size lists make rollBackLastPoint do nothing until a point has been committed.
  before.assign(plan.replicates.size(), {});
  listed.clear();
  for (const ReplicateResume::Files& kept : plan.replicates) listed.push_back(kept.listed);
  // The replicates' headers follow the tail's, in the same step: a kill may have come between.
  for (const ReplicateResume::Files& kept : plan.replicates)
    headers =
        headers && kept.data > 0 && kept.stat > 0 && kept.dataErrors > 0 && kept.statErrors > 0;
  headersWritten = headers;
  for (std::size_t r = 0; r < plan.replicates.size(); ++r) {
    const ReplicateResume::Files& kept = plan.replicates[r];
    const int rep = static_cast<int>(r);
    std::string error;
    // The seeds file is replaced before it is opened for appending: the length given below is that
    // of the new text, so opening cuts nothing from it.
    if (!replaceFileAtomically(replicatePath(files, "seeds", rep), kept.seedsText, error))
      throw RunRefused("Error in filehandler: cannot rewrite " +
                       replicatePath(files, "seeds", rep));
    // Held by pointer because a RecordFile can be neither copied nor moved, which a growing vector
    // of Files would need.
    auto f = std::make_unique<Files>();
    // Without the headers no point has finished: the files begin anew.
    const std::pair<RecordFile*, long long> each[] = {
        {&f->data, headers ? kept.data : 0},
        {&f->stat, headers ? kept.stat : 0},
        {&f->dataErrors, headers ? kept.dataErrors : 0},
        {&f->statErrors, headers ? kept.statErrors : 0},
        {&f->seeds, static_cast<long long>(kept.seedsText.size())}};
    for (std::size_t k = 0; k < replicateKinds().size(); ++k)
      if (!each[k].first->openForAppend(replicatePath(files, replicateKinds()[k], rep),
                                        each[k].second, error))
        throw RunRefused("Error in filehandler: " + error);
    replicates.push_back(std::move(f));
  }
}

// Only the seeds files get their header here. The record files stay empty until writeHeadersOnce,
// which knows the names of the two parameter columns.
void ReplicateOutput::openNewRun(const OutputSet& files, int R) {
  replicates.clear();
  before.assign(static_cast<std::size_t>(R), {});
  listed.assign(static_cast<std::size_t>(R), {});
  for (int r = 0; r < R; ++r) {
    auto f = std::make_unique<Files>();
    RecordFile* each[] = {&f->data, &f->stat, &f->dataErrors, &f->statErrors, &f->seeds};
    for (std::size_t k = 0; k < replicateKinds().size(); ++k) {
      std::string error;
      if (!each[k]->open(replicatePath(files, replicateKinds()[k], r), error))
        throw RunRefused("Error in filehandler: " + error);
    }
    std::string cause;
    if (!f->seeds.append(seedsHeader(), cause))
      exitWithError("Error in main(): writing the replicates' seeds files failed: " + cause + "\n");
    replicates.push_back(std::move(f));
  }
}

namespace {

bool appendTo(RecordFile& file, const std::string& text, std::string& error) {
  std::string cause;
  if (file.append(text, cause)) return true;
  error = "Error in runSweep: writing " + file.path() + " failed: " + cause;
  return false;
}

}  // namespace

bool ReplicateOutput::writeHeadersOnce(const std::string& name1, const std::string& name2,
                                       std::string& error) {
  if (headersWritten) return true;
  // Set before the writes, so the headers are attempted once: a second attempt would put another
  // header into the files whose first write had succeeded.
  headersWritten = true;
  for (auto& f : replicates)
    if (!appendTo(f->data, dataHeader(name1, name2), error) ||
        !appendTo(f->stat, statHeader(name1, name2), error) ||
        !appendTo(f->dataErrors, dataHeader(name1, name2), error) ||
        !appendTo(f->statErrors, statHeader(name1, name2), error))
      return false;
  return true;
}

bool ReplicateOutput::recordSeed(int r, int i, const std::string& line, std::string& error) {
  std::set<int>& points = listed.at(static_cast<std::size_t>(r));
  // After a resume the set already holds the points whose lines were kept, so a point that runs
  // again does not get a second line, which the seeds parser would report as a repeated point.
  if (points.count(i)) return true;
  if (!appendTo(replicates.at(static_cast<std::size_t>(r))->seeds, line, error)) return false;
  // Entered after the append has succeeded, so a failed write does not leave the point marked as
  // listed.
  points.insert(i);
  return true;
}

// `records` needs an entry for each replicate, in the same order, as it is indexed without a
// check. The arrays `files`, `texts` and `written` share one order, and the sizes in `before` are
// matched to files by position.
bool ReplicateOutput::commitPoint(const std::vector<Records>& records, std::string& error) {
  for (std::size_t r = 0; r < replicates.size(); ++r) {
    Files& f = *replicates[r];
    RecordFile* files[] = {&f.statErrors, &f.dataErrors, &f.stat, &f.data};
    const std::string* texts[] = {&records[r].statErrorBlock, &records[r].dataErrorRecord,
                                  &records[r].statBlock, &records[r].dataRecord};
    before[r].clear();
    // The four sizes are taken before the first write of this replicate, so they mark the state
    // without the point.
    for (RecordFile* file : files) before[r].push_back(file->size());
    for (std::size_t k = 0; k < 4; ++k) {
      if (appendTo(*files[k], *texts[k], error)) continue;
      // File k has already been cut back by its own append. If the stat write of replicate 1
      // fails, k is 2: its two error files are rolled back here, along with the four files of
      // replicate 0.
      before[r].resize(k);  // the files not yet written stand as they were
      // The loop ends at r because later replicates have not been reached, and their `before`
      // still holds the sizes from ahead of the previous point; rolling them back would remove
      // that point's records.
      for (std::size_t q = 0; q <= r; ++q) {
        Files& g = *replicates[q];
        RecordFile* written[] = {&g.statErrors, &g.dataErrors, &g.stat, &g.data};
        for (std::size_t p = 0; p < before[q].size(); ++p) written[p]->rollBackTo(before[q][p]);
      }
      return false;
    }
  }
  return true;
}

// Belongs after a commitPoint that returned true, when `before` describes the same point for the
// whole set. The file order must match that of commitPoint, since the sizes carry no names.
void ReplicateOutput::rollBackLastPoint() {
  for (std::size_t r = 0; r < replicates.size(); ++r) {
    Files& f = *replicates[r];
    RecordFile* files[] = {&f.statErrors, &f.dataErrors, &f.stat, &f.data};
    for (std::size_t p = 0; p < before[r].size(); ++p) files[p]->rollBackTo(before[r][p]);
  }
}
