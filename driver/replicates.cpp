#include "replicates.hpp"

#include <cstdio>
#include <filesystem>

#include "command_line.hpp"
#include "number_text.hpp"
#include "process_exit.hpp"
#include "result_records.hpp"
#include "run_refused.hpp"
#include "seeds_file.hpp"

const std::vector<const char*>& replicateKinds() {
  static const std::vector<const char*> kinds = {"data", "stat", "dataSE", "statSE", "seeds"};
  return kinds;
}

std::string replicatePath(const OutputSet& files, const char* kind, int r) {
  return files.dir + "/" + kind + "-r" + std::to_string(r) + "_" + files.tail;
}

int replicateCount(const std::string& text) {
  const std::optional<int> R = readInteger(text);
  if (!R || *R < 1 || *R > kMaxReplicates)
    throw RunRefused("Error in main(): the number of replicates '" + text +
                     "' (--replicates) is not an integer from 1 to " +
                     std::to_string(kMaxReplicates));
  return *R;
}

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
  if (line.resume)
    refuse("--resume",
           "a run of replicates is not continued (run its missing points with "
           "--points)");
}

void removeReplicateFiles(const OutputSet& files) {
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(files.dir, error)) {
    const std::string name = file.path().filename().string();
    for (const char* kind : replicateKinds()) {
      // <kind>-r<digits>_<tail>
      const std::string head = std::string(kind) + "-r", tail = "_" + files.tail;
      if (name.size() <= head.size() + tail.size() || name.rfind(head, 0) != 0 ||
          name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        continue;
      const std::string r = name.substr(head.size(), name.size() - head.size() - tail.size());
      if (r.find_first_not_of("0123456789") != std::string::npos) continue;
      std::filesystem::remove(file.path(), error);
    }
  }
}

void ReplicateOutput::openNewRun(const OutputSet& files, int R) {
  replicates.clear();
  before.assign(static_cast<std::size_t>(R), {});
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
  headersWritten = true;
  for (auto& f : replicates)
    if (!appendTo(f->data, dataHeader(name1, name2), error) ||
        !appendTo(f->stat, statHeader(name1, name2), error) ||
        !appendTo(f->dataErrors, dataHeader(name1, name2), error) ||
        !appendTo(f->statErrors, statHeader(name1, name2), error))
      return false;
  return true;
}

bool ReplicateOutput::recordSeed(int r, const std::string& line, std::string& error) {
  return appendTo(replicates.at(static_cast<std::size_t>(r))->seeds, line, error);
}

bool ReplicateOutput::commitPoint(const std::vector<Records>& records, std::string& error) {
  for (std::size_t r = 0; r < replicates.size(); ++r) {
    Files& f = *replicates[r];
    RecordFile* files[] = {&f.statErrors, &f.dataErrors, &f.stat, &f.data};
    const std::string* texts[] = {&records[r].statErrorBlock, &records[r].dataErrorRecord,
                                  &records[r].statBlock, &records[r].dataRecord};
    before[r].clear();
    for (RecordFile* file : files) before[r].push_back(file->size());
    for (std::size_t k = 0; k < 4; ++k) {
      if (appendTo(*files[k], *texts[k], error)) continue;
      before[r].resize(k);  // the files not yet written stand as they were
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

void ReplicateOutput::rollBackLastPoint() {
  for (std::size_t r = 0; r < replicates.size(); ++r) {
    Files& f = *replicates[r];
    RecordFile* files[] = {&f.statErrors, &f.dataErrors, &f.stat, &f.data};
    for (std::size_t p = 0; p < before[r].size(); ++p) files[p]->rollBackTo(before[r][p]);
  }
}
