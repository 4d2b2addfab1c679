// wftraits: sweeps a grid of numbers of traits and selection strengths for a Wright-Fisher
// population under trait selection and writes the steady-state averages to steadystate/.
//
// Everything the user gives (options, answers, a seeds file to replay, a run to resume) is
// checked before any output file is created or truncated, so a refused run leaves every file as
// it was.
#include <omp.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "FitnessLandscapes.hpp"
#include "checkpoint.hpp"
#include "command_line.hpp"
#include "dialog.hpp"
#include "experiment_options.hpp"
#include "filehandler.hpp"
#include "number_text.hpp"
#include "point_rules.hpp"
#include "process_exit.hpp"
#include "progress.hpp"
#include "resume.hpp"
#include "run_options.hpp"
#include "run_record.hpp"
#include "run_refused.hpp"
#include "stop_signals.hpp"
#include "sweep.hpp"
#include "text_files.hpp"

namespace {

SeedSource chooseSeedSource(const CommandLine& line, const SweepSetup& setup) {
  if (line.seed) return SeedSource::fromNumber(*readUnsigned64(*line.seed), setup.grid.n_param);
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

void checkOptionValues(const CommandLine& line) {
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
}

void printPoints(const SweepSetup& setup, std::ostream& out) {
  out << "i\tg\tc\tg_ess\n";
  for (int i : setup.points) {
    const PointSettings p =
        derivePoint(i, setup.constants, setup.answers, setup.grid, setup.schedule);
    out << i << "\t" << p.g << "\t" << p.c << "\t" << p.g_ess << "\n";
  }
}

// The landscape table, for the tools: one line per code, the flags as 0 or 1.
void printLandscapes(std::ostream& out) {
  out << "fit_type\tname\tduplication\tessential_fraction\tpushed_back\n";
  for (const FitTypeRecord& r : kFitTypes)
    out << r.code << "\t" << r.name << "\t" << r.takesDuplicationRate << "\t"
        << r.takesEssentialFraction << "\t" << r.pushesBackEssentialGenes << "\n";
}

void openOrRefuse(RecordFile& file, const std::string& path, long long keep = 0) {
  std::string error;
  if (!file.openForAppend(path, keep, error)) throw RunRefused("Error in filehandler: " + error);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (`| head`) or a file-size limit must not kill the sweep: the
  // writes fail instead, and the error paths report them.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    const CommandLine line = parseCommandLine(argc, argv, std::cout);
    if (line.finished) return 0;
    if (line.listLandscapes) {
      printLandscapes(std::cout);
      return 0;
    }
    // Every option is checked before the first question.
    checkOptionValues(line);
    const double checkpointEvery = line.checkpoint ? checkpointMinutes(*line.checkpoint) : -1.0;
    const ExperimentOptions options = readExperimentOptions(line);
    if (options.schedule.shortened())
      std::cerr << "Quick mode (--quick): every point's schedule is shortened (burn-in and "
                   "interval / 100, measurements / 1000); the results are not at steady state.\n";

    SweepSetup setup;
    setup.tail = line.tail;
    setup.constants = options.constants;
    setup.schedule = options.schedule;
    setup.series = line.series;
    setup.checkpointMinutes = checkpointEvery;
    setup.resume = line.resume;
    setup.answers = askLandscape(std::cin, std::cerr, line);
    if (line.listPoints) {
      setup.grid = askGrid(options, std::cin, std::cerr, line);
      setup.points = pointsToRun(line.points ? &*line.points : nullptr, setup.grid.n_param);
      printPoints(setup, std::cout);
      return 0;
    }
    const OutputSet files{"steadystate", line.tail};
    const TailLock lock = line.resume ? (std::cerr << "filename: " << files.data()
                                                   << "\t info file: " << files.info() << "\n",
                                         lockTail(files))
                                      : prepareOutputFiles(files, line.overwrite);
    setup.grid = askGrid(options, std::cin, std::cerr, line);
    echoAnswers(setup.grid, setup.answers, std::cerr);
    setup.points = pointsToRun(line.points ? &*line.points : nullptr, setup.grid.n_param);
    for (int i : setup.points) {
      const PointSettings p =
          derivePoint(i, setup.constants, setup.answers, setup.grid, setup.schedule);
      if (const Refusal why =
              checkPointArithmetic(setup.constants, setup.answers.fit_type, p.g, p.c))
        throw RunRefused("Error in main(): point " + std::to_string(i) + ": " + *why);
    }
    SeedSource seeds = chooseSeedSource(line, setup);
    const std::string recordPath = files.runRecord();
    RunRecord record(recordPath, setup, seeds, line.words);

    SweepOutput output;
    RecordFile info;
    if (line.resume) {
      const ResumePlan plan = planResume(files, setup, record.json());
      requireWritable(files);
      const std::vector<std::string> staleCheckpoints =
          checkResumeCheckpoints(setup, plan.missing, plan.startedSeeds, plan.finished);
      std::ostringstream infoRecord;
      writeInfoRecord(infoRecord, setup.constants, setup.answers);
      if (readWholeFile(files.info(), kSmallFileBytes) != infoRecord.str())
        throw RunRefused("Error in main(): --resume: " + files.info() +
                         " is not the info record of this run's set-up");
      seeds.reuse(plan.startedSeeds, plan.usedSeeds);
      setup.points = plan.missing;
      // A point the files hold whole but the record lost (it lags by up to a second).
      const auto mended = [&](int i) {
        const PointSettings p =
            derivePoint(i, setup.constants, setup.answers, setup.grid, setup.schedule);
        return nlohmann::json{{"i", i},
                              {"g", p.g},
                              {"c", p.c},
                              {"g_ess", p.g_ess},
                              {"t_intro", p.t_intro},
                              {"n_measure", p.n_measure},
                              {"t_interval", p.t_interval},
                              {"seed", plan.finishedSeeds.at(i)},
                              {"state", "finished"},
                              {"wall_seconds", nullptr},
                              {"mended_on_resume", true}};
      };
      record = RunRecord(recordPath, plan.recorded, plan.finished, line.words, mended);
      std::cerr << "Resuming: " << plan.finished.size() << " of "
                << plan.finished.size() + plan.missing.size() << " points are complete; "
                << plan.missing.size() << " to run.\n";
      // From here on the files of the tail are continued.
      for (const std::string& path : staleCheckpoints) std::remove(path.c_str());
      std::string cause;
      if (!replaceFileAtomically(files.seeds(), plan.seedsText, cause))
        throw RunRefused("Error in filehandler: cannot rewrite " + files.seeds());
      openOrRefuse(output.data, files.data(), plan.dataBytes);
      openOrRefuse(output.stat, files.stat(), plan.statBytes);
      openOrRefuse(output.seeds, files.seeds(), static_cast<long long>(plan.seedsText.size()));
      output.headersWritten = plan.headersWritten;
      output.withErrors = plan.withErrors;
      if (!plan.withErrors)
        std::cerr << "Note: the run was made without standard-error files; the resumed points "
                     "write none either.\n";
      if (plan.withErrors) {
        openOrRefuse(output.dataErrors, files.dataErrors(), plan.dataErrorsBytes);
        openOrRefuse(output.statErrors, files.statErrors(), plan.statErrorsBytes);
      }
      output.withSeries = setup.series;
      if (setup.series) openOrRefuse(output.series, files.series(), plan.seriesBytes);
    } else {
      requireWritable(files);
      removeCheckpoints(setup.tail);  // an earlier run's checkpoints would not fit
      // From here on the files of the tail are replaced.
      openOrRefuse(output.data, files.data());
      openOrRefuse(output.stat, files.stat());
      openOrRefuse(info, files.info());
      openOrRefuse(output.seeds, files.seeds());
      openOrRefuse(output.dataErrors, files.dataErrors());
      openOrRefuse(output.statErrors, files.statErrors());
      output.withSeries = setup.series;
      if (setup.series)
        openOrRefuse(output.series, files.series());
      else
        std::remove(files.series().c_str());  // an earlier run's series would not fit
      std::ostringstream infoRecord;
      writeInfoRecord(infoRecord, setup.constants, setup.answers);
      std::string cause;
      if (!info.append(infoRecord.str(), cause) || !output.seeds.append(seedsHeader(), cause))
        exitWithError("Error in main(): writing the info and seeds files failed: " + cause + "\n");
    }
    record.note("checkpoint_minutes",
                checkpointEvery >= 0.0 ? nlohmann::json(checkpointEvery) : nlohmann::json());
    std::string cause;
    if (!record.write(cause))
      exitWithError("Error in main(): writing " + recordPath + " failed: " + cause + "\n");

    SweepProgress progress(setup, omp_get_max_threads());
    catchStopSignals();
    runSweep(setup, seeds, output, record, progress);
    if (!record.runFinished(cause))
      exitWithError("Error in main(): writing " + recordPath + " failed: " + cause + "\n");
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
