// wftraits: sweeps a grid of numbers of traits and selection strengths for a Wright-Fisher
// population under trait selection and writes the steady-state averages to steadystate/.
//
// Everything the user gives (options, answers, a seeds file to replay) is checked before any
// output file is created or truncated, so a refused run leaves every file as it was.
#include <csignal>
#include <iostream>
#include <sstream>

#include "ProcessExit.hpp"
#include "command_line.hpp"
#include "dialog.hpp"
#include "filehandler.hpp"
#include "number_text.hpp"
#include "run_refused.hpp"
#include "sweep.hpp"

namespace {

SeedSource chooseSeedSource(const CommandLine& line, const SweepSetup& setup) {
  if (line.seed) {
    const std::optional<std::uint64_t> S = readUnsigned64(*line.seed);
    if (!S)
      throw RunRefused("Error in main(): the seed '" + *line.seed +
                       "' (--seed) is not an integer from 0 to 18446744073709551615");
    return SeedSource::fromNumber(*S, setup.grid.n_param);
  }
  if (!line.seedsFrom) return SeedSource::fromEntropy();
  const std::string& path = *line.seedsFrom;
  std::map<int, RecordedSeed> recorded = readSeedsFile(path);
  for (int i : setup.points) {
    const auto found = recorded.find(i);
    if (found == recorded.end())
      throw RunRefused("Error in main(): point " + std::to_string(i) + " has no seed in " + path);
    const RecordedSeed& r = found->second;
    const RecordedSeed here =
        pointAsRecorded(derivePoint(i, setup.constants, setup.answers, setup.grid, setup.divisors));
    if (r.g != here.g || r.c != here.c || r.g_ess != here.g_ess)
      throw RunRefused("Error in main(): point " + std::to_string(i) + " of " + path +
                       " was recorded with g = " + r.g + ", c = " + r.c +
                       ", g_ess = " + std::to_string(r.g_ess) + ", but this run has g = " + here.g +
                       ", c = " + here.c + ", g_ess = " + std::to_string(here.g_ess));
  }
  return SeedSource::fromFile(std::move(recorded), path);
}

void openOrRefuse(RecordFile& file, const std::string& path) {
  std::string error;
  if (!file.open(path, error)) throw RunRefused("Error in filehandler: " + error);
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
    // The option values are checked before the first question.
    if (line.seed && !readUnsigned64(*line.seed))
      throw RunRefused("Error in main(): the seed '" + *line.seed +
                       "' (--seed) is not an integer from 0 to 18446744073709551615");
    std::vector<PointRange> ranges;
    if (line.points && !parsePointList(*line.points, ranges))
      throw RunRefused("Error in main(): the point list '" + *line.points +
                       "' (--points) is malformed (expected indices and ranges such as "
                       "-1,0-4,27)");
    if (line.seedsFrom) readSeedsFile(*line.seedsFrom);

    SweepSetup setup;
    setup.answers = askLandscape(std::cin, std::cerr, line);
    const OutputSet files{"steadystate", line.tail};
    const TailLock lock = prepareOutputFiles(files, line.overwrite);
    setup.grid = askGrid(setup.constants, std::cin, std::cerr, line);
    echoAnswers(setup.grid, setup.answers, std::cerr);
    setup.points = pointsToRun(line.points ? &*line.points : nullptr, setup.grid.n_param);
    SeedSource seeds = chooseSeedSource(line, setup);
    requireWritable(files);

    // From here on the files of the tail are replaced.
    SweepOutput output;
    RecordFile info;
    openOrRefuse(output.data, files.data());
    openOrRefuse(output.stat, files.stat());
    openOrRefuse(info, files.info());
    openOrRefuse(output.seeds, files.seeds());
    std::ostringstream infoRecord;
    writeInfoRecord(infoRecord, setup.constants, setup.answers);
    std::string cause;
    if (!info.append(infoRecord.str(), cause) || !output.seeds.append(seedsHeader(), cause))
      exitWithError("Error in main(): writing the info and seeds files failed: " + cause + "\n");

    runSweep(setup, seeds, output);
  } catch (const RunRefused& refused) {
    if (*refused.what() == '\0') exitWithStatusOne();
    exitWithError(std::string(refused.what()) + "\n");
  }
  std::cerr << "\n Fine." << std::endl;
  return 0;
}
