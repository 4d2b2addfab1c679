/*
 * Derives output paths from the command line and opens streams on them, ending the process when a
 * step fails. Except in openSeedsFile, the directory is tried and an existing first file asked
 * about before the first stream is opened, because opening empties a file. One answer stands for
 * the whole set: the files after the first are truncated without a question of their own.
 * filehandlerN does this for numbered sets and guards its prompts and openings with critical
 * sections.
 */
#include "filehandler.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>

#include "ProcessExit.hpp"

namespace {

void requireDirectory(const char* dir, std::ostream& out) {
  // Opening the directory tests both that it exists and that it may be read; the handle itself is
  // not needed.
  DIR* handle = opendir(dir);
  if (handle == nullptr) {
    out << "Error: Directory ./" << dir
        << " does not exists. Or sth. else occured with the directory (permissions etc.)"
        << std::endl;
    exitWithStatusOne();
  }
  closedir(handle);
}

// Asks before an existing file is overwritten and returns the answer as typed.
std::string askOverwrite(const std::string& path, std::istream& in, std::ostream& err) {
  err << "Warning: " << path << " already exists. Overwrite? (1=yes or 0=no)\t";
  std::string answer;
  // End of input counts as an empty answer, which actOnOverwriteAnswer rejects, so a closed input
  // leaves the existing file as it was.
  if (!(in >> answer)) answer.clear();
  if (answer == "1") err << "overwritten.\n";
  return answer;
}

// Only the answer 1 lets the run go on; 0 ends it quietly, anything else with a message.
void actOnOverwriteAnswer(const std::string& answer, const std::string& who) {
  if (answer == "1") return;
  if (answer == "0") exitWithStatusOne();
  exitWithError("\nError in " + who + ": answer '" + answer +
                "' not understood (1=yes or 0=no); nothing was overwritten.\n");
}

void openForWriting(std::ofstream& stream, const std::string& path, const std::string& who) {
  stream.open(path, std::ios::out | std::ios::trunc);
  if (!stream.is_open())
    exitWithError("Error in " + who + ": cannot open " + path + " for writing\n");
}

}  // namespace

bool fileExists(const std::string& path) {
  struct stat info;
  // Any failure of stat counts as absent, including a path whose directories may not be searched.
  return stat(path.c_str(), &info) == 0;
}

std::string takeFileNameTail(int argc, char** argv, const std::string& who, std::ostream& err) {
  std::string tail = ".csv";
  for (int a = 0; a < argc; ++a) {
    if (std::strcmp(argv[a], "-f") == 0 || std::strcmp(argv[a], "-F") == 0) {
      if (a + 1 >= argc) {
        err << "Error in " << who << ": No filename given" << std::endl;
        exitWithStatusOne();
      }
      // The search goes on, so the last option wins: -f a.csv -f b.csv gives b.csv. The tail is
      // used as typed, so -f run1 leads to data_run1 with no ending added.
      tail = argv[a + 1];
    }
  }
  return tail;
}

void filehandler(std::ofstream& dataOut, std::ofstream& infoOut, int argc, char** argv,
                 const char* dir, std::istream& in, std::ostream& err, std::ostream& out) {
  const std::string tail = takeFileNameTail(argc, argv, "filehandler", err);
  const std::string dataPath = std::string(dir) + "/data_" + tail;
  const std::string infoPath = std::string(dir) + "/info_" + tail;
  err << "filename: " << dataPath << "\t info file: " << infoPath << std::endl;
  requireDirectory(dir, out);
  if (fileExists(dataPath)) actOnOverwriteAnswer(askOverwrite(dataPath, in, err), "filehandler");
  openForWriting(dataOut, dataPath, "filehandler");
  openForWriting(infoOut, infoPath, "filehandler");
}

void filehandler2(std::ofstream& dataOut, std::ofstream& statOut, std::ofstream& infoOut, int argc,
                  char** argv, const char* dir, std::istream& in, std::ostream& err,
                  std::ostream& out) {
  // Has to come first: it checks the directory and settles the overwrite question before the stat
  // file is emptied below.
  filehandler(dataOut, infoOut, argc, argv, dir, in, err, out);
  const std::string tail = takeFileNameTail(argc, argv, "filehandler", err);
  const std::string statPath = std::string(dir) + "/stat_" + tail;
  err << "filename for stationary data: " << statPath << std::endl;
  openForWriting(statOut, statPath, "filehandler");
}

void openSeedsFile(std::ofstream& seedsOut, int argc, char** argv, const char* dir,
                   std::ostream& err) {
  const std::string tail = takeFileNameTail(argc, argv, "filehandler", err);
  openForWriting(seedsOut, std::string(dir) + "/seeds_" + tail, "filehandler");
}

void filehandlerN(std::vector<std::ofstream*> streams, std::vector<const char*> prefixes, int argc,
                  char** argv, const char* dir, int first_index, int second_index, std::istream& in,
                  std::ostream& err, std::ostream& out) {
  // Every tail given joins the name, in the order given.
  std::ostringstream tail;
  for (int a = 0; a < argc; ++a) {
    if (std::strcmp(argv[a], "-f") == 0 || std::strcmp(argv[a], "-F") == 0) {
      if (a + 1 >= argc) {
        err << "Error in filehandlerN: No filename given" << std::endl;
        exitWithStatusOne();
      }
      // With indices 2 and 3, -f a -f b gives the tail ab_2_3.csv; without an option it is
      // _2_3.csv.
      tail << argv[a + 1];
    }
  }
  tail << "_" << first_index << "_" << second_index << ".csv";
  requireDirectory(dir, out);
  for (std::size_t k = 0; k < streams.size(); ++k) {
    // The bounds-checked access throws when there are fewer prefixes than streams.
    const std::string path = std::string(dir) + "/" + prefixes.at(k) + tail.str();
    // Stands for consent where no question is asked: for a new first file and for the later files
    // of the set.
    std::string answer = "1";
#pragma omp critical
    {
      // Path, question and typed answer share one critical section, so the prompts of two threads
      // in this function cannot mix.
      err << "filename " << (k + 1) << ": " << path << "\t";
      if (k == 0 && fileExists(path)) answer = askOverwrite(path, in, err);
    }
    actOnOverwriteAnswer(answer, "filehandlerN");
    bool opened;
#pragma omp critical
    {
      streams[k]->open(path, std::ios::out | std::ios::trunc);
      opened = streams[k]->is_open();
    }
    if (!opened) exitWithError("Error in filehandlerN: cannot open " + path + " for writing\n");
  }
  err << "\nSuccessfully opened all files." << std::endl;
}
