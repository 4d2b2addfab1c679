// wftraits: sweeps a grid of numbers of traits and selection strengths for a Wright-Fisher
// population under trait selection and writes the steady-state averages to steadystate/.
//
// Everything the user gives (options, answers, a seeds file to replay, a run to resume) is
// checked before any output file is created or truncated, so a refused run leaves every file as
// it was. main() reads as the start-up's order.
#include <omp.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "FitnessLandscapes.hpp"
#include "checkpoint_policy.hpp"
#include "command_line.hpp"
#include "dialog.hpp"
#include "experiment_options.hpp"
#include "filehandler.hpp"
#include "info_file.hpp"
#include "number_text.hpp"
#include "point_rules.hpp"
#include "point_selection.hpp"
#include "process_exit.hpp"
#include "progress.hpp"
#include "replicates.hpp"
#include "resume.hpp"
#include "run_record.hpp"
#include "run_refused.hpp"
#include "seeds_file.hpp"
#include "stop_signals.hpp"
#include "sweep.hpp"

namespace {

// The tables for the tools (--list-landscapes, --list-record-keys); false for neither.
bool printTable(const CommandLine& line, std::ostream& out) {
  if (line.listLandscapes) {
    // One line per code, the flags as 0 or 1.
    out << "fit_type\tname\tduplication\tessential_fraction\tpushed_back\n";
    for (const FitTypeRecord& r : kFitTypes)
      out << r.code << "\t" << r.name << "\t" << r.takesDuplicationRate << "\t"
          << r.takesEssentialFraction << "\t" << r.pushesBackEssentialGenes << "\n";
  }
  if (line.listRecordKeys)
    for (const RecordKey& key : recordKeys())
      out << key.name << "\t" << (key.shapesResults ? "shapes" : "free") << "\n";
  return line.listLandscapes || line.listRecordKeys;
}

// The most worker threads a run takes: far beyond any machine's cores, and far below what
// makes the OpenMP runtime fail to start them.
constexpr std::uint64_t kMaxThreads = 4096;

// The OpenMP runtime wraps a thread count beyond its int (OMP_NUM_THREADS=99999999999 gives
// 1215752191) and then fails to start the threads: such a count is refused before any file is
// touched, and the run record never names a count that is not the one asked for.
void checkThreadCount() {
  const int threads = omp_get_max_threads();
  const char* text = std::getenv("OMP_NUM_THREADS");
  const std::string asked =
      text ? trimBlanks(std::string(text).substr(0, std::string(text).find(','))) : std::string();
  const std::optional<std::uint64_t> count = readUnsigned64(asked);
  if (threads >= 1 && static_cast<std::uint64_t>(threads) <= kMaxThreads &&
      (!count || *count == 0 || *count == static_cast<std::uint64_t>(threads)))
    return;
  throw RunRefused("Error in main(): OMP_NUM_THREADS=" + std::string(text ? text : "") +
                   " asks for " + (count ? asked : std::to_string(threads)) +
                   " worker threads; a run takes from 1 to " + std::to_string(kMaxThreads));
}

void checkOptionValues(const CommandLine& line) {
  checkThreadCount();
  if (line.seed && !readUnsigned64(*line.seed))
    throw RunRefused("Error in main(): the seed '" + *line.seed +
                     "' (--seed) is not an integer from 0 to 18446744073709551615");
  std::vector<PointRange> ranges;
  if (line.points && !parsePointList(*line.points, ranges))
    throw RunRefused("Error in main(): the point list '" + *line.points +
                     "' (--points) is malformed (expected indices and ranges such as -1,0-4,27)");
  if (line.seedsFrom) readSeedsFile(*line.seedsFrom);
  if (line.resume && line.overwrite)
    throw RunRefused(
        "Error in main(): --resume continues the files of the tail; --overwrite and "
        "--no-overwrite do not go with it; see --help");
  if (line.listPoints && line.resume)
    throw RunRefused("Error in main(): --list-points and --resume exclude each other; see --help");
  if (line.checkpoint) checkpointMinutes(*line.checkpoint);
  if (line.replicates) checkReplicateOptions(line, replicateCount(*line.replicates));
}

// The set-up the options and the landscape questions give; the grid and the points come later.
SweepSetup setUpSweep(const CommandLine& line, const ExperimentOptions& options) {
  SweepSetup setup;
  setup.tail = line.tail;
  setup.constants = options.constants;
  setup.schedule = options.schedule;
  setup.series = line.series;
  setup.checkpointMinutes = line.checkpoint ? checkpointMinutes(*line.checkpoint) : -1.0;
  setup.resume = line.resume;
  setup.replicates = line.replicates ? replicateCount(*line.replicates) : 1;
  if (options.schedule.shortened())
    std::cerr << "Quick mode (--quick): every point's schedule is shortened (burn-in and "
                 "interval / 100, measurements / 1000); the results are not at steady state.\n";
  setup.answers = askLandscape(std::cin, std::cerr, line);
  return setup;
}

// The grid question and the points to run, each checked against what a point can hold.
void choosePoints(const CommandLine& line, const ExperimentOptions& options, SweepSetup& setup,
                  bool echo, std::istream& in = std::cin, std::ostream& err = std::cerr) {
  setup.grid = askGrid(options, in, err, line);
  if (echo) echoAnswers(setup.grid, setup.answers, err);
  setup.points = pointsToRun(line.points ? &*line.points : nullptr, setup.grid.n_param);
  if (!echo) return;
  for (int i : setup.points) {
    const PointSettings p =
        derivePoint(i, setup.constants, setup.answers, setup.grid, setup.schedule);
    if (const Refusal why = checkPointArithmetic(setup.constants, setup.answers.fit_type, p.g, p.c))
      throw RunRefused("Error in main(): point " + std::to_string(i) + ": " + *why);
  }
}

// The largest index a point of the grid can have, whatever the grid question's answer.
int largestPointIndex(const ExperimentOptions& options) {
  const ParameterGrid compiled;
  std::size_t n_g = 0;
  for (double g = compiled.g_min; g <= compiled.g_max; g *= compiled.g_fac) ++n_g;
  const std::size_t points = (options.cList ? options.cList->size() : compiled.n_c) *
                             (options.gList ? std::max(options.gList->size(), n_g) : n_g);
  return static_cast<int>(std::min(points, kMaxGridPoints)) - 1;
}

void printPoints(const SweepSetup& setup, std::ostream& out) {
  out << "i\tg\tc\tg_ess\n";
  for (int i : setup.points) {
    const PointSettings p =
        derivePoint(i, setup.constants, setup.answers, setup.grid, setup.schedule);
    out << i << "\t" << p.g << "\t" << p.c << "\t" << p.g_ess << "\n";
  }
}

SeedSource chooseSeedSource(const CommandLine& line, const SweepSetup& setup) {
  if (line.seed)
    return SeedSource::fromNumber(*readUnsigned64(*line.seed), setup.grid.n_param,
                                  setup.replicates);
  if (!line.seedsFrom) return SeedSource::fromEntropy();
  const std::string& path = *line.seedsFrom;
  std::map<int, RecordedSeed> recorded = readSeedsFile(path);
  for (int i : setup.points) {
    const auto found = recorded.find(i);
    if (found == recorded.end())
      throw RunRefused("Error in main(): point " + std::to_string(i) + " has no seed in " + path);
    const RecordedSeed& r = found->second;
    const RecordedSeed here =
        pointAsRecorded(derivePoint(i, setup.constants, setup.answers, setup.grid, setup.schedule));
    if (r.g != here.g || r.c != here.c || r.g_ess != here.g_ess)
      throw RunRefused("Error in main(): point " + std::to_string(i) + " of " + path +
                       " was recorded with g = " + r.g + ", c = " + r.c +
                       ", g_ess = " + std::to_string(r.g_ess) + ", but this run has g = " + here.g +
                       ", c = " + here.c + ", g_ess = " + std::to_string(here.g_ess));
  }
  return SeedSource::fromFile(std::move(recorded), path);
}

// A new run of the tail: its files replaced, an earlier run's checkpoints removed.
void startRun(const OutputSet& files, const SweepSetup& setup, const SeedSource& seeds,
              const std::string& overwritten, SweepOutput& output, ReplicateOutput& replicates) {
  requireWritable(files);
  std::cerr << overwritten;
  removeCheckpoints(files);  // an earlier run's checkpoints would not fit
  removePointFiles(files.dir, files.doneName(""));
  // From here on the files of the tail are replaced.
  openNewRun(files, infoRecord(setup.constants, setup.answers), setup.series, output,
             seeds.mode() == SeedSource::Mode::replay && sameFile(seeds.file(), files.seeds()));
  removeReplicateFiles(files);  // nor would its replicates
  if (setup.replicates > 1) replicates.openNewRun(files, setup.replicates);
}

// --resume: the interrupted run's complete points kept, its missing points to run with the
// seeds it gave them, its files continued after their complete records.
void continueInterruptedRun(const OutputSet& files, const CommandLine& line, SweepSetup& setup,
                            SeedSource& seeds, RunRecord& record, SweepOutput& output,
                            ReplicateOutput& replicates) {
  const ResumePlan plan = planResume(files, setup, seeds, record.json());
  const ReplicateResume replicatePlan =
      setup.replicates > 1 ? planReplicateResume(files, setup, seeds, plan) : ReplicateResume{};
  requireWritable(files);
  std::map<int, std::uint64_t> again = plan.startedSeeds;
  const std::vector<std::string> staleCheckpoints =
      checkResumeCheckpoints(setup, plan.missing, plan.startedSeeds, plan.finished, seeds, again);
  requireRecordedInfo(files, setup.constants, setup.answers);
  seeds.reuse(again, plan.usedSeeds);
  seeds.reuseReplicates(replicatePlan.startedSeeds, replicatePlan.usedSeeds);
  setup.points = plan.missing;
  record = RunRecord(files.runRecord(), plan.recorded, plan.finished, plan.finishedSeeds, setup,
                     line.words, plan.savedEntries);
  if (setup.replicates > 1) mendReplicateSeeds(record, plan.finished, replicatePlan);
  std::cerr << "Resuming: " << plan.finished.size() << " of "
            << plan.finished.size() + plan.missing.size() << " points are complete; "
            << plan.missing.size() << " to run.\n";
  // From here on the files of the tail are continued.
  for (const std::string& path : staleCheckpoints) std::remove(path.c_str());
  continueRun(files, plan, setup.series, output);
  if (setup.replicates > 1) replicates.continueRun(files, replicatePlan, plan.headersWritten);
  if (!plan.withErrors)
    std::cerr << "Note: the run was made without standard-error files; the resumed points "
                 "write none either.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (`| head`) or a file-size limit must not kill the sweep: the
  // writes fail instead, and the error paths report them.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    const CommandLine line = parseCommandLine(argc, argv, std::cout);
    if (line.finished || printTable(line, std::cout)) return 0;
    // Every option is checked before the first question.
    checkOptionValues(line);
    const ExperimentOptions options = readExperimentOptions(line);
    SweepSetup setup = setUpSweep(line, options);
    if (line.listPoints) {
      choosePoints(line, options, setup, false);
      printPoints(setup, std::cout);
      return 0;
    }
    const OutputSet files = outputSetOf(line.tail);
    // The replicates' files of the highest replicate have the longest names.
    std::vector<std::string> replicateNames;
    if (setup.replicates > 1)
      for (const char* kind : replicateKinds())
        replicateNames.push_back(
            replicatePath(files, kind, setup.replicates - 1).substr(files.dir.size() + 1));
    requireNamesFit(files, largestPointIndex(options), replicateNames);
    if (line.g) {
      // A grid the command line gives whole is checked before the overwrite question: no file
      // is said to be overwritten for a run then refused for its points.
      SweepSetup probe = setup;
      std::istringstream none;
      std::ostringstream quiet;
      choosePoints(line, options, probe, true, none, quiet);
    }
    std::string overwritten;  // said once every check has passed
    const TailLock lock = line.resume ? (std::cerr << "filename: " << files.data()
                                                   << "\t info file: " << files.info() << "\n",
                                         lockTail(files))
                                      : prepareOutputFiles(files, line.overwrite, std::cin,
                                                           std::cerr, std::cout, &overwritten);
    choosePoints(line, options, setup, true);
    SeedSource seeds = chooseSeedSource(line, setup);
    RunRecord record(files.runRecord(), setup, seeds, line.words);
    SweepOutput output;
    ReplicateOutput replicates;
    if (line.resume)
      continueInterruptedRun(files, line, setup, seeds, record, output, replicates);
    else
      startRun(files, setup, seeds, overwritten, output, replicates);
    record.note("checkpoint_minutes", setup.checkpointMinutes >= 0.0
                                          ? nlohmann::json(setup.checkpointMinutes)
                                          : nlohmann::json());
    std::string cause;
    if (!record.write(cause))
      exitWithError("Error in main(): writing " + files.runRecord() + " failed: " + cause + "\n");

    SweepProgress progress(setup, omp_get_max_threads());
    catchStopSignals();
    runSweep(setup, seeds, output, record, progress, &replicates);
    if (!record.runFinished(cause))
      exitWithError("Error in main(): writing " + files.runRecord() + " failed: " + cause + "\n");
    // The record holds every point's entry now.
    removePointFiles(files.dir, files.doneName(""));
  } catch (const RunRefused& refused) {
    if (*refused.what() == '\0') exitWithStatusOne();
    exitWithError(std::string(refused.what()) + "\n");
  } catch (const std::bad_alloc&) {
    exitWithError("Error in main(): out of memory before the sweep began\n");
  } catch (const std::exception& e) {
    // Nothing the user gives may end the program in an abort.
    exitWithError(std::string("Error in main(): ") + e.what() + "\n");
  }
  std::cerr << "\n Fine." << std::endl;
  return 0;
}
